// The real program's first-run window on a real X server with a real
// window manager: with "Show in task bar" off it is a tool window that asks
// to stay out of the task bar; with it on it asks for nothing of the kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/App/FaultMatrixSupport.h"
#include "tests/support/X11Server.h"

namespace ovellin {
namespace {

using fault_matrix::Child;
using fault_matrix::ProgramHome;

class TaskBarStateTest : public testing::X11Server {};

TEST_F(TaskBarStateTest, TheFirstRunWindowFollowsShowInTaskBar) {
    for (const bool showInTaskBar : {false, true}) {
        SCOPED_TRACE(showInTaskBar ? "shown in the task bar" : "left out of the task bar");
        ProgramHome home(showInTaskBar ? "taskbar-on" : "taskbar-off");
        OvellinSettings settings;
        settings.showInDock = showInTaskBar;
        SharedStore(home.store()).save(settings);
        std::vector<std::string> environment = home.environment(home.noBus(), {"DISPLAY=" + display.toStdString()});
        std::erase(environment, std::string("QT_QPA_PLATFORM=offscreen"));
        environment.push_back("QT_QPA_PLATFORM=xcb");

        // Signed out, the program opens its first-run window at launch.
        Child program({OVELLIN_PROGRAM}, environment, home.root / "output.txt");
        ASSERT_TRUE(program.started());
        xcb_window_t window = 0;
        ASSERT_TRUE(waitFor([&] { return (window = clientNamed("Welcome to Ovellin")) != 0; })) << program.output();
        ASSERT_TRUE(waitFor([&] { return mapped(window); }));
        if (!showInTaskBar)
            EXPECT_TRUE(waitFor([&] { return inState(window, "_NET_WM_STATE_SKIP_TASKBAR"); })) << program.output();
        else EXPECT_FALSE(inState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
        program.signal(SIGTERM);
        EXPECT_TRUE(program.waitForExit()) << program.output();
        // The next run looks for a window of this title: this one has gone
        // from the window manager's list first.
        EXPECT_TRUE(waitFor([&] { return clientNamed("Welcome to Ovellin") == 0; })) << "its window stays managed";
    }
}

}  // namespace
}  // namespace ovellin
