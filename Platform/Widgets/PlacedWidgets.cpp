/*
 * Keeps the list of placed widgets as JSON in one file of the app group's container, and finds
 * that container from the environment. Reading and writing share one decoder, which sorts entries
 * into those that read and those that do not. Readers take no lock and rely on the file being
 * replaced as a whole. A change goes through a single locked read, edit and replace, so the
 * caller's edit always starts from what the file holds at that moment.
 */
#include "Platform/Widgets/PlacedWidgets.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>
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

// An unset, empty or relative value counts as no value, so a caller falls through to its next
// choice and never gets a path that depends on the working directory.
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
        // The key is left out when there is no position. Writing null instead would make the
        // decoder reject the entry, since it looks up x and y as soon as the key exists.
        if (widget.position) item["position"] = {{"x", widget.position->first}, {"y", widget.position->second}};
        list.push_back(std::move(item));
    }
    return nlohmann::json{{"widgets", std::move(list)}};
}

// Throws when one of the four required fields or half of a position is missing, or has the wrong
// type. The caller relies on that to tell entries that read from those that do not.
PlacedWidget placedDecodeOne(const nlohmann::json& item) {
    PlacedWidget widget;
    widget.id = item.at("id").get<std::string>();
    widget.kind = item.at("kind").get<std::string>();
    widget.family = item.at("family").get<std::string>();
    widget.configuration = item.at("configuration").get<WidgetConfiguration>();
    if (const auto position = item.find("position"); position != item.end())
        widget.position = std::pair{position->at("x").get<int>(), position->at("y").get<int>()};
    return widget;
}

// What the file holds: the entries that read, and those that do not (an
// odd field, a newer host's entry) as they stand, so a write keeps them.
struct PlacedContents {
    std::vector<PlacedWidget> widgets;
    std::vector<nlohmann::json> unreadable;
};

// Throws for a file that is not a list of widgets at all.
PlacedContents placedDecode(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text);
    const nlohmann::json& list = json.at("widgets");
    if (!list.is_array()) throw std::invalid_argument("\"widgets\" is not a list");
    PlacedContents contents;
    // Each entry has its own try, so one bad entry does not cost the others. With entries A, bad,
    // B the result is widgets A, B and unreadable bad; the next write stores them as A, B, bad.
    for (const nlohmann::json& item : list) {
        try {
            contents.widgets.push_back(placedDecodeOne(item));
        } catch (const std::exception& error) {
            placedWidgetsLog().warning(std::string("A placed widget that does not read is kept as it is: ") +
                                       error.what());
            contents.unreadable.push_back(item);
        }
    }
    return contents;
}

// Moves a file that was read but does not parse out of the way, so the
// next write starts a new one without destroying what the old one held.
void placedKeepAside(const std::filesystem::path& file, const std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::filesystem::path aside = file.string() + ".bad-" + stamp;
    // A rename replaces an existing target, so a free name is looked for first: a second bad file
    // within the same second ends in "-2", a third in "-3". The caller holds both locks, which
    // keeps other updates from taking the name in between.
    for (int n = 2; std::filesystem::exists(aside); ++n)
        aside = file.string() + ".bad-" + stamp + "-" + std::to_string(n);
    // When the rename throws, the error leaves update() before anything is written, and the file
    // stays where it was.
    std::filesystem::rename(file, aside);
    const std::string message = "The placed widgets in " + file.string() + " do not read (" + why + "); kept as " +
                                aside.string() + ", starting with none.";
    placedWidgetsLog().error(message);
    // Said where the user who ran the command reads it, once.
    if (!Logger::writesToStandardError()) std::cerr << "ovellin-widgets: " << message << std::endl;
}

}  // namespace

std::optional<std::filesystem::path> appGroupContainer(std::string_view appGroup) {
    if (auto dataHome = placedAbsoluteVariable("XDG_DATA_HOME")) return *dataHome / std::string(appGroup);
    if (auto home = placedAbsoluteVariable("HOME")) return *home / ".local" / "share" / std::string(appGroup);
    return std::nullopt;
}

// file_ is built from container_, not from the moved-from parameter; this needs container_ to stay
// declared before file_.
PlacedWidgetStore::PlacedWidgetStore(std::filesystem::path container)
    : container_(std::move(container)), file_(container_ / std::string(fileName)) {}

std::vector<PlacedWidget> PlacedWidgetStore::load() const {
    return loadIfReadable().value_or(std::vector<PlacedWidget>{});
}

// Three outcomes: nothing when reading fails, an empty list when the file is missing or does not
// parse, and otherwise the entries that read.
std::optional<std::vector<PlacedWidget>> PlacedWidgetStore::loadIfReadable() const {
    std::optional<std::string> text;
    try {
        text = Files::readIfPresent(file_);
    } catch (const std::exception& error) {
        placedWidgetsLog().warning(std::string("Could not read the placed widgets: ") + error.what());
        return std::nullopt;
    }
    try {
        return text ? placedDecode(*text).widgets : std::vector<PlacedWidget>{};
    } catch (const std::exception& error) {
        placedWidgetsLog().warning(std::string("Unreadable placed widgets, none used: ") + error.what());
        return std::vector<PlacedWidget>{};
    }
}

std::vector<PlacedWidget> PlacedWidgetStore::update(
    const std::function<void(std::vector<PlacedWidget>&)>& change) const {
    // The directory comes first because the lock file lives in it.
    Files::createDirectories(container_, 0700);
    // The mutex is not recursive and is held while `change` runs, so `change` must not call
    // update() on any store of this process.
    const std::lock_guard<std::mutex> guard(placedWidgetsMutex());
    const Files::AdvisoryLock lock(container_ / (std::string(fileName) + ".lock"));
    // A file that cannot be read may hold every widget: its error passes on
    // and the file stays as it is.
    const std::optional<std::string> text = Files::readIfPresent(file_);
    PlacedContents contents;
    if (text) {
        try {
            contents = placedDecode(*text);
        } catch (const std::exception& error) {
            placedKeepAside(file_, error.what());
        }
    }
    change(contents.widgets);
    nlohmann::json json = placedEncode(contents.widgets);
    // The entries set aside go back behind the changed list; `change` never sees them and the
    // returned list does not have them.
    for (nlohmann::json& kept : contents.unreadable) json["widgets"].push_back(std::move(kept));
    // The text is complete before the file is touched: dump() throws on a string that is not
    // UTF-8, and the replacement is then not begun.
    Files::replaceAtomically(file_, json.dump(2) + "\n");
    return contents.widgets;
}

// Families repeat when several widgets share one: two small and one large give three entries.
std::vector<std::string> PlacedWidgetStore::currentFamilies(std::string_view kind) const {
    std::vector<std::string> families;
    for (const PlacedWidget& widget : load())
        if (kind.empty() || widget.kind == kind) families.push_back(widget.family);
    return families;
}

// Sixteen random hex digits, 64 bits in all. Uniqueness rests on their number; the stored list is
// not consulted.
std::string newPlacedWidgetID() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string id;
    for (int i = 0; i < 16; ++i) id += digits[device() % 16];
    return id;
}

}  // namespace ovellin::widgethost
