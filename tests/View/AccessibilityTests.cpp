// What a screen reader gets from an arranged tree: groups with their
// elements inside, headings, descriptions, names that reach the button a
// wrapper holds, rows of a list, and which elements the focus chain takes.
#include <gtest/gtest.h>

#include "tests/View/ViewTestSupport.h"

namespace ovellin::view::readout {
namespace {

using testing::laidOut;
using testing::text10;

// One expected or actual element. The constructor's defaults let the tables name just what differs
// from an element with no parent, no description and no place in the focus chain.
struct Read {
    Read(AccessibilityRole r, std::string l, int p = -1, std::string d = {}, bool f = false)
        : role(r), label(std::move(l)), parent(p), description(std::move(d)), focusable(f) {}
    AccessibilityRole role;
    std::string label;
    // Index of the enclosing group in the same list, or -1 if there is none. With two groups side
    // by side, the second group is element 2, so the text inside it has parent 2.
    int parent;
    std::string description;
    bool focusable;
    // Compares all five fields, so the focus flag and the parent are checked in each case, also
    // where the table leaves them out.
    bool operator==(const Read&) const = default;
};

// Google Test finds this by argument-dependent lookup and uses it for failures, so a mismatch
// prints the fields instead of raw bytes.
void PrintTo(const Read& r, std::ostream* os) {
    *os << "{role " << static_cast<int>(r.role) << ", \"" << r.label << "\", parent " << r.parent << ", \""
        << r.description << "\", " << (r.focusable ? "focusable" : "not focusable") << "}";
}

// Arranges the view and copies each element into a Read, in the order the tree reports them. That
// order matters: parents are indices into it and the expected lists follow it. The copies remain
// usable after the local tree is destroyed.
std::vector<Read> read(View view) {
    auto tree = laidOut(std::move(view), {300.0, 400.0});
    std::vector<Read> out;
    for (const AccessibilityElement& e : tree->accessibilityElements())
        out.push_back({e.role, e.label, e.parent, e.description, e.focusable()});
    return out;
}

// The name is printed when a case fails; the view and the expected elements are compared through
// read.
struct Case {
    const char* name;
    View view;
    std::vector<Read> expected;
};

// Each case pairs a small view with the complete list of its elements, so an element too many
// fails just as a missing one does.
TEST(Accessibility, ElementsOfGroupsHeadingsDescriptionsAndNamedWrappers) {
    using R = AccessibilityRole;
    // The parse result is dereferenced at once, which relies on this constant address being valid.
    const URL pr = *URL::parse("https://example.com/pr/1");
    // In the first case the group is element 0 and its contents name 0 as parent. Combining turns
    // "1" and "Reviews" into one text, whose given label "Reviews, 1" wins. In the link, the text
    // becomes the label and the image's description becomes the description, so "critical" is not
    // part of the name. Static texts and headings are not focusable; enabled buttons, links, check
    // boxes and menus are.
    const std::vector<Case> cases{
        {"a card: a group named by its title, the title a heading, the rows inside",
         VStack({text10("Reviews").accessibilityHeading(),
                 HStack({text10("1"), text10("Reviews")}).accessibilityCombine().accessibilityLabel("Reviews, 1"),
                 Link(pr, HStack({Image("circle.fill").accessibilityDescription("critical"), text10("Fix login")})
                              .accessibilityCombine())})
             .accessibilityGroup("Reviews"),
         {{R::group, "Reviews"},
          {R::heading, "Reviews", 0},
          {R::staticText, "Reviews, 1", 0},
          {R::link, "Fix login", 0, "critical", true}}},
        {"groups side by side, and what follows them lies in none",
         VStack({text10("a").accessibilityGroup("First"), text10("b").accessibilityGroup("Second"), text10("c")}),
         {{R::group, "First"},
          {R::staticText, "a", 0},
          {R::group, "Second"},
          {R::staticText, "b", 2},
          {R::staticText, "c"}}},
        {"a heading joins its texts",
         HStack({text10("Step"), text10("2")}).accessibilityHeading(),
         {{R::heading, "Step, 2"}}},
        {"a section's title is a heading",
         Section(text10("Notifications"), Toggle("Notify about new alerts", Binding<bool>::constant(true))),
         {{R::heading, "Notifications"}, {R::checkBox, "Notify about new alerts", -1, "", true}}},
        {"a heading with buttons beside its title: the title, then each button",
         Section(HStack({text10("3 of 40 watched"), Spacer(0), Button("All", [] {}), Button("None", [] {})}),
                 text10("api")),
         {{R::heading, "3 of 40 watched"},
          {R::button, "All", -1, "", true},
          {R::button, "None", -1, "", true},
          {R::staticText, "api"}}},
        {"a section without a title has no heading", Section(View(), text10("Version")), {{R::staticText, "Version"}}},
        {"an alert joins its texts; a button in it stays an element of its own",
         HStack({Image("exclamationmark.triangle"), text10("GitHub rejected the token."), Button("Retry", [] {})})
             .accessibilityAlert(),
         {{R::alert, "GitHub rejected the token."}, {R::button, "Retry", -1, "", true}}},
        {"a name given around a wrapper reaches the menu it holds",
         Menu(Image("ellipsis"), {MenuItem::button("Copy link", [] {})})
             .fixedSize()
             .padding(4)
             .accessibilityLabel("More for Fix login"),
         {{R::menuButton, "More for Fix login", -1, "", true}}},
        {"a label and its value read together; a labelled control keeps its own element",
         VStack({LabeledContent("Signed in as", text10("octocat")),
                 LabeledContent("Minimum level", Toggle("", Binding<bool>::constant(true)))}),
         {{R::staticText, "Signed in as, octocat"},
          {R::staticText, "Minimum level"},
          {R::checkBox, "Minimum level", -1, "", true}}},
        {"a name given around a wrapper reaches the text it holds",
         text10("Open GitHub's new token page")
             .fixedSize(false, true)
             .accessibilityLabel("1, Open GitHub's new token page"),
         {{R::staticText, "1, Open GitHub's new token page"}}},
        {"a disabled button and a progress indicator are not in the focus chain",
         VStack({Button("Save", [] {}).disabled(true), ProgressView(), Button("Cancel", [] {})}),
         {{R::button, "Save"}, {R::progressIndicator, ""}, {R::button, "Cancel", -1, "", true}}},
    };
    // read takes its view by value, so the constant table is copied from and each case gets a new
    // tree.
    for (const Case& c : cases) EXPECT_EQ(read(c.view), c.expected) << c.name;
}

// Checks the fields that a Read leaves out: the list an element belongs to, its row, and whether
// it can be moved.
TEST(Accessibility, ARowThatCanMoveIsOneItemThatKnowsItsListAndPlace) {
    auto tree = laidOut(List(ForEach(
                                 std::vector<std::string>{"Needs me", "Waiting"},
                                 [](const std::string& s) { return s; },
                                 [](const std::string& s) {
                                     // The row holds a text and a button. The text gives the list
                                     // item its label, while the button remains an element of its
                                     // own inside the row.
                                     return HStack({text10(s), Button("Mute", [] {})});
                                 })
                                 .onMove([](const std::vector<std::size_t>&, std::size_t) {})),
                        {300.0, 200.0});
    // Holds label, role, row and movable for each element. The list's identifier is compared
    // separately, since its value is not fixed by the test.
    std::vector<std::tuple<std::string, AccessibilityRole, std::size_t, bool>> seen;
    std::string list;
    for (const AccessibilityElement& e : tree->accessibilityElements()) {
        seen.emplace_back(e.label, e.role, e.row, e.movable);
        EXPECT_FALSE(e.list.empty()) << e.label;
        // The first element's identifier becomes the reference, and the others must match it. The
        // check for emptiness above keeps a blank identifier from passing as a match.
        if (list.empty()) list = e.list;
        EXPECT_EQ(e.list, list) << e.label;
    }
    using R = AccessibilityRole;
    // Row numbers start at 0. The button shares the row number of its item but is not movable, so
    // a move applies to the item and not to the control inside it.
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, AccessibilityRole, std::size_t, bool>>{
                        {"Needs me", R::listItem, 0, true},
                        {"Mute", R::button, 0, false},
                        {"Waiting", R::listItem, 1, true},
                        {"Mute", R::button, 1, false}}));
}

}  // namespace
}  // namespace ovellin::view::readout
