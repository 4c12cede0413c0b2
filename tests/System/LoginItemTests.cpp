/*
 * Exercises the autostart entry that starts the program at login, using real files in a temporary
 * configuration folder. The fixture points XDG_CONFIG_HOME at that folder for each test and
 * restores the environment afterwards, so the user's own entries are not touched. Entries are
 * judged the way a desktop session reads them: launcherArguments undoes the escaping of an Exec
 * value, and hand-written entries check how the status is derived. Refused paths and failing file
 * operations are covered as well.
 */
#include "Platform/System/LoginItem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ovellin {
namespace {

namespace fs = std::filesystem;

// Reads an Exec value back as a desktop launcher does: first the escapes of
// every string value, then the quoting of the arguments, then "%%".
std::vector<std::string> launcherArguments(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // In this first pass \s, \n, \t and \r become the characters they name, and any other
            // escaped character stands for itself. A backslash inside a quoted argument is
            // therefore written as four: this pass leaves two and the quoting pass below leaves
            // one.
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    // The optional tells "no argument begun" from "an empty argument": a pair of quotes with
    // nothing between them still counts as an argument, while a run of spaces adds none.
    std::optional<std::string> current;
    bool quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current->push_back(unescaped[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                current->push_back(c);
            }
        } else if (c == ' ') {
            if (current) arguments.push_back(*current);
            current.reset();
        } else {
            if (!current) current.emplace();
            // A quote only switches the mode, so quoted and plain parts that touch form one
            // argument. Spaces lose their separating role until the closing quote.
            if (c == '"') quoted = true;
            else current->push_back(c);
        }
    }
    if (current) arguments.push_back(*current);
    for (std::string& argument : arguments) {
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // For a pair the first '%' is skipped and the second one is kept, so "100%%" becomes
            // "100%". A lone '%' stays as it is.
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
            plain += argument[i];
        }
        argument = plain;
    }
    return arguments;
}

// Returns the first line that starts with "Exec=", without those five characters and whatever its
// group. The result is empty when there is no such line or the file cannot be opened.
std::string execLineOf(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Exec=")) return line.substr(5);
    return {};
}

class LoginItemTests : public ::testing::Test {
protected:
    // Process id and test name make the folder unique, so tests running in parallel do not share
    // an entry.
    fs::path dir = fs::temp_directory_path() /
                   ("ovellin-login-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::optional<std::string> savedConfigHome;
    std::optional<std::string> savedHome;

    LoginItemTests() {
        // An earlier process with the same id may have left a folder behind, and a stale entry in
        // it would make the first status wrong.
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        // The old values have to be saved before XDG_CONFIG_HOME is replaced below. The optional
        // also remembers that a variable was not set at all.
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) savedConfigHome = v;
        if (const char* v = std::getenv("HOME")) savedHome = v;
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    ~LoginItemTests() override {
        // A variable that was unset must be unset again, since an empty value is not the same
        // thing. HOME is included because one test changes it.
        if (savedConfigHome) ::setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
        std::error_code ignored;
        // The overload with an error code does not throw, which matters in a destructor.
        fs::remove_all(dir, ignored);
    }
    fs::path entryFile() const { return dir / "config" / "autostart" / XdgAutostartLoginItem::defaultFileName; }
};

TEST_F(LoginItemTests, RegisteringWritesAnAutostartEntryThatUnregisteringRemoves) {
    XdgAutostartLoginItem item("/usr/bin/ovellin");
    EXPECT_EQ(item.file(), entryFile());
    // Constructing the item only works out the path. Nothing is written until registerItem is
    // called.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    std::ifstream in(entryFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str().starts_with("[Desktop Entry]\n"));
    // The line breaks on both sides make sure that the key stands on a line of its own.
    EXPECT_NE(text.str().find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(launcherArguments(execLineOf(entryFile())),
              (std::vector<std::string>{"/usr/bin/ovellin", "--launched-at-login"}));

    item.registerItem();  // again: still one entry, still enabled
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(entryFile()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem()) << "nothing to remove is no error";
}

TEST_F(LoginItemTests, TheEntryDirectoryFollowsTheEnvironment) {
    EXPECT_EQ(XdgAutostartLoginItem::autostartDirectory(), dir / "config" / "autostart");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored: not absolute
    ::setenv("HOME", (dir / "home").c_str(), 1);
    // The variables are read at each call, so the change takes effect at once. With the relative
    // value ignored, the folder falls back to .config below HOME.
    EXPECT_EQ(XdgAutostartLoginItem::autostartDirectory(), dir / "home" / ".config" / "autostart");
}

TEST_F(LoginItemTests, AnyExecutablePathComesBackAsOneArgument) {
    const char* paths[] = {
        "/opt/My Apps/ovellin",
        "/opt/100%/ovellin %u",
        "/opt/say \"hi\"/ovellin",
        "/opt/it's/ovellin",
        "/opt/$HOME/`id`/ovellin",
        "/opt/back\\slash/ovellin",
        "/opt/a;b&c|d>e<f*?#(g)~/ovellin",
        "/opt/café/ovellin",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        XdgAutostartLoginItem item(path);
        item.registerItem();
        const std::string exec = execLineOf(entryFile());
        // The path must survive both escaping layers and stay one argument. Comparing the parsed
        // result instead of the raw text leaves the item free to choose how it quotes.
        EXPECT_EQ(launcherArguments(exec), (std::vector<std::string>{path, "--launched-at-login"}));
        // A lone '%' would be a field code the launcher replaces.
        for (std::size_t i = 0; i < exec.size(); ++i) {
            if (exec[i] != '%') continue;
            ASSERT_LT(i + 1, exec.size());
            EXPECT_EQ(exec[i + 1], '%');
            // Skips the second half of the pair, which would otherwise be taken for the start of a
            // new one. For "%%u" the check sees one pair and then goes on with 'u'.
            ++i;
        }
    }
}

TEST_F(LoginItemTests, UnusableExecutablePathsAreRefusedWithoutWriting) {
    // The first three are not absolute paths, and the last two contain control characters.
    const char* paths[] = {"ovellin", "bin/ovellin", "", "/opt/new\nline/ovellin", "/opt/tab\t/ovellin"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        XdgAutostartLoginItem item(path);
        EXPECT_THROW(item.registerItem(), LoginItemError);
        // The refusal must come before the file is opened, or an empty or partial entry would be
        // left for the session to read.
        EXPECT_FALSE(fs::exists(entryFile()));
    }
}

TEST_F(LoginItemTests, StatusReadsTheEntryAsTheSessionWould) {
    struct Case {
        const char* name;
        const char* contents;
        LoginItemStatus status;
    };
    // Only Hidden=true inside the main group turns an entry off. Blanks around '=' do not matter,
    // while a comment or a key in another group has no effect.
    const Case cases[] = {
        {"plain entry", "[Desktop Entry]\nType=Application\nExec=ovellin\n", LoginItemStatus::enabled},
        {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", LoginItemStatus::notRegistered},
        {"hidden with blanks", "[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"hidden false", "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"hidden in another group", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n",
         LoginItemStatus::enabled},
        {"commented out", "[Desktop Entry]\n# Hidden=true\n", LoginItemStatus::enabled},
    };
    XdgAutostartLoginItem item("/usr/bin/ovellin");
    fs::create_directories(entryFile().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before status reads it. Truncating removes the text of the previous case.
        std::ofstream(entryFile(), std::ios::trunc) << c.contents;
        EXPECT_EQ(item.status(), c.status);
    }
}

TEST_F(LoginItemTests, FailuresToWriteOrRemoveCarryTheSystemsReason) {
    // The autostart folder is a file: nothing can be written into it.
    std::ofstream(dir / "config" / "autostart") << "not a folder";
    XdgAutostartLoginItem item("/usr/bin/ovellin");
    try {
        item.registerItem();
        FAIL() << "registering into a file succeeded";
    } catch (const LoginItemError& error) {
        EXPECT_NE(std::string(error.what()).find("could not be written"), std::string::npos) << error.what();
    }
    // A path below something that is not a folder cannot exist, and status reports that as not
    // registered instead of throwing.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    // The second half relies on folder permissions, so for root the test ends here, after the
    // checks above have already run.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    // The plain file has to go so that registering can create the real folder in its place.
    fs::remove(dir / "config" / "autostart");
    item.registerItem();
    ::chmod((dir / "config" / "autostart").c_str(), 0500);
    // Deleting a file needs write permission on its folder, which mode 0500 takes away while still
    // allowing the entry to be found and read. The mode is put back afterwards so that the fixture
    // can clean up.
    EXPECT_THROW(item.unregisterItem(), LoginItemError);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled) << "the entry is still there";
    ::chmod((dir / "config" / "autostart").c_str(), 0700);
}

}  // namespace
}  // namespace ovellin
