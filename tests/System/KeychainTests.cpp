// The Secret Service keychain against real daemons: the keyring of the test
// command's private D-Bus session, and, in child processes of this program,
// a bus without any Secret Service and a keyring whose collection is locked
// (where a monitor of the bus counts the unlock prompts asked for).
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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

// An address that is set but empty counts as no bus, so such a run is skipped like one where the
// variable is missing.
bool haveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// A query no other test uses, so tests in parallel processes never meet.
KeychainQuery uniqueQuery(const std::string& name) {
    // The process id keeps parallel processes apart and the name keeps tests within one process
    // apart. In process 4321 the name KeepsTheBytesExactly gives the account
    // "KeepsTheBytesExactly-4321".
    return {"app.ovellin.tests", name + "-" + std::to_string(::getpid())};
}

// The default value is also what inspect returns when no service can be reached, so a count of 0
// alone does not prove that an item is gone.
struct Inspected {
    std::size_t count = 0;
    std::vector<std::string> labels;
};

// What the Secret Service itself holds for the query, read without our code.
Inspected inspect(const KeychainQuery& query) {
    Inspected result;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service) return result;
    // The table has no destroy functions, so it only borrows the literals and the query's strings.
    // The query must outlive the search, and the casts merely drop const to fit the untyped
    // parameters.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    // SECRET_SEARCH_ALL asks for every match. Without it the search stops at the first one, and a
    // duplicate item would still be counted as 1.
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    for (GList* node = items; node; node = node->next) {
        ++result.count;
        // The label is a copy owned by the caller, hence the g_free, and it may be null, from
        // which a std::string must not be built.
        gchar* label = secret_item_get_label(static_cast<SecretItem*>(node->data));
        result.labels.emplace_back(label ? label : "");
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return result;
}

// Each test works on one item of its own in the real keyring of the session. Without a session bus
// the tests are skipped rather than failed.
class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSessionBus()) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
    }
    void TearDown() override {
        // TearDown runs even after SetUp has skipped the test, so the bus has to be checked again.
        // Removing an item the test already removed just yields itemNotFound, which is ignored
        // here.
        if (haveSessionBus()) keychain->remove(query, KeychainPrompt::never);
    }
    std::shared_ptr<Keychain> keychain = secretServiceKeychain();
    // GoogleTest sets the current test before it constructs the fixture, so its name can already
    // be used in a member initializer.
    KeychainQuery query = uniqueQuery(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SecretServiceKeychainTest, AddReadUpdateAndRemoveOneItem) {
    EXPECT_EQ(keychain->copyData(query, KeychainPrompt::never).status, KeychainStatus::itemNotFound);
    // An update never creates the item. The add below could not succeed if this call had stored
    // something.
    EXPECT_EQ(keychain->update(query, "Label", "x", KeychainPrompt::never), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain->add(query, "First label", "first", KeychainPrompt::never), KeychainStatus::success);
    // The refused add must also leave the stored data alone, which is why the read that follows
    // expects "first" and not "second".
    EXPECT_EQ(keychain->add(query, "Other", "second", KeychainPrompt::never), KeychainStatus::duplicateItem);
    auto read = keychain->copyData(query, KeychainPrompt::never);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "first");

    ASSERT_EQ(keychain->update(query, "New label", "second", KeychainPrompt::never), KeychainStatus::success);
    EXPECT_EQ(keychain->copyData(query, KeychainPrompt::never).data, "second");
    // Reading through libsecret directly shows what the keychain's own answers could hide: an
    // update that stored a second item beside the first would give a count of 2, and one that kept
    // the old label would show here too.
    const Inspected held = inspect(query);
    EXPECT_EQ(held.count, 1u);
    EXPECT_EQ(held.labels, std::vector<std::string>{"New label"});

    EXPECT_EQ(keychain->remove(query, KeychainPrompt::never), KeychainStatus::success);
    EXPECT_EQ(keychain->remove(query, KeychainPrompt::never), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->copyData(query, KeychainPrompt::never).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(inspect(query).count, 0u);
}

// One item is overwritten with each value in turn, so a shorter value following a longer one, such
// as the empty one after "seed", also shows that nothing of the old data remains.
TEST_F(SecretServiceKeychainTest, KeepsTheBytesExactly) {
    // The explicit length 5 covers 'a', the NUL, 'b' and the two high bytes. Without it the string
    // would end before the NUL and the case would test just "a".
    const std::vector<std::string> values = {
        std::string(),                          // empty data is an item, not a missing one
        std::string("a\0b\xff\xfe", 5),         // embedded NUL and bytes that are not UTF-8
        std::string(" padded token \n"),
        std::string(4096, 'g'),
    };
    ASSERT_EQ(keychain->add(query, "L", "seed", KeychainPrompt::never), KeychainStatus::success);
    for (const auto& value : values) {
        // The sizes 0, 5, 15 and 4096 all differ, so the size is enough to tell which value
        // failed, and no raw bytes end up in the log.
        SCOPED_TRACE(value.size());
        ASSERT_EQ(keychain->update(query, "L", value, KeychainPrompt::never), KeychainStatus::success);
        const auto read = keychain->copyData(query, KeychainPrompt::never);
        EXPECT_EQ(read.status, KeychainStatus::success);
        EXPECT_EQ(read.data, value);
    }
}

TEST_F(SecretServiceKeychainTest, ItemsOfOtherAccountsAreLeftAlone) {
    // Both queries share the service and one account is a prefix of the other, so a removal that
    // matched by service alone, or by the start of the account, would take both items.
    KeychainQuery other = query;
    other.account += "-other";
    ASSERT_EQ(keychain->add(query, "L", "mine", KeychainPrompt::never), KeychainStatus::success);
    ASSERT_EQ(keychain->add(other, "L", "theirs", KeychainPrompt::never), KeychainStatus::success);
    EXPECT_EQ(keychain->remove(query, KeychainPrompt::never), KeychainStatus::success);
    EXPECT_EQ(keychain->copyData(other, KeychainPrompt::never).data, "theirs");
    // TearDown only knows the fixture's own query, so the second item has to be removed here or it
    // would stay in the keyring.
    EXPECT_EQ(keychain->remove(other, KeychainPrompt::never), KeychainStatus::success);
}

// MARK: - Child processes on buses of their own

std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// An exitCode of -1 means that the child never started or was ended by a signal. The output holds
// what it wrote to stdout and stderr, for the failure messages of the calling test.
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

    // dbus-run-session starts a bus, runs the command after "--" on it and ends the bus with that
    // command. With a keyring the command is "bash scripts/with-keyring.sh program
    // --gtest_filter=...", so the script receives this program and its filter as arguments.
    std::vector<std::string> args = {"dbus-run-session", "--config-file=" + config.string(), "--"};
    if (withKeyring) {
        args.push_back("bash");
        args.push_back(std::string(OVELLIN_SOURCE_DIR) + "/scripts/with-keyring.sh");
    }
    args.push_back(selfExecutable());
    args.push_back("--gtest_filter=" + filter);

    // The child must not inherit the parent's bus or a display on which a prompt could be shown
    // and answered. GoogleTest's own variables are dropped as well, since sharding settings, for
    // example, could deselect the single test the child is meant to run.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 only matches at the start, so each comparison is a prefix test.
        // The '=' makes a name match in full, whereas "GTEST_" without it covers every variable of
        // that family.
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("OVELLIN_KEYCHAIN_CHILD=", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("GTEST_", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    // Any inherited marker was filtered out above, so the child sees exactly one entry with this
    // name.
    env.push_back("OVELLIN_KEYCHAIN_CHILD=1");

    // The pointers lead into the strings of args and env, so neither vector may change between
    // here and the spawn. Both arrays must end in a null pointer because no length is passed.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added. Stdout must be redirected before stderr is
    // duplicated from it, otherwise stderr would still go to the parent's stdout.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // With an empty stdin nothing in the child can wait for input from a terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ChildResult result;
    // posix_spawnp returns the error number instead of setting errno. When it is not 0 there is no
    // child, so the function must return before waitpid.
    const int spawned = posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.output = "could not start dbus-run-session";
        return result;
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

// True only in processes started by runChild. The child tests use it to skip themselves in an
// ordinary run, where they would meet the wrong kind of bus.
bool inChild() {
    const char* marker = std::getenv("OVELLIN_KEYCHAIN_CHILD");
    return marker && std::string(marker) == "1";
}

TEST(SecretServiceKeychainOnOtherBuses, WithoutASecretServiceEveryCallIsNotAvailable) {
    const auto child = runChild("SecretServiceKeychainChild.NoSecretService", false);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    // The exit code alone is not enough: a skipped test, or a filter that matches nothing, also
    // ends with 0. The summary line proves that one test really ran and passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(SecretServiceKeychainOnOtherBuses, ALockedCollectionIsNeitherATokenNorAMissingOne) {
    // The child locks every collection of its Secret Service, so it needs a keyring that no other
    // test is using.
    const auto child = runChild("SecretServiceKeychainChild.LockedCollection", true);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The bodies below run only inside the children started above.

TEST(SecretServiceKeychainChild, NoSecretService) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    auto keychain = secretServiceKeychain();
    const KeychainQuery query{"app.ovellin.tests", "absent"};
    // A missing service has to be told apart from a missing item: itemNotFound here would claim
    // that the keyring was searched.
    EXPECT_EQ(keychain->copyData(query, KeychainPrompt::never).status, KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->update(query, "L", "x", KeychainPrompt::never), KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->add(query, "L", "x", KeychainPrompt::never), KeychainStatus::notAvailable);
    EXPECT_EQ(keychain->remove(query, KeychainPrompt::never), KeychainStatus::notAvailable);
}

// Counts the unlock prompts the keyring is asked to show: every prompt is a
// Prompt call on a prompt object of the Secret Service, which a monitor of
// the bus sees.
class PromptCounter {
public:
    // The monitor needs a private connection, because a connection that has become a monitor may
    // no longer send messages. Turning the shared session connection into one would break the
    // other D-Bus calls of this process, including the markers sent by count.
    PromptCounter() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        GError* error = nullptr;
        monitor_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!monitor_) {
            ADD_FAILURE() << (error ? error->message : "no monitor connection");
            if (error) g_error_free(error);
            return;
        }
        // The filter is installed before BecomeMonitor so that no call is missed in between. It is
        // given this object's address, and GDBus runs it on a worker thread.
        g_dbus_connection_add_filter(monitor_, &PromptCounter::filter, this, nullptr);
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        // The rule matches by interface and not by member, so it lets through the Prompt calls to
        // be counted as well as the Dismiss calls that count sends as markers.
        g_variant_builder_add(&rules, "s", "type='method_call',interface='org.freedesktop.Secret.Prompt'");
        GVariant* reply = g_dbus_connection_call_sync(monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                      g_variant_new("(asu)", &rules, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply) g_variant_unref(reply);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~PromptCounter() {
        if (monitor_) g_object_unref(monitor_);
    }

    // The prompts seen so far: a marker sent now comes through the bus after
    // every earlier call, so the count is complete once the marker is seen.
    int count() {
        // Markers are numbered from 1, and the call waits until at least that many have been seen.
        // The second call to count, for instance, sends marker2 and waits for markersSeen_ to
        // reach 2.
        const int marker = ++markers_;
        const std::string path = "/app/ovellin/tests/marker" + std::to_string(marker);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // No prompt object exists at the marker's path, and the member is Dismiss, so a marker
        // neither touches a real prompt nor raises prompts_. The flag set below says that no
        // answer is wanted.
        GDBusMessage* message = g_dbus_message_new_method_call("org.freedesktop.secrets", path.c_str(),
                                                               "org.freedesktop.Secret.Prompt", "Dismiss");
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(message);
        g_object_unref(bus);
        std::unique_lock lock(mutex_);
        // Waiting releases the mutex so that the filter can take it. The predicate also covers a
        // marker that arrived before the wait began, and after 20 seconds the test fails instead
        // of hanging.
        if (!seen_.wait_for(lock, std::chrono::seconds(20), [&] { return markersSeen_ >= marker; }))
            ADD_FAILURE() << "the monitor did not see its marker";
        return prompts_;
    }

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<PromptCounter*>(data);
        // Everything but incoming calls passes through unchanged. That matters for the reply to
        // BecomeMonitor, for which the constructor is waiting on this same connection.
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            // Both getters return null when the header field is absent, and a std::string must not
            // be built from null.
            const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
            const std::string path = g_dbus_message_get_path(message) ? g_dbus_message_get_path(message) : "";
            std::lock_guard lock(self->mutex_);
            if (member == "Prompt") ++self->prompts_;
            if (path.rfind("/app/ovellin/tests/marker", 0) == 0) {
                ++self->markersSeen_;
                self->seen_.notify_all();
            }
            // A monitor must never answer what it sees.
            g_object_unref(message);
            // The filter owns the message it is given, hence the unref, and returning null tells
            // GDBus that it was consumed. If it were passed on, GDBus would answer the call with
            // an error.
            return nullptr;
        }
        return message;
    }

    GDBusConnection* monitor_ = nullptr;
    std::mutex mutex_;
    std::condition_variable seen_;
    // mutex_ guards prompts_ and markersSeen_, which the filter changes on the worker thread.
    // markers_ is used by count alone and needs no lock as long as a single thread calls it.
    int prompts_ = 0;
    int markersSeen_ = 0;
    int markers_ = 0;
};

TEST(SecretServiceKeychainChild, LockedCollection) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    auto keychain = secretServiceKeychain();
    const KeychainQuery query{"app.ovellin.tests", "locked"};
    const KeychainQuery absent{"app.ovellin.tests", "absent"};
    // The item has to be stored before the collections are locked, because adding to a locked one
    // is itself refused, as checked further down.
    ASSERT_EQ(keychain->add(query, "L", "secret", KeychainPrompt::never), KeychainStatus::success);

    // The collections must be requested explicitly, as secret_service_get_collections returns null
    // when they were not loaded.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    // The call returns how many objects were locked, so 0 would mean that the rest of the test
    // runs against an open keyring.
    ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, nullptr), 0);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    // The monitor starts only after the locking, so its count covers just the keychain calls
    // below.
    PromptCounter prompts;

    // Without a prompt a locked item is told apart from a missing one at
    // once, and nothing is asked of the user.
    const auto quiet = keychain->copyData(query, KeychainPrompt::never);
    EXPECT_EQ(quiet.status, KeychainStatus::interactionNotAllowed);
    EXPECT_TRUE(quiet.data.empty());
    EXPECT_EQ(keychain->copyData(absent, KeychainPrompt::never).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->update(query, "L", "other", KeychainPrompt::never), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain->remove(query, KeychainPrompt::never), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain->remove(absent, KeychainPrompt::never), KeychainStatus::itemNotFound);
    // Even a new item needs an open collection, so adding is refused here although reading and
    // removing the same absent item report itemNotFound.
    EXPECT_EQ(keychain->add(absent, "L", "x", KeychainPrompt::never), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(prompts.count(), 0);

    // With a prompt allowed each call asks once; nobody can answer on this bus.
    const auto locked = {KeychainStatus::interactionNotAllowed, KeychainStatus::userCanceled};
    const auto read = keychain->copyData(query, KeychainPrompt::allowed);
    // Either status is accepted, since both say that the item is still locked. What must not come
    // back is success or itemNotFound.
    EXPECT_TRUE(std::count(locked.begin(), locked.end(), read.status)) << read.status;
    EXPECT_TRUE(read.data.empty());
    EXPECT_EQ(prompts.count(), 1);
    const auto updated = keychain->update(query, "L", "other", KeychainPrompt::allowed);
    EXPECT_TRUE(std::count(locked.begin(), locked.end(), updated)) << updated;
    // The count adds up over the whole test, so each of the three calls that need an unlock raises
    // it by exactly one: 1, 2, 3.
    EXPECT_EQ(prompts.count(), 2);
    const auto added = keychain->add(absent, "L", "x", KeychainPrompt::allowed);
    EXPECT_TRUE(std::count(locked.begin(), locked.end(), added)) << added;
    EXPECT_EQ(prompts.count(), 3);
    // Nothing to unlock for a missing item.
    EXPECT_EQ(keychain->copyData(absent, KeychainPrompt::allowed).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(prompts.count(), 3);
}

}  // namespace
}  // namespace ovellin
