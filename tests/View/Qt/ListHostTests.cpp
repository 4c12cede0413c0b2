// Lists in the Qt host on the offscreen platform: a row dragged with the
// mouse lands where the line showed and runs the move action, the switches
// in the rows keep their widgets through the move, and a click selects.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <memory>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

// The watchers in the user's order, each with a switch, dragged to reorder.
struct Watchers {
    // Shared with the test, so a move made through the host's view can be checked here after the
    // drag.
    std::shared_ptr<std::vector<std::string>> order;
    // Holds the kinds switched off; a kind that is absent counts as on, so with the empty set each
    // switch starts on.
    std::shared_ptr<std::set<std::string>> off = std::make_shared<std::set<std::string>>();
    View body() const {
        // The closures below capture copies of these shared pointers, not `this`, so they don't
        // depend on how long this struct lives.
        auto list = order;
        auto disabled = off;
        return List(ForEach(*order, [](const std::string& k) { return k; },
                            [disabled](const std::string& kind) {
                                // The set stores the opposite of what the switch shows, so both
                                // directions invert: reading tests for absence, and turning on
                                // erases.
                                Binding<bool> on([disabled, kind] { return !disabled->count(kind); },
                                                 [disabled, kind](bool v) {
                                                     if (v) disabled->erase(kind);
                                                     else disabled->insert(kind);
                                                 });
                                return HStack({Text(kind), Spacer(), Toggle(kind, on).labelsHidden()})
                                    .frame(FrameSize{std::nullopt, 30});
                            })
                        .onMove([list](const std::vector<std::size_t>& source, std::size_t destination) {
                            // Copied out first, because the indexes in `source` refer to the list
                            // as it was before anything is erased.
                            std::vector<std::string> moved;
                            for (std::size_t i : source) moved.push_back((*list)[i]);
                            std::size_t before = destination;
                            // `destination` is a gap in the list before the removal, so each moved
                            // row above it shifts it up by one. Row 1 dropped at gap 4 of four
                            // rows goes in at 3, the end of the three that remain.
                            for (std::size_t i : source)
                                if (i < destination) --before;
                            // Erasing from the back keeps the smaller indexes valid; this relies
                            // on `source` being in ascending order.
                            for (auto it = source.rbegin(); it != source.rend(); ++it)
                                list->erase(list->begin() + static_cast<std::ptrdiff_t>(*it));
                            list->insert(list->begin() + static_cast<std::ptrdiff_t>(before), moved.begin(), moved.end());
                        }));
    }
};

// The drags build on each other: each one starts from the order the last one left.
TEST(ListHost, ARowDraggedToTheTopGoesThereAndItsSwitchComesAlong) {
    Watchers watchers{std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"Needs me", "Waiting", "Attention", "Security"})};
    ViewHost host(watchers);
    host.resize(300, 200);
    ViewDriver driver(host);
    // Kept from before the drag, so that comparing pointers afterwards shows the widget was reused
    // and not built again.
    QWidget* attention = driver.widget(Find::text("Attention"));
    ASSERT_TRUE(attention);

    driver.drag(Find::text("Attention"), Find::text("Needs me"));
    EXPECT_EQ(*watchers.order, (std::vector<std::string>{"Attention", "Needs me", "Waiting", "Security"}));
    EXPECT_EQ(driver.widget(Find::text("Attention")), attention);
    // It is drawn in its new place, its switch beside it.
    EXPECT_LT(attention->mapTo(&host, QPoint(0, 0)).y(), driver.widget(Find::text("Needs me"))->mapTo(&host, QPoint(0, 0)).y());
    // The switch was on, so one tap puts its kind in `off`, which shows the moved switch is still
    // bound to its own row.
    driver.tap(Find::text("Attention"));
    EXPECT_TRUE(watchers.off->count("Attention"));

    // Dropped on its own lower half, a row stays: nothing is moved.
    driver.drag(Find::text("Waiting"), Find::text("Waiting"), true);
    EXPECT_EQ(*watchers.order, (std::vector<std::string>{"Attention", "Needs me", "Waiting", "Security"}));
    // Dropping on the lower half targets the gap below Security, so the row ends up last.
    driver.drag(Find::text("Needs me"), Find::text("Security"), true);
    EXPECT_EQ(*watchers.order, (std::vector<std::string>{"Attention", "Waiting", "Security", "Needs me"}));
}

TEST(ListHost, AClickOnARowSelectsIt) {
    auto selection = std::make_shared<std::optional<std::string>>();
    const std::vector<std::string> repos{"api", "web"};
    struct Repos {
        // The binding writes through this pointer, which is how the test sees the click's result.
        std::shared_ptr<std::optional<std::string>> selection;
        std::vector<std::string> repos;
        View body() const {
            auto s = selection;
            return List(Binding<std::optional<std::string>>([s] { return *s; }, [s](std::optional<std::string> v) { *s = v; }),
                        ForEach(repos, [](const std::string& r) { return r; }, [](const std::string& r) { return Text(r); }));
        }
    };
    ViewHost host(Repos{selection, repos});
    host.resize(200, 100);
    ViewDriver driver(host);
    driver.tap(Find::text("web"));
    EXPECT_EQ(*selection, "web");
    // Rows count from 0, so 1 is "web".
    const auto item = driver.element(Find::role(QAccessible::ListItem, 1));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->selected, true);
}

}  // namespace
}  // namespace ovellin::view
