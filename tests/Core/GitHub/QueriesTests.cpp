/*
 * Pins the texts of the GraphQL documents that Queries hands out, then checks them against a
 * schema. The fixed documents are compared by byte length and fingerprint, while the delivery
 * document, built from a list of repository names, is compared with expected text assembled in the
 * test. The last test writes both kinds to a temporary directory and has a node script validate
 * them there. The helpers are count and fingerprint for text and run for the child process; the
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/Queries.h"
#include "Platform/Foundation/Files.h"
#include "tests/Foundation/TestSupport.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the child
// gets the same environment as the test.
extern char** environ;

namespace ovellin {
namespace queries_tests {

// The search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// 64-bit FNV-1a of the text's bytes: pins every document byte for byte, so an
// edit that keeps a document's size (or its validity) is still caught.
std::uint64_t fingerprint(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Reading the bytes as unsigned char matters: a signed char above 0x7f would be sign-extended
    // and would flip the upper bits of the hash in the XOR. The multiplication is meant to wrap
    // modulo 2^64.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Any intended edit to a document needs both its length and its fingerprint updated here. The
// length is the easier mismatch to read; the fingerprint catches edits that leave the length
// alone.
TEST(Queries, DocumentsAreTheFixedTexts) {
    struct Case {
        const char* name;
        const std::string& text;
        std::size_t bytes;
        std::uint64_t fingerprint;
    };
    const Case cases[] = {
        {"orgRepos", Queries::orgRepos(), 1290, 0x7026e242a0f4c701ull},
        {"pickedRepo", Queries::pickedRepo(), 1045, 0x1884e5fd53610868ull},
        {"repoList", Queries::repoList(), 324, 0xa340ad6e8769c52dull},
        {"orgMembers", Queries::orgMembers(), 165, 0x42460e09e38a2ebaull},
        {"access", Queries::access(), 221, 0x0ff8d301f66a5a56ull},
        {"viewerOrgs", Queries::viewerOrgs(), 100, 0xec48ae5eeab1bac8ull},
        {"searchPRs", Queries::searchPRs(), 934, 0x3688e8ed9b12bbfaull},
        {"myWork", Queries::myWork(), 1832, 0xe34f7498ef85c456ull},
        {"myWorkPage", Queries::myWorkPage(), 1475, 0xbfacd34cce49a328ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.size(), c.bytes);
        EXPECT_EQ(fingerprint(c.text), c.fingerprint);
        EXPECT_NE(c.text.back(), '\n');
        EXPECT_EQ(c.text.find("\n\n"), std::string::npos);  // no blank line anywhere
        EXPECT_EQ(c.text.find('\t'), std::string::npos);
    }
}

TEST(Queries, ComposedDocumentsPutEachFragmentOnItsOwnLine) {
    const std::string& search = Queries::searchPRs();
    // The match runs from the last field of the operation through its closing brace to the
    // fragment header, so it fails if the two parts are joined without a newline or with an extra
    // one.
    EXPECT_NE(search.find("\n  rateLimit { cost remaining resetAt }\n}\nfragment PR on PullRequest {\n"),
              std::string::npos);
    EXPECT_EQ(count(search, "fragment "), 1u);

    for (const std::string* text : {&Queries::myWork(), &Queries::myWorkPage()}) {
        // Equal counts with and without the leading newline show that no fragment starts in the
        // middle of a line.
        EXPECT_EQ(count(*text, "fragment "), 3u);
        EXPECT_EQ(count(*text, "\nfragment "), 3u);
        EXPECT_NE(text->find("\n}\nfragment PRChecks on PullRequest {\n"), std::string::npos);
        EXPECT_NE(text->find("\n}\nfragment PROpinions on PullRequest {\n"), std::string::npos);
        // These two documents end with a fragment's closing brace, which is why they are absent
        // from the cost check below.
        EXPECT_TRUE(text->ends_with("latestOpinionatedReviews(first: 20) { nodes { author { login } state "
                                    "submittedAt } }\n}"));
    }
    // Every operation but ViewerOrgs asks for its cost last.
    for (const std::string* text : {&Queries::orgRepos(), &Queries::pickedRepo(), &Queries::repoList(),
                                    &Queries::orgMembers(), &Queries::access()})
        EXPECT_TRUE(text->ends_with("\n  rateLimit { cost remaining resetAt }\n}"));
    EXPECT_EQ(Queries::viewerOrgs().find("rateLimit"), std::string::npos);
    // Built once: every read gives the same text object.
    EXPECT_EQ(&Queries::myWork(), &Queries::myWork());
}

TEST(QueriesDelivery, BlocksFollowTheNamesInOrder) {
    auto text = Queries::deliveryRepos({"api", "web"});
    ASSERT_TRUE(text);
    // The shared tail of a repository block: it starts with the quote that closes the name and
    // ends at the block's brace without a newline, so the newlines between blocks are spelled out
    // in the expected text.
    const std::string body =
        "\") {\n"
        "  name\n"
        "  deployments(first: 50, environments: $envs, orderBy: {field: CREATED_AT, direction: DESC}) {\n"
        "    nodes { createdAt environment commitOid latestStatus { state createdAt } statuses(first: 10) { nodes { "
        "state createdAt } } }\n"
        "  }\n"
        "  releases(first: 20, orderBy: {field: CREATED_AT, direction: DESC}) {\n"
        "    nodes { createdAt tagName isPrerelease isDraft }\n"
        "  }\n"
        "}";
    EXPECT_EQ(*text, "query Delivery($org: String!, $envs: [String!]) {\n"
                     "r0: repository(owner: $org, name: \"api" +
                         body +
                         "\n"
                         "r1: repository(owner: $org, name: \"web" +
                         body +
                         "\n"
                         "  rateLimit { cost remaining resetAt }\n"
                         "}");
    // The sum adds up the pieces: 50 for the header line, then per block 2 for the alias, 33 up to
    // the opening quote, 3 for the name and 369 for the body, 1 for the newline between the blocks
    // and 41 for the ending. That makes 50 + 814 + 42 = 906.
    EXPECT_EQ(text->size(), 50u + 2 * (2 + 33 + 3 + 369) + 1 + 41);
}

TEST(QueriesDelivery, AnEmptyListGivesNothingToSend) { EXPECT_FALSE(Queries::deliveryRepos({})); }

// Quotes, backslashes and control characters are dropped from a name rather than escaped, and what
// remains is kept in order.
TEST(QueriesDelivery, NamesCannotLeaveTheirString) {
    struct Case {
        std::string name;
        std::string written;
    };
    // A name made of nothing but quotes still gets a block, with an empty name. The zero byte is
    // appended as a separate string because a literal would end at it, and the two UTF-8 bytes of
    // the accented letter must survive.
    const Case cases[] = {
        {"api", "api"},
        {"we\"b", "web"},
        {"\"\"", ""},
        {"tools\\", "tools"},
        {"a\\\"b", "ab"},
        {std::string("x\ny\r\tz\x01\x7f") + std::string(1, '\0'), "xyz"},
        {"caf\xc3\xa9-site.v2_x", "caf\xc3\xa9-site.v2_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = Queries::deliveryRepos({c.name});
        ASSERT_TRUE(text);
        // The expected text includes the closing quote and the rest of the line, so a character
        // left over at either end of the name breaks the match.
        EXPECT_NE(text->find("r0: repository(owner: $org, name: \"" + c.written + "\") {\n"), std::string::npos);
    }
}

TEST(QueriesDelivery, AliasesCountPositionsAndKeepDuplicates) {
    std::vector<std::string> names;
    // Odd positions get "same" and even ones their own name, giving six duplicates; position 11 is
    // "same" and position 10 is "repo10".
    for (int i = 0; i < 12; ++i) names.push_back(i % 2 ? "same" : "repo" + std::to_string(i));
    auto text = Queries::deliveryRepos(names);
    ASSERT_TRUE(text);
    EXPECT_EQ(count(*text, ": repository("), 12u);
    EXPECT_EQ(count(*text, "name: \"same\")"), 6u);
    EXPECT_NE(text->find("\nr11: repository(owner: $org, name: \"same\")"), std::string::npos);
    EXPECT_NE(text->find("\nr10: repository(owner: $org, name: \"repo10\")"), std::string::npos);
    // Aliases follow the numeric position, not text order, in which r10 would come before r9.
    EXPECT_LT(text->find("r9: "), text->find("r10: "));
}

// Runs a program with a fixed argument list (no shell) and collects its
// standard output and error. Gives the exit status, or -1 when it could not
// be started.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn call
    // returns. The cast is needed because posix_spawnp takes pointers to non-const char.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in this order in the child. Opening the file as descriptor 1 has to
    // come before copying it to 2, or errors would go to the test's own standard output.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno, so that value is what
    // gets turned into text.
    if (spawned != 0) return {-1, std::string("cannot start ") + args[0] + ": " + std::strerror(spawned)};
    int status = 0;
    // A signal can interrupt the wait before the child ends; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and also gives -1. Output that cannot be read
    // becomes an empty text.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Files::readAll(outputFile).value_or("")};
}

// Every document the program can send must be valid against GitHub's
// published schema (our copy in tests/schema). Needs node and tests/schema/node_modules (npm install).
TEST(QueriesSchema, EveryDocumentValidatesAgainstGitHubsSchema) {
    const std::filesystem::path source = OVELLIN_SOURCE_DIR;
    const std::filesystem::path schema = source / "tests" / "schema" / "schema.graphql";
    const std::filesystem::path script = source / "tests" / "schema" / "validate.mjs";
    ASSERT_TRUE(std::filesystem::exists(schema)) << "GitHub's schema is missing: " << schema;
    ASSERT_TRUE(std::filesystem::exists(source / "tests" / "schema" / "node_modules" / "graphql"))
        << "graphql-js is not installed: run \"npm install\" in tests/schema";

    testing::TemporaryDirectory documents;
    // With an empty path the files below would land in the current directory.
    ASSERT_FALSE(documents.path().empty());
    // The delivery entries are dereferenced without a check, which relies on their name lists not
    // being empty. The odd names cover a quote, a backslash, a newline and a name that ends up
    // empty.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"OrgRepos", Queries::orgRepos()},
        {"PickedRepo", Queries::pickedRepo()},
        {"RepoList", Queries::repoList()},
        {"OrgMembers", Queries::orgMembers()},
        {"Access", Queries::access()},
        {"ViewerOrgs", Queries::viewerOrgs()},
        {"SearchPRs", Queries::searchPRs()},
        {"MyWork", Queries::myWork()},
        {"MyWorkPage", Queries::myWorkPage()},
        {"Delivery1", *Queries::deliveryRepos({"api"})},
        {"Delivery2", *Queries::deliveryRepos({"api", "web"})},
        {"DeliveryOddNames", *Queries::deliveryRepos({"we\"b", "tools\\", "a\nb", "\"\\"})},
    };
    for (const auto& [name, text] : texts) {
        // The stream is closed at the end of each pass, so the contents are flushed before node
        // starts. Binary mode keeps the bytes as they are.
        std::ofstream out(documents.path() / (name + ".graphql"), std::ios::binary);
        out << text;
    }

    auto [status, output] =
        run({"node", script.string(), schema.string(), documents.path().string()}, documents.path() / "output.txt");
    ASSERT_NE(status, -1) << "node is required for this test and could not be started: " << output;
    EXPECT_EQ(status, 0) << output;
    // A zero status alone would also fit a script that found nothing to do, so the reported number
    // must match the 12 texts written.
    EXPECT_NE(output.find("checked " + std::to_string(texts.size()) + " documents"), std::string::npos) << output;
}

}  // namespace queries_tests
}  // namespace ovellin
