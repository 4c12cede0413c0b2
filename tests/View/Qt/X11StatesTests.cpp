// The task bar state of a window against a real X server (Xvfb) with a
// real window manager (openbox): set on the window's own state before it
// is mapped, keeping the states already there, and asked of the window
// manager once it is.
#include <gtest/gtest.h>

#include "Platform/View/Qt/X11DesktopStates.h"
#include "tests/support/X11Server.h"

namespace ovellin::view {
namespace {

using ovellin::testing::X11Server;

TEST_F(X11Server, AWindowNotYetMappedCarriesTheStateAndKeepsItsOthers) {
    const xcb_window_t id = window();
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);

    ASSERT_TRUE(setX11SkipTaskbar(connection, id, true));
    EXPECT_TRUE(inState(id, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(inState(id, "_NET_WM_STATE_ABOVE"));
    ASSERT_TRUE(setX11SkipTaskbar(connection, id, true));
    EXPECT_EQ(atoms(id, "_NET_WM_STATE").size(), 2u) << "named once";

    // The window manager reads it when the window is mapped, and may write
    // the state anew after the window shows.
    ASSERT_TRUE(map(id));
    EXPECT_TRUE(waitFor([&] { return inState(id, "_NET_WM_STATE_SKIP_TASKBAR"); }));
}

TEST_F(X11Server, AMappedWindowAsksTheWindowManager) {
    const xcb_window_t id = window();
    ASSERT_TRUE(map(id));
    ASSERT_FALSE(inState(id, "_NET_WM_STATE_SKIP_TASKBAR"));

    ASSERT_TRUE(setX11SkipTaskbar(connection, id, true));
    EXPECT_TRUE(waitFor([&] { return inState(id, "_NET_WM_STATE_SKIP_TASKBAR"); }));
    ASSERT_TRUE(setX11SkipTaskbar(connection, id, false));
    EXPECT_TRUE(waitFor([&] { return !inState(id, "_NET_WM_STATE_SKIP_TASKBAR"); }));
}

}  // namespace
}  // namespace ovellin::view
