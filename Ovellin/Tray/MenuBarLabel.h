// The label of the application's status item: whether access to the chosen
// organization is blocked (a lock, and nothing else), whether the
// organization has a critical problem (a warning triangle instead of the
// brand mark), and how many items wait for the user (a number beside it).
// Snoozed items count for neither. The model comes from the view environment.
#pragma once
#include <optional>
#include <string>

#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct MenuBarLabel {
    // What the label shows, for the view and for the tray icon drawn from it.
    struct Content {
        enum class Mark { brandMark, critical, blocked };
        Mark mark = Mark::brandMark;
        // The number of alert items in the locale's grouping; nothing for none.
        std::optional<std::string> count;

        // The symbol image of the mark; nothing for the brand mark.
        std::optional<std::string> symbolName() const;
        friend bool operator==(const Content&, const Content&) = default;
    };

    static Content content(const AppModel& model);
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
