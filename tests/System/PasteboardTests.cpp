// The general pasteboard on the offscreen platform's clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Platform/System/Pasteboard.h"

namespace ovellin {
namespace {

// Puts text on the one general board and reads it back through the board and through Qt's
// clipboard beneath it. The tests share that board, so each sets up its own contents first.
TEST(Pasteboard, HoldsExactlyThePlainTextLastPut) {
    Pasteboard& board = Pasteboard::general();
    const std::string message = "Hi! Could you approve <b>Ovellin</b> for acme?\nhttps://github.com/organizations/acme — danke";
    board.clearContents();
    board.setString("older");
    // No clearing in between, so this put itself must replace "older".
    board.setString(message);
    EXPECT_EQ(board.string(), message);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});  // never offered as HTML
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), message);
}

TEST(Pasteboard, ClearingLeavesNoText) {
    Pasteboard& board = Pasteboard::general();
    board.setString("something");
    board.clearContents();
    EXPECT_EQ(board.string(), std::nullopt);
}

}  // namespace
}  // namespace ovellin
