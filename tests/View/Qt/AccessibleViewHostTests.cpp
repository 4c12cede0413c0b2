// What a screen reader gets from a view host through Qt's accessibility:
// one child per element with its name, role and screen rectangle, and the
// press action of links and buttons.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/View/ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::text10;

// Shows a view in a real host widget and reads it back through the accessibility interface Qt
// returns for that widget. The tests compare the children of that interface with the expected
// names and roles, then send press actions through them. The effects come back through callbacks
// into the fixture, which records opened links and counts button presses. The host has to stay
// alive while its interfaces are used, so each test keeps it in a local variable.
URL url(const char* s) { return *URL::parse(s); }

struct Seen {
    QString name;
    QAccessible::Role role;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// The role prints as its number.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.name.toStdString() << " (role " << s.role << ")"; }

// Copies names and roles out in child order, so the result can be compared as a whole and does not
// depend on the interfaces afterwards.
std::vector<Seen> children(QAccessibleInterface& host) {
    std::vector<Seen> seen;
    for (int i = 0; i < host.childCount(); ++i) {
        QAccessibleInterface* child = host.child(i);
        if (!child) {
            // A fatal assertion needs a function returning void, so this records the failure and
            // goes on; the remaining children still show up in the comparison.
            ADD_FAILURE() << "no child " << i;
            continue;
        }
        seen.push_back({child->text(QAccessible::Name), child->role()});
    }
    return seen;
}

class AccessibleViewHostTest : public ::testing::Test {
protected:
    AccessibleViewHostTest() {
        // Records links instead of opening them. It captures the fixture, so it must be set before
        // show() passes the environment on, and no host may outlive the fixture.
        environment.openURL = [this](const URL& u) { opened.push_back(u.string()); };
    }

    std::unique_ptr<ViewHost> show(View view, QSize size) {
        auto host = std::make_unique<ViewHost>(std::move(view), environment);
        host->resize(size);
        // Away from the screen's origin, host coordinates and screen coordinates differ, so a
        // rectangle left in host coordinates would not pass for a screen one.
        host->move(40, 30);
        host->show();
        return host;
    }

    EnvironmentValues environment;
    std::vector<std::string> opened;
    int pressed = 0;
};

TEST_F(AccessibleViewHostTest, ElementsAreTheHostsChildrenWithNameRoleAndScreenRect) {
    auto host = show(VStack(HorizontalAlignment::leading, 0,
                            {
                                text10("Needs me").frame(FrameSize{200, 12}),
                                Link(url("https://example.com/pr/12"),
                                     HStack({text10("Fix login"), Spacer(), text10("3d")})
                                         .frame(FrameSize{200, 12})
                                         .accessibilityCombine())
                                    .buttonStyle(ButtonStyle::plain),
                                text10("hidden").accessibilityHidden(),
                                Button([this] { ++pressed; }, Image("info.circle")).help("Notes about this card"),
                            }),
                     QSize(200, 40));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(host.get());
    ASSERT_TRUE(iface);
    // Four views give three children: the hidden text is left out. The combined row joins its two
    // texts with a comma, and the image button takes its name from its help text.
    EXPECT_EQ(children(*iface), (std::vector<Seen>{{"Needs me", QAccessible::StaticText},
                                                   {"Fix login, 3d", QAccessible::Link},
                                                   {"Notes about this card", QAccessible::Button}}));

    // The link's rectangle is its row's, on the screen.
    QAccessibleInterface* link = iface->child(1);
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    // The row above is 12 high and the stack has no spacing, so the link starts at y 12.
    EXPECT_EQ(link->rect(), QRect(origin + QPoint(0, 12), QSize(200, 12)));
    // y 18 lies inside the link's 12 to 24, and x 150 falls on the spacer between its texts, so
    // the empty part of the row must count as the link too.
    EXPECT_EQ(iface->childAt(origin.x() + 150, origin.y() + 18), link);
    EXPECT_EQ(iface->indexOfChild(link), 1);
    EXPECT_EQ(link->parent(), iface);
    EXPECT_TRUE(link->state().linked);

    // Static text has nothing to press.
    ASSERT_TRUE(iface->child(0)->actionInterface());
    EXPECT_TRUE(iface->child(0)->actionInterface()->actionNames().isEmpty());
}

TEST_F(AccessibleViewHostTest, PressActsAsAClick) {
    auto host = show(VStack(HorizontalAlignment::leading, 0,
                            {Link(url("https://example.com/pr/12"), text10("Fix login")),
                             Button([this] { ++pressed; }, text10("Snooze"))}),
                     QSize(200, 20));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(host.get());
    ASSERT_EQ(iface->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleActionInterface* actions = iface->child(i)->actionInterface();
        ASSERT_TRUE(actions);
        // value(0) yields an empty string when there are no actions, so a missing press action
        // fails the comparison instead of reading out of range.
        EXPECT_EQ(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    // Exactly one entry and one press: each action reached its own element, and neither fired
    // twice.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/pr/12"});
    EXPECT_EQ(pressed, 1);
}

TEST_F(AccessibleViewHostTest, ADisclosureSaysWhetherItIsExpandedAndPressOpensIt) {
    auto host = show(DisclosureGroup(text10("2 archived repositories"), text10("old-site")), QSize(200, 60));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(host.get());
    ASSERT_TRUE(iface);
    QAccessibleInterface* title = iface->child(0);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->role(), QAccessible::Button);
    EXPECT_TRUE(title->state().expandable);
    EXPECT_TRUE(title->state().collapsed);
    title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Lets queued events run before the state is read again through the same title interface.
    QApplication::processEvents();
    EXPECT_TRUE(title->state().expanded);
    EXPECT_EQ(children(*iface).back(), (Seen{"old-site", QAccessible::StaticText}));
}

// A client may hold on to an interface between redraws, so the test keeps the raw pointer to the
// button while the root is replaced twice.
TEST_F(AccessibleViewHostTest, ElementsKeepTheirInterfaceAcrossRedrawsAndLoseItWhenGone) {
    auto host = show(VStack({text10("title"), Button([this] { ++pressed; }, text10("go"))}), QSize(100, 20));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(host.get());
    QAccessibleInterface* button = iface->child(1);
    ASSERT_TRUE(button && button->isValid());

    host->setRoot(VStack({text10("new title"), Button([this] { ++pressed; }, text10("go"))}));
    // Compares the pointers, not the contents: the new tree has a new button with a new closure,
    // yet the interface must be the same object.
    EXPECT_EQ(iface->child(1), button);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), "new title");

    host->setRoot(VStack({text10("title")}));
    // The old pointer is still dereferenced here, so removing an element must leave its interface
    // allocated and only make it invalid.
    EXPECT_FALSE(button->isValid());
    EXPECT_EQ(iface->childCount(), 1);
}

}  // namespace
}  // namespace ovellin::view
