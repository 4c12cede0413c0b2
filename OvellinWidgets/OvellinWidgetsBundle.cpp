/*
 * Connects the widget host's generic interface to the watcher widget's own types. The host calls
 * the C entry point with its ABI version, receives the static bundle and uses makeProvider to
 * obtain a provider. That provider translates the host's configuration and context, asks
 * WatcherProvider for entries and wraps each result in a WatcherWidgetEntry, which draws the view
 * and answers questions about colours and taps. Button presses travel the other way, from the view
 * through the intent handler placed in its environment to `perform`.
 */
#include "OvellinWidgets/OvellinWidgetsBundle.h"

#include <cstdlib>

#include "OvellinWidgets/WatcherProvider.h"
#include "OvellinWidgets/WatcherWidget.h"
#include "OvellinWidgets/WatcherWidgetView.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"

namespace ovellin::widgets {

namespace {

const Logger& bundleLog() {
    static const Logger logger("app.ovellin.widgets", "Bundle");
    return logger;
}

// These names are both declared to the host and used to look up a placed widget's values, so the
// declaration and configurationIntent have to share them. A name that differed on one side would
// leave that choice at its default.
constexpr const char* kWatcherParameter = "watcher";
constexpr const char* kSecondaryParameter = "secondary";

// One timeline entry of the watcher widget as the host draws it.
class WatcherWidgetEntry final : public widgethost::WidgetEntry {
public:
    WatcherWidgetEntry(WatcherEntry entry, WidgetServices services)
        : entry_(std::move(entry)), services_(std::move(services)) {}

    Date date() const override { return entry_.date; }

    view::View body(const widgethost::WidgetDrawing& drawing) const override {
        // A family name that is not recognised is drawn as the extra large portrait layout.
        // timelineContext uses the same fallback, so an entry is prepared and drawn for the same
        // family.
        const WidgetFamily family =
            WidgetFamilies::fromDescription(drawing.family).value_or(WidgetFamily::systemExtraLargePortrait);
        // A button's intent runs where the host runs work off its main
        // thread; a failed write leaves the widget as it is.
        WidgetIntentHandlerKey::Value handler = [run = drawing.runIntent,
                                                 services = services_](const WidgetIntent& intent) {
            // The intent and services are captured by value because the host may run the work
            // after this drawing call has returned.
            auto work = [intent, services] {
                // The work may run on a thread of the host, where an escaping exception would end
                // the process. It is therefore logged here.
                try {
                    perform(intent, services);
                } catch (const std::exception& error) {
                    bundleLog().error(std::string("A widget button's change was not stored: ") + error.what());
                }
            };
            // Without a runner from the host, the work is done at once on the calling thread.
            if (run) run(std::move(work));
            else work();
        };
        // The family and the handler go in through the environment, so nested views can read them
        // without having them passed down.
        return view::View(WatcherWidgetView{entry_, drawing.measurer})
            .transformEnvironment([family, handler](view::EnvironmentValues& environment) {
                environment.set<WidgetFamilyKey>(family);
                environment.set<WidgetIntentHandlerKey>(handler);
            });
    }

    std::optional<view::Appearance> colorScheme() const override { return forcedColorScheme(entry_.appearance); }
    view::Color background() const override { return widgetBackground(entry_.appearance); }
    // The namespace qualifier is needed: inside the class the plain name finds this member and
    // hides the free function.
    std::optional<URL> tapURL(const view::Node& root, view::Point point) const override {
        return widgets::tapURL(entry_, root, point);
    }

private:
    WatcherEntry entry_;
    WidgetServices services_;
};

class WatcherWidgetProvider final : public widgethost::WidgetProvider {
public:
    // The order of the members matters. They are initialised as declared, so services_ is copied
    // from the parameter before provider_ takes it by move. Declaring provider_ first would leave
    // services_ with a moved-from value.
    explicit WatcherWidgetProvider(WidgetServices services) : services_(services), provider_(std::move(services)) {}

    std::shared_ptr<const widgethost::WidgetEntry> placeholder(const widgethost::WidgetContext&) const override {
        return wrap(provider_.placeholder());
    }
    std::shared_ptr<const widgethost::WidgetEntry> snapshot(const widgethost::WidgetConfiguration& configuration,
                                                            const widgethost::WidgetContext& context) const override {
        return wrap(provider_.snapshot(configurationIntent(configuration), timelineContext(context)));
    }
    widgethost::WidgetTimeline timeline(const widgethost::WidgetConfiguration& configuration,
                                        const widgethost::WidgetContext& context) const override {
        // Only the first entry is handed on, together with the reload time, so WatcherProvider has
        // to return at least one: calling front() on an empty list is undefined.
        Timeline timeline = provider_.timeline(configurationIntent(configuration), timelineContext(context));
        return {wrap(std::move(timeline.entries.front())), timeline.reloadAfter};
    }

private:
    static TimelineContext timelineContext(const widgethost::WidgetContext& context) {
        return {WidgetFamilies::fromDescription(context.family).value_or(WidgetFamily::systemExtraLargePortrait),
                context.isPreview};
    }
    // Each entry gets its own WidgetServices object and holds no reference to this provider, so
    // the host can keep an entry after releasing the provider.
    std::shared_ptr<const widgethost::WidgetEntry> wrap(WatcherEntry entry) const {
        return std::make_shared<WatcherWidgetEntry>(std::move(entry), services_);
    }

    WidgetServices services_;
    WatcherProvider provider_;
};

// Offers the choices in the order of allCases, each identified by its raw value, which is also
// what configurationIntent parses. A choice added to the enumeration needs a display
// representation too, since the loop looks one up for each case.
widgethost::WidgetParameter choiceParameter(const char* name, std::string title, WatcherChoice defaultValue) {
    widgethost::WidgetParameter parameter{
        name, std::move(title), std::string(WatcherChoices::rawValue(defaultValue)), {}};
    const auto& representations = WatcherChoices::caseDisplayRepresentations();
    for (WatcherChoice choice : WatcherChoices::allCases()) {
        const DisplayRepresentation& shown = representations.at(choice);
        parameter.options.push_back(
            {std::string(WatcherChoices::rawValue(choice)), shown.title, shown.subtitle.value_or("")});
    }
    return parameter;
}

widgethost::WidgetBundle makeOvellinWidgetsBundle() {
    widgethost::WidgetBundle bundle;
    bundle.appGroup = std::string(SharedStore::appGroup);
    widgethost::WidgetDescription watcher;
    watcher.kind = std::string(WatcherWidget::kind);
    watcher.displayName = WatcherWidget::displayName();
    watcher.description = WatcherWidget::description();
    // Left as a function because the answer depends on the host's version, which is not known
    // while the bundle is being built.
    watcher.supportedFamilies = [](int hostVersion) {
        std::vector<std::string> names;
        for (WidgetFamily family : WatcherWidget::supportedFamilies(hostVersion))
            names.emplace_back(WidgetFamilies::description(family));
        return names;
    };
    // The defaults shown to the user come from a default-constructed intent, the same starting
    // point as in configurationIntent, so the two cannot drift apart.
    const WatcherConfigIntent defaults;
    watcher.parameters = {choiceParameter(kWatcherParameter, WatcherConfigIntent::watcherTitle(), defaults.watcher),
                          choiceParameter(kSecondaryParameter, WatcherConfigIntent::secondaryTitle(),
                                          defaults.secondary)};
    watcher.makeProvider =
        [](widgethost::WidgetHostServices host) -> std::shared_ptr<const widgethost::WidgetProvider> {
        WidgetServices services;
        // Replaces the reload function only if the host has one. Otherwise the services keep
        // whatever they were constructed with.
        if (host.reloadAllTimelines) services.reloadAllTimelines = host.reloadAllTimelines;
        return std::make_shared<WatcherWidgetProvider>(std::move(services));
    };
    bundle.widgets.push_back(std::move(watcher));
    return bundle;
}

}  // namespace

const widgethost::WidgetBundle& ovellinWidgetsBundle() {
    static const widgethost::WidgetBundle bundle = makeOvellinWidgetsBundle();
    return bundle;
}

WatcherConfigIntent configurationIntent(const widgethost::WidgetConfiguration& configuration) {
    // Starts from the defaults and overrides each parameter on its own, so an unknown value for
    // one does not discard a valid value for the other.
    WatcherConfigIntent intent;
    if (const auto found = configuration.find(kWatcherParameter); found != configuration.end())
        intent.watcher = WatcherChoices::fromRaw(found->second).value_or(intent.watcher);
    if (const auto found = configuration.find(kSecondaryParameter); found != configuration.end())
        intent.secondary = WatcherChoices::fromRaw(found->second).value_or(intent.secondary);
    return intent;
}

}  // namespace ovellin::widgets

extern "C" const ovellin::widgethost::WidgetBundle* ovellin_widget_bundle(int abiVersion) {
    // Checked before anything else: a host with another version may lay out these structures
    // differently, so it gets a null pointer and no state is touched.
    if (abiVersion != ovellin::widgethost::widgetABIVersion) return nullptr;
    // The plug-in writes its times itself, in the locale of times of the host's environment.
    static const bool timesInTheirLocale = [] {
        // Being the initialiser of a local static, this runs once, on the first call with a
        // matching version, and before the bundle is returned. The locale is thus set by the time
        // the host can ask for a provider.
        ovellin::L10n::setTimeLocale(ovellin::L10n::timeLocaleOf([](const char* name) { return std::getenv(name); }));
        return true;
    }();
    (void)timesInTheirLocale;
    // Points to a static object, so the host must not free it, and the pointer stays the same from
    // call to call.
    return &ovellin::widgets::ovellinWidgetsBundle();
}
