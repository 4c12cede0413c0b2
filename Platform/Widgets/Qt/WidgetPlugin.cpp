/*
 * Opens a widget library, looks up its C entry point and asks that for the bundle, throwing
 * WidgetPluginError at the first step that fails. The resulting WidgetPlugin keeps only the
 * pointer the library gave it, so the library has to stay loaded.
 */
#include "Platform/Widgets/Qt/WidgetPlugin.h"

#include <dlfcn.h>

#include <string>

namespace ovellin::widgethost {

std::filesystem::path WidgetPlugin::defaultPath(const std::filesystem::path& hostProgramDirectory) {
    // Normalised as text, without reading the disk: from /a/bin, a folder of ../lib would give
    // /a/lib.
    return (hostProgramDirectory / OVELLIN_WIDGET_PLUGIN_DIRECTORY / fileName).lexically_normal();
}

std::shared_ptr<const WidgetPlugin> WidgetPlugin::load(const std::filesystem::path& path) {
    // Never closed: entries made by the plug-in's code may outlive any owner here.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw WidgetPluginError("The widget plug-in " + path.string() +
                                " does not load: " + (reason ? reason : "unknown error"));
    }
    auto entry = reinterpret_cast<WidgetBundleEntry>(::dlsym(handle, widgetBundleSymbol));
    if (!entry) throw WidgetPluginError("The widget plug-in " + path.string() + " has no bundle entry point");
    const WidgetBundle* bundle = entry(widgetABIVersion);
    // Null is tested first because the version is read through the pointer.
    if (!bundle || bundle->abiVersion != widgetABIVersion)
        throw WidgetPluginError("The widget plug-in " + path.string() + " was built for another widget host");
    return std::shared_ptr<const WidgetPlugin>(new WidgetPlugin(path, bundle));
}

}  // namespace ovellin::widgethost
