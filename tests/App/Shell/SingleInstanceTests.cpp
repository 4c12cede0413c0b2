// Two copies on one store: the second hands its links to the first over the
// local socket and is told to exit; the name depends on the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Ovellin/Shell/SingleInstance.h"

namespace ovellin {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "AppTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // lives for the whole program
    return *QCoreApplication::instance();
}

QString uniqueName(const char* what) {
    return SingleInstance::serverName(std::filesystem::path("/tmp/ovellin-test") / std::to_string(::getpid()) / what);
}

// Runs the event loop until `count` links arrived (or a generous guard ends it).
void waitForLinks(const std::vector<std::string>& got, std::size_t count) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (got.size() >= count) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(SingleInstance, TheSecondCopyHandsItsLinksToTheFirst) {
    application();
    const QString name = uniqueName("handoff");
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));

    SingleInstance second(name);
    EXPECT_FALSE(second.claim({"ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme", "ovellin://access"}));
    waitForLinks(got, 2);
    EXPECT_EQ(got, (std::vector<std::string>{"ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme", "ovellin://access"}));
}

TEST(SingleInstance, LinksWithLineBreaksOrOverLongAreNotHandedOver) {
    application();
    const QString name = uniqueName("odd");
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));
    SingleInstance second(name);
    EXPECT_FALSE(second.claim({"a\nb", std::string(SingleInstance::maxLinkBytes + 1, 'x'), "ovellin://access"}));
    waitForLinks(got, 1);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://access"});
}

TEST(SingleInstance, OtherStoresRunSideBySideAndAClosedCopyFreesTheName) {
    application();
    EXPECT_NE(SingleInstance::serverName("/a/store"), SingleInstance::serverName("/b/store"));
    EXPECT_EQ(SingleInstance::serverName("/a/store"), SingleInstance::serverName("/a/./store"));
    const QString name = uniqueName("reuse");
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.claim({}));
    }
    SingleInstance next(name);
    EXPECT_TRUE(next.claim({}));
}

}  // namespace
}  // namespace ovellin
