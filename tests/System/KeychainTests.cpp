// The Secret Service keychain against real daemons: the keyring of the test
// command's private D-Bus session, and, in child processes of this program,
// a bus without any Secret Service and a keyring whose collection is locked.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/System/Keychain.h"
#include "tests/Foundation/TestSupport.h"
#include "tests/System/PrivateBus.h"

namespace ovellin {
namespace {

bool haveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// A query no other test uses, so tests in parallel processes never meet.
KeychainQuery uniqueQuery(const std::string& name) {
    return {"app.ovellin.tests", name + "-" + std::to_string(::getpid())};
}

struct Inspected {
    std::size_t count = 0;
    std::vector<std::string> labels;
};

// What the Secret Service itself holds for the query, read without our code.
Inspected inspect(const KeychainQuery& query) {
    Inspected result;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service) return result;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    for (GList* node = items; node; node = node->next) {
        ++result.count;
        gchar* label = secret_item_get_label(static_cast<SecretItem*>(node->data));
        result.labels.emplace_back(label ? label : "");
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return result;
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSessionBus()) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
    }
    void TearDown() override {
        if (haveSessionBus()) keychain->remove(query);
    }
    std::shared_ptr<Keychain> keychain = secretServiceKeychain();
    KeychainQuery query = uniqueQuery(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SecretServiceKeychainTest, AddReadUpdateAndRemoveOneItem) {
    EXPECT_EQ(keychain->copyData(query).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->update(query, "Label", "x"), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain->add(query, "First label", "first"), KeychainStatus::success);
    EXPECT_EQ(keychain->add(query, "Other", "second"), KeychainStatus::duplicateItem);
    auto read = keychain->copyData(query);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "first");

    ASSERT_EQ(keychain->update(query, "New label", "second"), KeychainStatus::success);
    EXPECT_EQ(keychain->copyData(query).data, "second");
    const Inspected held = inspect(query);
    EXPECT_EQ(held.count, 1u);
    EXPECT_EQ(held.labels, std::vector<std::string>{"New label"});

    EXPECT_EQ(keychain->remove(query), KeychainStatus::success);
    EXPECT_EQ(keychain->remove(query), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->copyData(query).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(inspect(query).count, 0u);
}

TEST_F(SecretServiceKeychainTest, KeepsTheBytesExactly) {
    const std::vector<std::string> values = {
        std::string(),                          // empty data is an item, not a missing one
        std::string("a\0b\xff\xfe", 5),         // embedded NUL and bytes that are not UTF-8
        std::string(" padded token \n"),
        std::string(4096, 'g'),
    };
    ASSERT_EQ(keychain->add(query, "L", "seed"), KeychainStatus::success);
    for (const auto& value : values) {
        SCOPED_TRACE(value.size());
        ASSERT_EQ(keychain->update(query, "L", value), KeychainStatus::success);
        const auto read = keychain->copyData(query);
        EXPECT_EQ(read.status, KeychainStatus::success);
        EXPECT_EQ(read.data, value);
    }
}

TEST_F(SecretServiceKeychainTest, ItemsOfOtherAccountsAreLeftAlone) {
    KeychainQuery other = query;
    other.account += "-other";
    ASSERT_EQ(keychain->add(query, "L", "mine"), KeychainStatus::success);
    ASSERT_EQ(keychain->add(other, "L", "theirs"), KeychainStatus::success);
    EXPECT_EQ(keychain->remove(query), KeychainStatus::success);
    EXPECT_EQ(keychain->copyData(other).data, "theirs");
    EXPECT_EQ(keychain->remove(other), KeychainStatus::success);
}

// MARK: - Child processes on buses of their own

std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Runs this test program on a bus of its own with only `filter` selected and
// OVELLIN_KEYCHAIN_CHILD set, optionally with a keyring on that bus.
ChildResult runChild(const std::string& filter, bool withKeyring) {
    testing::TemporaryDirectory scratch;
    const auto config = scratch / "bus.conf";
    testing::writeBareBusConfig(config, scratch.path());
    const auto outputFile = scratch / "output.txt";

    std::vector<std::string> args = {"dbus-run-session", "--config-file=" + config.string(), "--"};
    if (withKeyring) {
        args.push_back("bash");
        args.push_back(std::string(OVELLIN_SOURCE_DIR) + "/scripts/with-keyring.sh");
    }
    args.push_back(selfExecutable());
    args.push_back("--gtest_filter=" + filter);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("OVELLIN_KEYCHAIN_CHILD=", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("GTEST_", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("OVELLIN_KEYCHAIN_CHILD=1");

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ChildResult result;
    const int spawned = posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.output = "could not start dbus-run-session";
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

bool inChild() {
    const char* marker = std::getenv("OVELLIN_KEYCHAIN_CHILD");
    return marker && std::string(marker) == "1";
}

TEST(SecretServiceKeychainOnOtherBuses, WithoutASecretServiceEveryCallIsNotAvailable) {
    const auto child = runChild("SecretServiceKeychainChild.NoSecretService", false);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(SecretServiceKeychainOnOtherBuses, ALockedCollectionIsNeitherATokenNorAMissingOne) {
    const auto child = runChild("SecretServiceKeychainChild.LockedCollection", true);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The bodies below run only inside the children started above.

TEST(SecretServiceKeychainChild, NoSecretService) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    auto keychain = secretServiceKeychain();
    const KeychainQuery query{"app.ovellin.tests", "absent"};
    EXPECT_EQ(keychain->copyData(query).status, KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->update(query, "L", "x"), KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->add(query, "L", "x"), KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->remove(query), KeychainStatus::notAvailable);
}

TEST(SecretServiceKeychainChild, LockedCollection) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    auto keychain = secretServiceKeychain();
    const KeychainQuery query{"app.ovellin.tests", "locked"};
    ASSERT_EQ(keychain->add(query, "L", "secret"), KeychainStatus::success);

    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, nullptr), 0);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    // Nobody can answer the unlock prompt on this bus.
    const auto locked = {KeychainStatus::interactionNotAllowed, KeychainStatus::userCanceled};
    const auto read = keychain->copyData(query);
    EXPECT_TRUE(std::count(locked.begin(), locked.end(), read.status)) << read.status;
    EXPECT_TRUE(read.data.empty());
    const auto updated = keychain->update(query, "L", "other");
    EXPECT_TRUE(std::count(locked.begin(), locked.end(), updated)) << updated;
}

}  // namespace
}  // namespace ovellin
