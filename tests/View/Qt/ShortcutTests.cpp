// Keyboard shortcuts in the Qt host on the offscreen platform: Return runs
// the default button wherever the focus is, unless a focused field with a
// submit action takes it; Escape runs a cancel button; a command shortcut
// runs its button; a disabled button's keys do nothing.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <memory>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

struct SetupStep {
    std::shared_ptr<std::vector<std::string>> ran;
    std::shared_ptr<bool> dashboard = std::make_shared<bool>(false);
    bool doneDisabled = false;
    View body() const {
        auto log = ran;
        auto on = dashboard;
        return VStack({Toggle("Show the dashboard", Binding<bool>([on] { return *on; }, [on](bool v) { *on = v; })),
                       HStack({Button("Cancel", ButtonRole::cancel, [log] { log->push_back("cancel"); }),
                               Button("Settings…", [log] { log->push_back("settings"); })
                                   .keyboardShortcut(KeyboardShortcut{",", EventModifiers::command}),
                               Spacer(),
                               Button("Done", [log] { log->push_back("done"); })
                                   .buttonStyle(ButtonStyle::borderedProminent)
                                   .keyboardShortcut(KeyboardShortcut::defaultAction())
                                   .disabled(doneDisabled)})});
    }
};

TEST(Shortcut, ReturnEscapeAndCommandKeysRunTheirButtons) {
    SetupStep setup{std::make_shared<std::vector<std::string>>()};
    ViewHost host(setup);
    host.resize(400, 80);
    ViewDriver driver(host);
    driver.tap(Find::text("Show the dashboard"));  // the focus rests on the switch
    driver.press(QKeySequence(Qt::Key_Return));
    driver.press(QKeySequence(Qt::Key_Enter));
    driver.press(QKeySequence(Qt::Key_Escape));
    driver.press(QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    EXPECT_EQ(*setup.ran, (std::vector<std::string>{"done", "done", "cancel", "settings"}));
    EXPECT_TRUE(*setup.dashboard);
}

TEST(Shortcut, ADisabledButtonsKeysDoNothing) {
    SetupStep setup{std::make_shared<std::vector<std::string>>(), std::make_shared<bool>(false), true};
    ViewHost host(setup);
    host.resize(400, 80);
    ViewDriver driver(host);
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(setup.ran->empty());
}

// A token field that submits itself beside a pattern field that does not,
// above a default button.
struct Guide {
    std::shared_ptr<std::vector<std::string>> ran;
    View body(ViewContext& ctx) const {
        auto log = ran;
        const Binding<std::string> token = ctx.state<std::string>("token", "");
        const Binding<std::string> pattern = ctx.state<std::string>("pattern", "");
        return VStack({SecureField("Token", token).onSubmit([log, token] { log->push_back("submit " + token.get()); }),
                       TextField("Title pattern", pattern),
                       Button("Done", [log] { log->push_back("done"); }).keyboardShortcut(KeyboardShortcut::defaultAction())});
    }
};

TEST(Shortcut, AFieldThatSubmitsKeepsReturnForItself) {
    auto ran = std::make_shared<std::vector<std::string>>();
    ViewHost host(Guide{ran});
    host.resize(300, 100);
    ViewDriver driver(host);
    driver.type(Find::text("Token"), "ghp_1");
    driver.press(QKeySequence(Qt::Key_Return));
    driver.type(Find::text("Title pattern"), "^hotfix");
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_EQ(*ran, (std::vector<std::string>{"submit ghp_1", "done"}));
}

}  // namespace
}  // namespace ovellin::view
