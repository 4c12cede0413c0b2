#include "Platform/Widgets/PlacedWidgets.h"

#include <cstdlib>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"

namespace ovellin::widgethost {

namespace {

const Logger& placedWidgetsLog() {
    static const Logger logger("app.ovellin.widgets", "PlacedWidgets");
    return logger;
}

std::optional<std::filesystem::path> placedAbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// One lock per process beside the file lock, which belongs to an open file.
std::mutex& placedWidgetsMutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::json placedEncode(const std::vector<PlacedWidget>& widgets) {
    nlohmann::json list = nlohmann::json::array();
    for (const PlacedWidget& widget : widgets) {
        nlohmann::json item{{"id", widget.id},
                            {"kind", widget.kind},
                            {"family", widget.family},
                            {"configuration", widget.configuration}};
        if (widget.position) item["position"] = {{"x", widget.position->first}, {"y", widget.position->second}};
        list.push_back(std::move(item));
    }
    return nlohmann::json{{"widgets", std::move(list)}};
}

// Strict: any odd field makes the whole file unreadable (the default, none).
std::vector<PlacedWidget> placedDecode(const nlohmann::json& json) {
    std::vector<PlacedWidget> widgets;
    for (const nlohmann::json& item : json.at("widgets")) {
        PlacedWidget widget;
        widget.id = item.at("id").get<std::string>();
        widget.kind = item.at("kind").get<std::string>();
        widget.family = item.at("family").get<std::string>();
        widget.configuration = item.at("configuration").get<WidgetConfiguration>();
        if (const auto position = item.find("position"); position != item.end())
            widget.position = std::pair{position->at("x").get<int>(), position->at("y").get<int>()};
        widgets.push_back(std::move(widget));
    }
    return widgets;
}

std::vector<PlacedWidget> placedRead(const std::filesystem::path& file) {
    const auto text = Files::readAll(file);
    if (!text) return {};
    try {
        return placedDecode(nlohmann::json::parse(*text));
    } catch (const std::exception& error) {
        placedWidgetsLog().warning(std::string("Unreadable placed widgets, none used: ") + error.what());
        return {};
    }
}

}  // namespace

std::optional<std::filesystem::path> appGroupContainer(std::string_view appGroup) {
    if (auto dataHome = placedAbsoluteVariable("XDG_DATA_HOME")) return *dataHome / std::string(appGroup);
    if (auto home = placedAbsoluteVariable("HOME")) return *home / ".local" / "share" / std::string(appGroup);
    return std::nullopt;
}

PlacedWidgetStore::PlacedWidgetStore(std::filesystem::path container)
    : container_(std::move(container)), file_(container_ / std::string(fileName)) {}

std::vector<PlacedWidget> PlacedWidgetStore::load() const { return placedRead(file_); }

std::vector<PlacedWidget> PlacedWidgetStore::update(
    const std::function<void(std::vector<PlacedWidget>&)>& change) const {
    Files::createDirectories(container_, 0700);
    const std::lock_guard<std::mutex> guard(placedWidgetsMutex());
    const Files::AdvisoryLock lock(container_ / (std::string(fileName) + ".lock"));
    std::vector<PlacedWidget> widgets = placedRead(file_);
    change(widgets);
    Files::replaceAtomically(file_, placedEncode(widgets).dump(2) + "\n");
    return widgets;
}

std::vector<std::string> PlacedWidgetStore::currentFamilies(std::string_view kind) const {
    std::vector<std::string> families;
    for (const PlacedWidget& widget : load())
        if (kind.empty() || widget.kind == kind) families.push_back(widget.family);
    return families;
}

std::string newPlacedWidgetID() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string id;
    for (int i = 0; i < 16; ++i) id += digits[device() % 16];
    return id;
}

}  // namespace ovellin::widgethost
