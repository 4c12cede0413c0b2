// What a widget plug-in gives the widget host: its bundle of widgets (kind,
// name, description, families by host version, the parameters the user
// sets), a provider per widget that answers placeholder, snapshot and
// timeline requests with entries, and the entries, which the host draws and
// asks where a tap outside every link and button goes. The plug-in returns
// the bundle from one C entry point (`widgetBundleSymbol`); host and plug-in
// must agree on `widgetABIVersion`, since the types below cross between them.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/Style/Color.h"
#include "Platform/View/View.h"

namespace ovellin::widgethost {

// Raised whenever a type below changes.
inline constexpr int widgetABIVersion = 1;
// The version of this host, by which a widget chooses its families.
inline constexpr int widgetHostVersion = 27;
// The plug-in's entry: `const WidgetBundle* ovellin_widget_bundle(int abiVersion)`,
// which answers nothing for an ABI it was not built for.
inline constexpr const char* widgetBundleSymbol = "ovellin_widget_bundle";

// A placed widget's configuration: parameter name → the raw value chosen.
using WidgetConfiguration = std::map<std::string, std::string>;

// One value a parameter offers, as the widget editor lists it.
struct WidgetOption {
    std::string value;
    std::string title;
    std::string subtitle;
};

// One parameter of a widget's configuration.
struct WidgetParameter {
    std::string name;
    std::string title;
    std::string defaultValue;
    std::vector<WidgetOption> options;
};

// What the host says about the widget it asks for.
struct WidgetContext {
    std::string family;
    bool isPreview = false;  // the widget gallery
};

// What the host gives an entry to draw it: the family, the host's text
// measurer, and how a button's work runs (off the host's main thread).
struct WidgetDrawing {
    std::string family;
    std::shared_ptr<const view::TextMeasurer> measurer;
    std::function<void(std::function<void()> work)> runIntent;
};

// One timeline entry, immutable once made; made off the main thread, drawn on it.
class WidgetEntry {
public:
    virtual ~WidgetEntry();
    virtual Date date() const = 0;
    virtual view::View body(const WidgetDrawing& drawing) const = 0;
    // The colour scheme the widget forces (nothing: the desktop's) and the
    // widget's background.
    virtual std::optional<view::Appearance> colorScheme() const = 0;
    virtual view::Color background() const = 0;
    // What a tap at `point` of the laid-out body opens when no link or
    // button took it (nothing: the application).
    virtual std::optional<URL> tapURL(const view::Node& root, view::Point point) const = 0;
};

// An entry and when the host asks again.
struct WidgetTimeline {
    std::shared_ptr<const WidgetEntry> entry;
    Date reloadAfter{};
};

// Answers the host's requests; snapshot and timeline run off the main thread.
class WidgetProvider {
public:
    virtual ~WidgetProvider();
    virtual std::shared_ptr<const WidgetEntry> placeholder(const WidgetContext& context) const = 0;
    virtual std::shared_ptr<const WidgetEntry> snapshot(const WidgetConfiguration& configuration,
                                                        const WidgetContext& context) const = 0;
    virtual WidgetTimeline timeline(const WidgetConfiguration& configuration, const WidgetContext& context) const = 0;
};

// What the host offers a provider: the reload of every timeline, callable
// from any thread.
struct WidgetHostServices {
    std::function<void()> reloadAllTimelines;
};

struct WidgetDescription {
    // The name under which the host keeps placed widgets across versions.
    std::string kind;
    std::string displayName;
    std::string description;
    std::function<std::vector<std::string>(int hostVersion)> supportedFamilies;
    std::vector<WidgetParameter> parameters;
    std::function<std::shared_ptr<const WidgetProvider>(WidgetHostServices services)> makeProvider;

    // Each parameter's default, overridden by the values of `configuration`
    // that the parameter offers.
    WidgetConfiguration resolved(const WidgetConfiguration& configuration) const;
};

struct WidgetBundle {
    int abiVersion = widgetABIVersion;
    // The app group whose container holds the widgets' shared files, and
    // the host's own (the placed widgets).
    std::string appGroup;
    std::vector<WidgetDescription> widgets;

    const WidgetDescription* widget(const std::string& kind) const;
};

using WidgetBundleEntry = const WidgetBundle* (*)(int abiVersion);

}  // namespace ovellin::widgethost
