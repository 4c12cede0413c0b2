// Lists without a toolkit: rows as wide as the list, dragging rows of a
// ForEach to a new place through its move action (and only among its own
// rows), and selecting a row by its id.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

// Moves the elements at `source` to go before `destination`, keeping their order.
void applyMove(std::vector<std::string>& items, const std::vector<std::size_t>& source, std::size_t destination) {
    std::vector<std::string> moved, rest;
    std::vector<bool> picked(items.size(), false);
    for (std::size_t i : source) picked[i] = true;
    std::size_t before = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (picked[i]) moved.push_back(items[i]);
        else {
            if (i < destination) ++before;
            rest.push_back(items[i]);
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(before), moved.begin(), moved.end());
    items = rest;
}

// A watcher order: rows that can be dragged, after a row that cannot.
struct Order {
    std::shared_ptr<std::vector<std::string>> kinds;
    std::shared_ptr<int> moves = std::make_shared<int>(0);
    bool header = false;
    View body() const {
        auto list = kinds;
        auto count = moves;
        View rows = ForEach(*kinds, [](const std::string& k) { return k; }, [](const std::string& k) { return text10(k); })
                        .onMove([list, count](const std::vector<std::size_t>& source, std::size_t destination) {
                            ++*count;
                            applyMove(*list, source, destination);
                        });
        return List(header ? Group({text10("Watchers"), rows}) : rows);
    }
};

std::shared_ptr<std::vector<std::string>> kinds(std::vector<std::string> list) {
    return std::make_shared<std::vector<std::string>>(std::move(list));
}

std::string listOf(const ViewTree& tree) {
    const Node* row = tree.root()->find([](const Node& n) { return n.as<ListRowData>() != nullptr; });
    if (!row) throw std::runtime_error("no list row in\n" + tree.root()->dump());
    return row->as<ListRowData>()->list;
}

TEST(List, RowsAreAsWideAsTheListWithTheirViewsInset) {
    auto tree = laidOut(Order{kinds({"a", "bb", "ccc"})}, {200.0, 100.0});
    EXPECT_EQ(tree->listRowFrames(listOf(*tree)),
              (std::vector<Rect>{{0, 0, 200, 18}, {0, 18, 200, 18}, {0, 36, 200, 18}}));
    EXPECT_EQ(textNode(*tree, "bb").frame.origin(), (Point{8, 22}));
}

TEST(List, ADroppedRowGoesToTheOffsetThroughTheMoveAction) {
    const struct {
        const char* name;
        std::size_t row;
        double dropY;  // rows are 18 high: 9, 27, 45 are their middles
        std::vector<std::string> expected;
        int moves;
    } cases[] = {
        {"the third row to the top", 2, 1, {"c", "a", "b"}, 1},
        {"the first row below the last", 0, 53, {"b", "c", "a"}, 1},
        {"the first row between the others", 0, 30, {"b", "a", "c"}, 1},
        {"dropped on its own upper half: nothing changes", 1, 19, {"a", "b", "c"}, 0},
        {"dropped on its own lower half: nothing changes", 1, 34, {"a", "b", "c"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Order order{kinds({"a", "b", "c"})};
        auto tree = laidOut(order, {200.0, 100.0});
        const std::string list = listOf(*tree);
        const auto drag = tree->movableRowAt({100, 18.0 * static_cast<double>(c.row) + 9});
        ASSERT_TRUE(drag);
        const auto offset = tree->dropOffset(*drag, {100, c.dropY});
        ASSERT_TRUE(offset);
        EXPECT_EQ(tree->dropRow(*drag, *offset), c.moves > 0);
        EXPECT_EQ(*order.kinds, c.expected);
        EXPECT_EQ(*order.moves, c.moves);
    }
}

TEST(List, RowsMoveOnlyAmongTheViewsTheyCameFrom) {
    Order order{kinds({"a", "b", "c"}), std::make_shared<int>(0), true};
    auto tree = laidOut(order, {200.0, 100.0});
    EXPECT_FALSE(tree->movableRowAt({100, 9}));  // the header row
    const auto drag = tree->movableRowAt({100, 63});  // "c", the fourth row
    ASSERT_TRUE(drag);
    // Dropped above the header, it goes to the first place among its own.
    const auto offset = tree->dropOffset(*drag, {100, 0});
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(tree->dropRow(*drag, *offset));
    EXPECT_EQ(*order.kinds, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(List, AClickSelectsARowByItsIdButAButtonInItActsInstead) {
    auto selection = std::make_shared<std::optional<std::string>>();
    int pressed = 0;
    auto view = [&] {
        const std::vector<std::string> names{"api", "web"};
        return List(Binding<std::optional<std::string>>([selection] { return *selection; },
                                                        [selection](std::optional<std::string> s) { *selection = s; }),
                    ForEach(names, [](const std::string& n) { return n; }, [&](const std::string& n) {
                        return HStack({text10(n), Spacer(), Button([&] { ++pressed; }, text10("go"))});
                    }));
    };
    auto tree = laidOut(view(), {200.0, 100.0});
    EXPECT_TRUE(tree->click({100, 27}));  // the empty middle of the second row
    EXPECT_EQ(*selection, "web");
    tree->setRoot(view());
    tree->layout({200.0, 100.0});
    std::vector<std::pair<std::string, bool>> items;
    for (const auto& e : tree->accessibilityElements())
        if (e.role == AccessibilityRole::listItem) items.emplace_back(e.label, *e.selected);
    // A row reads its own texts; its button is read as an element of its own.
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"api", false}, {"web", true}}));

    EXPECT_TRUE(tree->click(textNode(*tree, "go").frame.origin()));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(*selection, "web");
}

}  // namespace
}  // namespace ovellin::view
