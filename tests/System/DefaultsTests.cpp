/*
 * Checks a typed key-value store kept in a JSON file. A setter changes the value in memory and
 * writes the file at once, so most tests set values through one object and read them back through
 * a second one on the same path. Others cover unreadable files, permissions, a path that cannot be
 * written, a store without a file and the choice of the standard path. Temporary directories and
 * restored environment variables keep the tests apart.
 */
#include "Platform/System/Defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace {

using ::testing::ElementsAre;

// Sets (or unsets) an environment variable for the object's lifetime.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied into a string before the change, since setenv or unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        // An empty optional means the variable was not set, which is different from set to an
        // empty string, so it is removed again and not set to "".
        if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

TEST(DefaultsTests, EveryTypeSurvivesTheFileAndReadsOnlyAsItsOwnType) {
    testing::TemporaryDirectory dir;
    const auto file = dir / "ovellin" / "defaults.json";
    // A quarter is exact in binary, so the date can be compared for equality after its trip
    // through the file.
    const Date created = dateFromSeconds(1'740'821'400.25);  // with a fraction of a second
    {
        Defaults defaults(file);
        defaults.setBool("flag", true);
        // Too large for 32 bits, yet well within the 53 bits a double holds exactly, so it can
        // also be read as a double below.
        defaults.setInteger("count", -9'000'000'000'000);
        defaults.setDouble("created", 1'740'821'400.5);
        defaults.setString("build", "42 (beta) – ü");
        defaults.setStringList("orgs", {"acme", "", "beta"});
        defaults.setDate("seen", created);
        defaults.setDate("day", dateFromSeconds(1'740'821'400));
    }
    Defaults reread(file);
    EXPECT_EQ(reread.boolValue("flag"), true);
    EXPECT_EQ(reread.integer("count"), -9'000'000'000'000);
    EXPECT_EQ(reread.doubleValue("created"), 1'740'821'400.5);
    EXPECT_EQ(reread.string("build"), "42 (beta) – ü");
    EXPECT_THAT(*reread.stringList("orgs"), ElementsAre("acme", "", "beta"));
    EXPECT_EQ(reread.date("seen"), created);
    // Dates are stored as ISO 8601 text in UTC, so one can be read as a string too. The other way
    // round, "build" is a string that does not parse as a date and reads as nothing.
    EXPECT_EQ(reread.string("day"), "2025-03-01T09:30:00Z");

    // Asked as another type, a value reads as nothing (an integer is also a number).
    EXPECT_EQ(reread.integer("flag"), std::nullopt);
    EXPECT_EQ(reread.boolValue("count"), std::nullopt);
    EXPECT_EQ(reread.doubleValue("count"), -9'000'000'000'000.0);
    EXPECT_EQ(reread.integer("created"), std::nullopt);
    EXPECT_EQ(reread.date("build"), std::nullopt);
    EXPECT_EQ(reread.stringList("build"), std::nullopt);
    EXPECT_EQ(reread.string("missing"), std::nullopt);
    EXPECT_FALSE(reread.contains("missing"));
}

TEST(DefaultsTests, MissingOrBadFilesReadAsEmptyAndAreReplacedOnTheNextChange) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> files = {
        {"missing", std::nullopt},
        {"not JSON", "{\"flag\": tru"},
        {"an array", "[true]"},
        {"empty", ""},
    };
    for (const auto& [name, contents] : files) {
        SCOPED_TRACE(name);
        testing::TemporaryDirectory dir;
        const auto file = dir / "defaults.json";
        // Skipped for the missing case, whose path then has no file at all.
        if (contents) Files::replaceAtomically(file, *contents);
        Defaults defaults(file);
        EXPECT_FALSE(defaults.contains("flag"));
        // Stores false on purpose: the read below must tell a stored false from an absent key.
        defaults.setBool("flag", false);
        // A second object reads the file while the first is still alive, so the change must have
        // been written by the setter and not on destruction.
        EXPECT_EQ(Defaults(file).boolValue("flag"), false);
    }
}

TEST(DefaultsTests, TheFileIsPrivateAndRemovedKeysStayRemoved) {
    testing::TemporaryDirectory dir;
    // Neither directory level exists yet, so the first write has to create both.
    const auto file = dir / "config" / "ovellin" / "defaults.json";
    Defaults defaults(file);
    defaults.setString("installBuild", "7");
    defaults.setInteger("installCreated", 3);
    defaults.remove("installBuild");

    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    Defaults reread(file);
    EXPECT_FALSE(reread.contains("installBuild"));
    EXPECT_EQ(reread.integer("installCreated"), 3);
}

TEST(DefaultsTests, AFailedWriteKeepsTheValueForThisProcess) {
    testing::TemporaryDirectory dir;
    // A regular file in the directory's place makes each write fail, whatever rights the test runs
    // with.
    Files::replaceAtomically(dir / "blocker", "a file where a directory should be");
    Defaults defaults(dir / "blocker" / "defaults.json");
    defaults.setString("installBuild", "7");
    EXPECT_EQ(defaults.string("installBuild"), "7");
}

TEST(DefaultsTests, WithoutAFileValuesLiveInMemory) {
    Defaults defaults(std::nullopt);
    defaults.setDouble("ratio", 0.75);
    // Infinity has no JSON form, so the key stays absent even though this store has no file to
    // write.
    defaults.setDouble("broken", 1.0 / 0.0);
    EXPECT_EQ(defaults.doubleValue("ratio"), 0.75);
    EXPECT_FALSE(defaults.contains("broken"));
}

TEST(DefaultsTests, TheStandardPathFollowsXdgConfigHome) {
    // Fixes the fallback, so the expected paths do not depend on who runs the test.
    ScopedEnvironment home("HOME", "/home/someone");
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/custom/config", "/custom/config/ovellin/defaults.json"},
        {nullptr, "/home/someone/.config/ovellin/defaults.json"},
        {"", "/home/someone/.config/ovellin/defaults.json"},
        {"relative/config", "/home/someone/.config/ovellin/defaults.json"},
    };
    for (const auto& [xdg, expected] : cases) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        // Lives for one pass only, so each case starts from the original environment. Unset, empty
        // and relative values all lead to the path under HOME.
        ScopedEnvironment config("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(Defaults::standardPath(), expected);
    }
}

}  // namespace
}  // namespace ovellin
