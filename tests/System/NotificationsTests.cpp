// The freedesktop notification backend against a recording notification
// server on a D-Bus daemon of the test's own: what Notify receives, how
// identifiers replace, and what a click or a closing reports back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/System/Notifications.h"
#include "tests/System/PrivateBus.h"
#include "tests/support/QtEvents.h"
#include "tests/System/RecordingNotificationServer.h"

namespace ovellin {
namespace {

using testing::runEventsUntil;
using testing::RecordedNotify;
using testing::RecordingServer;

// A test calls start first, which connects a notification center to the private bus, with or
// without a server on it. Requests whose activation is reported back are collected in clicked, in
// the order they arrive.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    // The center goes before the server and the connection it uses. Qt keeps connections by name
    // for the whole process, so without the disconnect the next connectToBus with "client" would
    // return the old connection, possibly to a bus that is gone.
    void TearDown() override {
        center.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void start(QStringList capabilities, bool withServer = true) {
        if (withServer) {
            server = std::make_unique<RecordingServer>(bus.address(), std::move(capabilities));
            // A failed assertion here returns from start only and leaves center null, since
            // GoogleTest's fatal checks end just the function they are in.
            ASSERT_TRUE(server->registered());
        }
        // The server is created before the center, so its name is already on the bus when the
        // center first needs it.
        center = std::make_unique<DesktopNotificationCenter>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client")));
        center->setActivationHandler([this](const NotificationRequest& r) { clicked.push_back(r); });
    }

    // Declared first and therefore destroyed last, so the daemon outlives the server and the
    // center that talk to it.
    testing::PrivateBus bus;
    std::unique_ptr<RecordingServer> server;
    std::unique_ptr<DesktopNotificationCenter> center;
    std::vector<NotificationRequest> clicked;
};

const QStringList allCapabilities = {"body", "body-markup", "actions"};

// Title and body contain markup characters on purpose, so that every notification built here shows
// whether they were escaped.
NotificationRequest request(std::string identifier, std::optional<std::string> url = std::nullopt) {
    NotificationRequest r;
    r.identifier = std::move(identifier);
    r.title = "Fix <b> & co";
    r.body = "a & b <c> d";
    r.url = std::move(url);
    return r;
}

TEST_F(DesktopNotificationsTest, SendsTheNotificationAsTheServerCanShowIt) {
    struct Case {
        const char* name;
        QStringList capabilities;
        bool withURL;
        NotificationSound sound;
        QString body;
        QStringList actions;
        QString soundName;
        std::optional<std::string> actionTitle = std::nullopt;
    };
    // Body escaping depends on "body-markup" alone. Actions need both an address and the server's
    // "actions" capability, and they come as a flat list of key and label pairs, so a titled
    // action adds "open" and its title after "default" and "Open".
    const std::vector<Case> cases = {
        {"markup and actions", allCapabilities, true, NotificationSound::critical, "a &amp; b &lt;c&gt; d",
         {"default", "Open"}, "dialog-warning"},
        {"no address, no action", allCapabilities, false, NotificationSound::standard, "a &amp; b &lt;c&gt; d", {},
         "message-new-instant"},
        {"plain-text server", {"body", "actions"}, true, NotificationSound::standard, "a & b <c> d",
         {"default", "Open"}, "message-new-instant"},
        {"server without actions", {"body", "body-markup"}, true, NotificationSound::standard,
         "a &amp; b &lt;c&gt; d", {}, "message-new-instant"},
        {"a titled action", allCapabilities, true, NotificationSound::standard, "a &amp; b &lt;c&gt; d",
         {"default", "Open", "open", "Download\u2026"}, "message-new-instant", "Download\u2026"},
        {"a titled action without an address", allCapabilities, false, NotificationSound::standard,
         "a &amp; b &lt;c&gt; d", {}, "message-new-instant", "Download\u2026"},
        {"a titled action without server actions", {"body", "body-markup"}, true, NotificationSound::standard,
         "a &amp; b &lt;c&gt; d", {}, "message-new-instant", "Download\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that each case starts with a new center and server. This is why
        // replacesID is 0 every time although all cases use the identifier "kind:1". On the first
        // pass there is nothing to drop yet.
        TearDown();
        start(c.capabilities);
        auto r = request("kind:1", c.withURL ? std::optional<std::string>("https://github.com/a/b/pull/1") : std::nullopt);
        r.sound = c.sound;
        r.actionTitle = c.actionTitle;
        center->add(r);
        const auto notifies = server->waitForNotifies(1);
        ASSERT_EQ(notifies.size(), 1u);
        const auto& sent = notifies[0];
        EXPECT_EQ(sent.appName, "Ovellin");
        EXPECT_EQ(sent.replacesID, 0u);
        EXPECT_EQ(sent.summary, "Fix <b> & co");  // the summary is never markup
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.actions, c.actions);
        EXPECT_EQ(sent.hints.value("sound-name").toString(), c.soundName);
        // In the notification protocol -1 leaves the time on screen to the server.
        EXPECT_EQ(sent.timeout, -1);
    }
}

TEST_F(DesktopNotificationsTest, AnIdentifierReplacesItsNotificationUntilTheServerClosesIt) {
    start(allCapabilities);
    center->add(request("myActions:1"));
    center->add(request("myActions:1"));  // right away: the first answer may still be on its way
    center->add(request("myWaiting:1", "https://github.com/x"));
    auto notifies = server->waitForNotifies(3);
    ASSERT_EQ(notifies.size(), 3u);
    // The second request must carry the id assigned to the first, even though it was posted before
    // that id was known to have arrived. Sending it with 0 would show two notifications for one
    // identifier.
    EXPECT_EQ(notifies[1].replacesID, notifies[0].assignedID);
    // A different identifier starts a notification of its own.
    EXPECT_EQ(notifies[2].replacesID, 0u);

    // Signals arrive in order: once the click is in, the closing was seen.
    server->notificationClosed(notifies[0].assignedID);
    server->actionInvoked(notifies[2].assignedID, "default");
    // Only the third notification has an address, so only its click can fill the list. Its arrival
    // serves as the signal that the closing sent before it has been handled.
    ASSERT_TRUE(runEventsUntil([&] { return !clicked.empty(); }));
    center->add(request("myActions:1"));
    notifies = server->waitForNotifies(4);
    ASSERT_EQ(notifies.size(), 4u);
    // After the closing the old id no longer belongs to this identifier, so the same request is
    // shown as a new notification.
    EXPECT_EQ(notifies[3].replacesID, 0u);
}

TEST_F(DesktopNotificationsTest, OnlyTheDefaultActionOfOurOwnNotificationWithAnAddressIsAClick) {
    start(allCapabilities);
    // The address is plain http on purpose: the center reports the click with the request as it
    // was, and judging the address is not its task.
    const auto withURL = request("myActions:7", "http://example.com/not-checked-here");
    auto withButton = request("update-available", "https://example.com/download");
    withButton.actionTitle = "Download";
    center->add(request("myActions:8"));
    center->add(withURL);
    center->add(withButton);
    const auto notifies = server->waitForNotifies(3);
    ASSERT_EQ(notifies.size(), 3u);
    ASSERT_TRUE(runEventsUntil([&] { return true; }));

    server->actionInvoked(notifies[0].assignedID, "default");  // no address
    server->actionInvoked(notifies[1].assignedID, "other");    // another action
    server->actionInvoked(notifies[1].assignedID, "open");     // a button it does not have
    server->actionInvoked(999, "default");                     // another program's notification
    server->actionInvoked(notifies[1].assignedID, "default");
    server->actionInvoked(notifies[2].assignedID, "open");     // its button does what the click does
    // Signals arrive in order, so a wrongly accepted one from the first four would already be in
    // the list by now. It would push the expected requests out of their places or raise the count
    // above 2.
    ASSERT_TRUE(runEventsUntil([&] { return clicked.size() >= 2; }));
    ASSERT_EQ(clicked.size(), 2u);
    // The whole request is compared, so the handler must receive what was posted and not just its
    // identifier.
    EXPECT_EQ(clicked[0], withURL);
    EXPECT_EQ(clicked[1], withButton);
}

TEST_F(DesktopNotificationsTest, WithoutAServerPostingIsSilent) {
    // No server is started, so the capabilities are not used. The center itself is still connected
    // to a working bus.
    start({}, false);
    center->add(request("myActions:1", "https://github.com/x"));
    // Repeating the identifier covers the replacing path too, where no id was ever assigned by a
    // server.
    center->add(request("myActions:1"));
    EXPECT_TRUE(runEventsUntil([&] { return true; }));
    EXPECT_TRUE(clicked.empty());
}

}  // namespace
}  // namespace ovellin
