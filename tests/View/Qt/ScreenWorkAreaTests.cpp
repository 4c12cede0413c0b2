// The work area of each monitor: the monitor less the strips docks reserve
// at the edges of the root window, worked out alone and read from a real X
// server (Xvfb) with a real window manager (openbox), its screen split into
// monitors with xrandr.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/View/Qt/ScreenWorkArea.h"
#include "tests/support/QtEvents.h"
#include "tests/support/X11Server.h"

namespace ovellin::view {

// Checks work areas on two levels: tables of plain numbers for the strut and scaling arithmetic,
// and live runs in which docks are placed, xrandr changes the monitors and the result is read
// back. The live tests share a fixture that reads screens over its own connection, in the server's
// pixels. Those that also need Qt's view start a child process running another case of this file,
// ask it for a report line by line through its standard input, and search the text for expected
// rectangles. Scale settings have to be in place before that child starts. This printer makes a
// failed comparison show both rectangles.
inline void PrintTo(const ScreenArea& screen, std::ostream* out) {
    *out << "frame (" << screen.frame.x() << ", " << screen.frame.y() << ", " << screen.frame.width() << " x "
         << screen.frame.height() << ") available (" << screen.available.x() << ", " << screen.available.y() << ", "
         << screen.available.width() << " x " << screen.available.height() << ")";
}

namespace screen_work_area_tests {

using ovellin::testing::X11Server;

// The start and end columns are inclusive, so a strip across a root 1440 wide runs from 0 to 1439.
// The left and right sides keep the defaults of X11Strut.
X11Strut strut(int top, int topStartX, int topEndX, int bottom, int bottomStartX, int bottomEndX) {
    X11Strut s;
    s.top = top;
    s.topStartX = topStartX;
    s.topEndX = topEndX;
    s.bottom = bottom;
    s.bottomStartX = bottomStartX;
    s.bottomEndX = bottomEndX;
    return s;
}

TEST(ScreenWorkArea, EachMonitorLosesOnlyTheStripsThatEndOnIt) {
    const QSize root(1440, 900);
    const QRect left(0, 0, 720, 900), right(720, 0, 720, 900);
    X11Strut leftDock;  // a dock along the right monitor's left edge, reserved from the root's left edge
    // Struts count from the root's edge, not the monitor's. A dock 48 wide at the left edge of the
    // right monitor therefore reserves 720 + 48 = 768, and that monitor's area starts at 768 with
    // 1440 - 768 = 672 columns left.
    leftDock.left = 720 + 48;
    leftDock.leftEndY = 899;
    X11Strut rightDock;  // along the root's right edge
    // Reserved from column 1440 - 64 = 1376 on, for rows 100 to 500 only. The area is a single
    // rectangle, so the right monitor gives up the 64 columns over its full height and keeps 1376
    // - 720 = 656.
    rightDock.right = 64;
    rightDock.rightStartY = 100;
    rightDock.rightEndY = 500;
    // The expected areas follow from the strips: 28 at the top and 40 at the bottom leave 900 - 68
    // = 832 rows, and 24 and 36 leave 840. In the last case 500 + 500 exceeds the 900 rows, so
    // nothing would be left, and the whole monitor is expected rather than an empty rectangle.
    const struct {
        const char* name;
        QRect monitor;
        QSize root;
        std::vector<X11Strut> struts;
        QRect expected;
    } cases[] = {
        {"no docks", left, root, {}, left},
        {"docks along the whole top and bottom: on both monitors",
         right,
         root,
         {strut(28, 0, 1439, 0, 0, 0), strut(0, 0, 0, 40, 0, 1439)},
         QRect(720, 28, 720, 832)},
        {"a bottom dock over the left monitor only: not on the right one",
         right,
         root,
         {strut(0, 0, 0, 40, 0, 719)},
         right},
        {"the same dock on the left monitor", left, root, {strut(0, 0, 0, 40, 0, 719)}, QRect(0, 0, 720, 860)},
        {"a strip that passes over the left monitor to end on the right one: on the right one",
         right,
         root,
         {leftDock},
         QRect(768, 0, 672, 900)},
        {"that strip covers the left monitor whole: not its own", left, root, {leftDock}, left},
        {"a right dock over part of the height", right, root, {rightDock}, QRect(720, 0, 656, 900)},
        {"monitors one above the other: a top strip only on the upper one",
         QRect(0, 600, 800, 600),
         QSize(800, 1200),
         {strut(30, 0, 799, 0, 0, 0)},
         QRect(0, 600, 800, 600)},
        {"the whole edges of _NET_WM_STRUT",
         left,
         root,
         {X11Strut::wholeEdges(0, 0, 24, 36, root)},
         QRect(0, 24, 720, 840)},
        {"strips that meet leave the monitor whole",
         left,
         root,
         {strut(500, 0, 1439, 0, 0, 0), strut(0, 0, 0, 500, 0, 1439)},
         left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workAreaLessStruts(c.monitor, c.root, c.struts), c.expected);
    }
}

// Common ground of the live tests: screens() is this process's view of the server, program() gives
// the view of a separate Qt process, and the two can be compared on one set of docks and monitors.
class ScreenWorkAreaServer : public X11Server {
protected:
    // The program's side (the case below) on this server: its report,
    // "<changes> <frame>:<work area> …", on each call.
    std::function<std::string()> program(QProcess& child) {
        // The child answers "ready" with its Qt platform name. Any platform but xcb would not be
        // reading this server, so the caller gets an empty function and its ASSERT_TRUE on it
        // stops the test.
        if (session.showTestCase(child, "ScreenWorkAreaOnX11.ShownOnAnXServerForTheTestBelow", "ready ") != "xcb")
            return nullptr;
        // The child is captured by reference, so the QProcess has to outlive the returned
        // function.
        return [&child] {
            child.write("screens\n");
            QString output;
            // A reply can arrive in pieces, so reading goes on until a newline is there or 30
            // seconds pass without data.
            while (!output.contains('\n') && child.waitForReadyRead(30000))
                output += QString::fromUtf8(child.readLine());
            // Drops everything up to and including the word "screens ", so the text begins with
            // the change count. Callers rely on that when they pass it to std::stoi.
            return output.section("screens ", 1).trimmed().toStdString();
        };
    }
    // A failed read becomes an empty list, in which find() finds nothing, so a polling caller just
    // tries again.
    std::vector<ScreenArea> screens() { return x11Screens(connection).value_or(std::vector<ScreenArea>{}); }
    // The result points into the caller's vector: it is valid only while that vector lives and is
    // not assigned anew. Null means no monitor has exactly this frame.
    static const ScreenArea* find(const std::vector<ScreenArea>& screens, const QRect& frame) {
        for (const ScreenArea& screen : screens)
            if (screen.frame == frame) return &screen;
        return nullptr;
    }
};

TEST_F(ScreenWorkAreaServer, EachMonitorKeepsClearOfTheDocksOnIt) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    const QRect whole = ovellin::testing::XSession::screen();  // 1024 × 600
    const QRect left(0, 0, 512, 600), right(512, 0, 512, 600);
    // A top bar over the whole width; a bottom dock over the left half.
    dock(QRect(0, 0, whole.width(), 28), 28, 0);
    dock(QRect(0, whole.height() - 40, 512, 40), 0, 40);
    // The docks reach the server's state with a delay, so this polls until both count: 600 - 28 -
    // 40 = 532 rows. Splitting the screen only after that keeps the later direct reads from racing
    // the docks.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<ScreenArea> now = screens();
        const ScreenArea* all = find(now, whole);
        return all && all->available == QRect(0, 28, 1024, 532);
    })) << ::testing::PrintToString(screens());

    // The geometry is width in pixels/millimetres x height in pixels/millimetres, then the offset;
    // "none" ties the monitor to no output.
    ASSERT_TRUE(xrandr({"--setmonitor", "L", "512/135x600/159+0+0", "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "512/135x600/159+512+0", "none"}));
    std::vector<ScreenArea> now = screens();
    const ScreenArea* l = find(now, left);
    const ScreenArea* r = find(now, right);
    ASSERT_TRUE(l && r) << ::testing::PrintToString(now);
    // The bottom dock covers columns 0 to 511, so the left monitor loses 28 + 40 rows and the
    // right one only 28, which leaves 572.
    EXPECT_EQ(l->available, QRect(0, 28, 512, 532));
    EXPECT_EQ(r->available, QRect(512, 28, 512, 572)) << "the bottom dock is on the left monitor only";
    EXPECT_EQ(x11WorkArea(connection, right), QRect(512, 28, 512, 572));

    // A monitor that changes twice in a row is read as it is now.
    ASSERT_TRUE(xrandr({"--delmonitor", "R"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "200/53x600/159+512+0", "none"}));
    // Assigning here invalidates l and r, which pointed into the old list; r is looked up again
    // below before it is used.
    now = screens();
    // The old frame, 512 wide, must be gone: finding it would mean a stale answer from before the
    // two changes.
    EXPECT_FALSE(find(now, right)) << ::testing::PrintToString(now);
    r = find(now, QRect(512, 0, 200, 600));
    ASSERT_TRUE(r) << ::testing::PrintToString(now);
    EXPECT_EQ(r->available, QRect(512, 28, 200, 572));
}

// The program's side of the test below, in a child process on its X
// server: on each line "screens" it prints the screens as desktopScreens()
// has them and how often the server said they changed, until its input ends.
TEST(ScreenWorkAreaOnX11, ShownOnAnXServerForTheTestBelow) {
    // In an ordinary run of the suite there is no parent to write the requests, so the case skips
    // itself.
    if (!ovellin::testing::XSession::inTestCase()) GTEST_SKIP() << "run by ScreenWorkAreaServer.TheProgram...";
    QObject context;
    int changes = 0;
    observeX11Screens(&context, [&changes] { ++changes; });
    // Printed after the observer is in place, so changes made once the parent has seen this line
    // can be counted. std::endl flushes; without it the line could sit in the pipe's buffer while
    // the parent waits.
    std::cout << "ready " << QGuiApplication::platformName().toStdString() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        // No event loop runs while getline blocks, so waiting X events are handled here, before
        // the count and the screens are printed.
        QCoreApplication::processEvents();
        std::cout << "screens " << changes;
        for (const ScreenArea& screen : desktopScreens()) {
            const QRect& f = screen.frame;
            const QRect& a = screen.available;
            std::cout << " " << f.x() << "," << f.y() << "," << f.width() << "," << f.height() << ":" << a.x() << ","
                      << a.y() << "," << a.width() << "," << a.height();
        }
        std::cout << std::endl;
    }
}

// The program sees each monitor's work area through Qt's own connection,
// and hears of monitors that change in a quick burst.
TEST_F(ScreenWorkAreaServer, TheProgramSeesEachMonitorsWorkAreaAndEveryChange) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    dock(QRect(0, 0, 1024, 28), 28, 0);
    ASSERT_TRUE(xrandr({"--setmonitor", "L", "512/135x600/159+0+0", "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "512/135x600/159+512+0", "none"}));
    QProcess child;
    const std::function<std::string()> report = program(child);
    ASSERT_TRUE(report) << "the program did not start on the server";
    std::string seen = report();
    EXPECT_NE(seen.find(" 0,0,512,600:0,28,512,572"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 512,0,512,600:512,28,512,572"), std::string::npos) << seen;

    // std::stoi stops at the space after the count, so the frames that follow do not matter.
    const int before = std::stoi(seen);
    // T takes columns 824 to 1023, at first on top of R. R is then removed and made again 312
    // wide, so that 512 + 312 = 824 and the two meet without overlap.
    ASSERT_TRUE(xrandr({"--setmonitor", "T", "200/53x600/159+824+0", "none"}));
    ASSERT_TRUE(xrandr({"--delmonitor", "R"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "312/83x600/159+512+0", "none"}));
    // Asks again until the count has grown and T shows up. Requiring both proves that the program
    // was notified, not merely that a fresh read gives new values.
    ASSERT_TRUE(ovellin::testing::pollUntil(
        [&] {
            seen = report();
            return std::stoi(seen) > before && seen.find(" 824,0,200,600:") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << "no change heard: " << seen;
    EXPECT_NE(seen.find(" 512,0,312,600:512,28,312,572"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 824,0,200,600:824,28,200,572"), std::string::npos) << seen;
    // The colon ends the frame, so this matches only the former R, 512 wide, whatever its work
    // area.
    EXPECT_EQ(seen.find(" 512,0,512,600:"), std::string::npos) << seen;
    EXPECT_TRUE(ovellin::testing::XSession::endTestCase(child));
}

// A scaled desktop keeps clear of its docks as an unscaled one does: the
// struts, in the server's pixels, brought into Qt's coordinates on each
// monitor. Two monitors of 1440 × 1800 side by side, docks of 56 pixels at
// the top and 80 at the bottom over both.
struct Scaling {
    const char* name;
    const char* variable;               // set for the program; nothing: none
    const char* resources;              // the server's resources (xrdb); nothing: none
    std::vector<std::string> expected;  // each monitor, "<frame>:<work area>" in Qt's coordinates
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside Scaling.
inline void PrintTo(const Scaling& scaling, std::ostream* out) { *out << scaling.name; }

class ScaledScreens : public ScreenWorkAreaServer, public ::testing::WithParamInterface<Scaling> {
protected:
    // The size is set before the base set-up so that it applies from the start; 2880 columns hold
    // the two monitors of 1440.
    void SetUp() override {
        session.setScreenSize(QSize(2880, 1800));
        ScreenWorkAreaServer::SetUp();
    }
};

TEST_P(ScaledScreens, KeepClearOfTheDocks) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    const Scaling& scaling = GetParam();
    if (scaling.resources) {
        if (QStandardPaths::findExecutable("xrdb").isEmpty()) GTEST_SKIP() << "xrdb is not installed";
        QProcess xrdb;
        xrdb.start("xrdb", {"-display", display, "-merge", "-nocpp"});
        xrdb.write(scaling.resources);
        // With no file named, xrdb reads its standard input to the end. Unless the channel is
        // closed it would keep waiting and the check below would time out.
        xrdb.closeWriteChannel();
        ASSERT_TRUE(xrdb.waitForFinished(30000) && xrdb.exitCode() == 0);
    }
    if (scaling.variable) {
        // Splits "QT_SCALE_FACTOR=2" into name and value. It has to be set before program() starts
        // the child, as Qt reads it at startup.
        const QStringList variable = QString::fromLatin1(scaling.variable).split('=');
        session.setVariable(variable[0], variable[1]);
    }
    ASSERT_TRUE(xrandr({"--setmonitor", "L", "1440/381x1800/476+0+0", "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "1440/381x1800/476+1440+0", "none"}));
    dock(QRect(0, 0, 2880, 56), 56, 0);
    dock(QRect(0, 1720, 2880, 80), 0, 80);
    // This side sees unscaled pixels whatever the scaling: 1800 - 56 - 80 = 1664 rows. Once the
    // server shows both docks, the program can be started and asked just once.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<ScreenArea> now = screens();
        const ScreenArea* l = find(now, QRect(0, 0, 1440, 1800));
        return l && l->available == QRect(0, 56, 1440, 1664);
    })) << ::testing::PrintToString(screens());

    QProcess child;
    const std::function<std::string()> report = program(child);
    ASSERT_TRUE(report) << "the program did not start on the server";
    const std::string seen = report();
    // The space in front ties the match to the start of a frame, so that "0,0,…" cannot match the
    // tail of "1440,0,…".
    for (const std::string& monitor : scaling.expected)
        EXPECT_NE(seen.find(" " + monitor), std::string::npos) << monitor << " in " << seen;
    EXPECT_TRUE(ovellin::testing::XSession::endTestCase(child));
}

// Positions of monitors stay in the server's pixels while lengths shrink, so the right one remains
// at 1440 even at twice. For 144 dpi the factor is 144 / 96 = 1.5: the top is 56 / 1.5 = 37.3, up
// to 38, the bottom edge 1720 / 1.5 = 1146.7, down to 1146, and 1146 - 38 = 1108.
INSTANTIATE_TEST_SUITE_P(
    , ScaledScreens,
    ::testing::Values(
        Scaling{"unscaled", nullptr, nullptr, {"0,0,1440,1800:0,56,1440,1664", "1440,0,1440,1800:1440,56,1440,1664"}},
        Scaling{"QT_SCALE_FACTOR",
                "QT_SCALE_FACTOR=2",
                nullptr,
                {"0,0,720,900:0,28,720,832", "1440,0,720,900:1440,28,720,832"}},
        // 1.5: the docks' 37.3 and 53.3 points rounded outwards.
        Scaling{
            "Xft.dpi", nullptr, "Xft.dpi: 144\n", {"0,0,960,1200:0,38,960,1108", "1440,0,960,1200:1440,38,960,1108"}}),
    [](const ::testing::TestParamInfo<Scaling>& param) {
        std::string name = param.param.name;
        // Test names may hold only letters, digits and underscores, so "Xft.dpi" becomes
        // "Xft_dpi". The cast matters because std::isalnum is undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ScreenWorkArea, ScaledMonitorsRoundTheirWorkAreaInwards) {
    const struct {
        const char* name;
        ScreenArea device;
        double factor;
        ScreenArea expected;
    } cases[] = {
        {"unscaled",
         {QRect(0, 0, 1440, 900), QRect(0, 28, 1440, 832)},
         1,
         {QRect(0, 0, 1440, 900), QRect(0, 28, 1440, 832)}},
        {"twice: the top left stays, the lengths halve",
         {QRect(1440, 0, 1440, 1800), QRect(1440, 56, 1440, 1664)},
         2,
         {QRect(1440, 0, 720, 900), QRect(1440, 28, 720, 832)}},
        {"odd struts at twice: inwards",
         {QRect(0, 0, 1440, 1800), QRect(0, 57, 1439, 1662)},
         2,
         {QRect(0, 0, 720, 900), QRect(0, 29, 719, 830)}},
        {"one and a half",
         {QRect(0, 0, 2880, 1800), QRect(48, 56, 2832, 1664)},
         1.5,
         {QRect(0, 0, 1920, 1200), QRect(32, 38, 1888, 1108)}},
        {"a monitor below another",
         {QRect(0, 1800, 2880, 1800), QRect(0, 1800, 2880, 1720)},
         2,
         {QRect(0, 1800, 1440, 900), QRect(0, 1800, 1440, 860)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaledScreenArea(c.device, c.factor), c.expected);
    }
}

// A screen that changes size (xrandr -s on Xorg's dummy driver, as a
// monitor plugged in or out does on a laptop), docks of 40 pixels at the
// bottom and 48 on the right that follow it: the work area is worked out on
// the screen's size now, in this process and in the program's.
class ResizedScreen : public ScreenWorkAreaServer {
protected:
    void SetUp() override {
        // Both sizes the test switches between have to be named here, ahead of the base set-up.
        session.setResizable({QSize(1920, 1080), QSize(1440, 900)});
        ScreenWorkAreaServer::SetUp();
    }
};

TEST_F(ResizedScreen, TheWorkAreaFollowsTheScreensSize) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    const xcb_window_t bottom = dock(QRect(0, 1040, 1920, 40), 0, 40);
    // The dock's window stops at row 1040, above the bottom dock, but its strut covers rows 0 to
    // 1079. The strut is kept in a variable because each step below adjusts and reuses it.
    X11Strut right;
    right.right = 48;
    right.rightEndY = 1079;
    const xcb_window_t side = dock(QRect(1872, 0, 48, 1040), right);
    // One child lives through all the steps, so a size it remembered from an earlier step would
    // show up as a wrong area.
    QProcess child;
    const std::function<std::string()> report = program(child);
    ASSERT_TRUE(report) << "the program did not start on the server";

    // Shrinks and grows twice over. The docks take 48 columns and 40 rows at either size: 1920 -
    // 48 = 1872 by 1040, and 1440 - 48 = 1392 by 860.
    const struct {
        QSize size;
        QRect available;
    } steps[] = {
        {QSize(1920, 1080), QRect(0, 0, 1872, 1040)},
        {QSize(1440, 900), QRect(0, 0, 1392, 860)},
        {QSize(1920, 1080), QRect(0, 0, 1872, 1040)},
        {QSize(1440, 900), QRect(0, 0, 1392, 860)},
    };
    for (const auto& step : steps) {
        const int w = step.size.width(), h = step.size.height();
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        ASSERT_TRUE(xrandr({"-s", QStringLiteral("%1x%2").arg(w).arg(h)}));
        // The depths 40 and 48 count from the root's edges and stay the same, but the inclusive
        // end positions and the windows themselves depend on the size, so both docks are placed
        // again after each switch.
        X11Strut along;
        along.bottom = 40;
        along.bottomEndX = w - 1;
        placeDock(bottom, QRect(0, h - 40, w, 40), along);
        right.rightEndY = h - 1;
        placeDock(side, QRect(w - 48, 0, 48, h - 40), right);
        const QRect frame(QPoint(0, 0), step.size);
        // The frame and the area have to match in the same read; a new frame with struts from the
        // old placement keeps the wait going.
        EXPECT_TRUE(waitFor([&] {
            const std::vector<ScreenArea> now = screens();
            const ScreenArea* monitor = find(now, frame);
            return monitor && monitor->available == step.available;
        })) << ::testing::PrintToString(screens());
        const std::string expected = QStringLiteral(" 0,0,%1,%2:%3,%4,%5,%6")
                                         .arg(w)
                                         .arg(h)
                                         .arg(step.available.x())
                                         .arg(step.available.y())
                                         .arg(step.available.width())
                                         .arg(step.available.height())
                                         .toStdString();
        // Declared outside the lambda so that a failure can print the last report received.
        std::string seen;
        EXPECT_TRUE(ovellin::testing::pollUntil(
            [&] {
                seen = report();
                return seen.find(expected) != std::string::npos;
            },
            std::chrono::seconds(30)))
            << expected << " in " << seen;
    }
    EXPECT_TRUE(ovellin::testing::XSession::endTestCase(child));
}

}  // namespace screen_work_area_tests
}  // namespace ovellin::view
