// The widgets the user placed on the desktop, kept by the widget host in
// "placed-widgets.json" in the app group's container: each with its id,
// widget kind, family, configuration and where its window stands. The
// application reads them for its usage statistics (the families in use).
// Writes replace the file atomically; read-modify-writes hold a lock on a
// side file, so a second host process (adding a widget from the command
// line) and the running host lose none of each other's changes.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Widgets/WidgetBundle.h"

namespace ovellin::widgethost {

struct PlacedWidget {
    std::string id;
    std::string kind;
    std::string family;
    WidgetConfiguration configuration;
    // The window's top-left corner on the desktop; nothing: the host places it.
    std::optional<std::pair<int, int>> position;

    friend bool operator==(const PlacedWidget&, const PlacedWidget&) = default;
};

// $XDG_DATA_HOME/<appGroup> (by default ~/.local/share/<appGroup>), when the
// environment names a home for it; not created here.
std::optional<std::filesystem::path> appGroupContainer(std::string_view appGroup);

class PlacedWidgetStore {
public:
    static constexpr std::string_view fileName = "placed-widgets.json";

    // The store in `container` (created with mode 0700 on the first write).
    explicit PlacedWidgetStore(std::filesystem::path container);

    // The placed widgets in the order they were placed; none when the file
    // is missing or does not read. Entries that do not read are left out.
    std::vector<PlacedWidget> load() const;
    // The same, but nothing at all when the file exists and cannot be read
    // (no permission, no descriptor left, an I/O error): not the same as
    // "no widget placed", since the file may hold every widget.
    std::optional<std::vector<PlacedWidget>> loadIfReadable() const;
    // Reads, changes and writes the list under the lock; returns the list
    // written. Entries that do not read are written back as they stand; a
    // file that was read but does not parse is first renamed to
    // "placed-widgets.json.bad-<UTC time>" (said in the log and, when the
    // log goes elsewhere, on standard error), never overwritten. A file that
    // cannot be read (no permission, no descriptor left) is left as it is
    // and nothing is written. Throws the file system's error, leaving the
    // file as it was.
    std::vector<PlacedWidget> update(const std::function<void(std::vector<PlacedWidget>&)>& change) const;
    // The families of the placed widgets of `kind` (every kind when empty),
    // one per widget: what the application's usage statistics count.
    std::vector<std::string> currentFamilies(std::string_view kind = {}) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path container_;
    std::filesystem::path file_;
};

// A fresh widget id.
std::string newPlacedWidgetID();

}  // namespace ovellin::widgethost
