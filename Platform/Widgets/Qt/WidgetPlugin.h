// Loads a widget plug-in (a shared library) and asks its C entry point for
// the bundle, refusing a plug-in built for another ABI. A loaded plug-in
// stays loaded for the life of the process: its entries and providers are
// objects of its own code.
#pragma once
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Platform/Widgets/WidgetBundle.h"

namespace ovellin::widgethost {

class WidgetPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WidgetPlugin {
public:
    // The plug-in's file name, and where an installed host finds it: the
    // plug-in folder relative to the host program's folder.
    static constexpr const char* fileName = "libOvellinWidgets.so";
    static std::filesystem::path defaultPath(const std::filesystem::path& hostProgramDirectory);

    // Throws WidgetPluginError when the library does not load, has no entry
    // point or answers no bundle for this host's ABI.
    static std::shared_ptr<const WidgetPlugin> load(const std::filesystem::path& path);

    const WidgetBundle& bundle() const { return *bundle_; }
    const std::filesystem::path& path() const { return path_; }

private:
    WidgetPlugin(std::filesystem::path path, const WidgetBundle* bundle) : path_(std::move(path)), bundle_(bundle) {}

    std::filesystem::path path_;
    const WidgetBundle* bundle_;
};

}  // namespace ovellin::widgethost
