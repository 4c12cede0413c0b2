// JSON::parse and JSON::serialized side by side with nlohmann/json, RapidJSON
// and simdjson, in one run, on two GitHub-shaped documents generated here
// from a fixed seed:
//   graphql  about 5 MB of a GraphQL answer (repositories with their recent
//            commits and branches), compact, members in query order;
//   rest     about 10 MB of a REST list (workflow runs with their actors,
//            commits and repositories), compact, members in GitHub's order.
//
// Goals: parse at least as fast as RapidJSON's full tree, write at least as
// fast as RapidJSON's writer, and a peak of at most twice the document in
// heap memory while parsing. After the benchmarks the program prints each
// peer's time over ours (above 1 means ours is faster) and each reader's
// peak heap over the document size. On a busy machine, run it with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true:
// the ratios then compare the fastest repetition of each.
//
// Parse times include dropping the tree, the cost a refresh pays per answer;
// simdjson reuses one parser, as it is meant to be used. Peaks count every
// block taken through operator new or RapidJSON's allocator during one
// parse (usable size plus the allocator's 8-byte header), above the
// starting point.
//
// `JSONBenchmark --rss` skips Google Benchmark and prints, for each reader,
// the growth of a fresh process's peak resident set (VmHWM, reset through
// /proc/self/clear_refs) over one parse, as a cross-check of the heap count.
#define RAPIDJSON_HAS_STDSTRING 1
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"

// MARK: - Allocation counting

namespace {

// True just while measure runs a parse, so outside a measurement the allocation hooks do no more
// than load this flag and return.
std::atomic<bool> counting{false};
// Counted from the reset in measure and not from program start. A block taken before the reset but
// freed during a measurement would still be subtracted, so a measured parse should release only
// what it took itself.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Adds a new block to the live total and raises the peak if that total is a new high. Null is
// ignored, so callers can pass the result of a failed allocation straight in.
void noteAllocation(void* pointer) {
    if (!counting.load(std::memory_order_relaxed) || pointer == nullptr) return;
    // Counts what the heap really set aside, not what was asked for: on 64-bit glibc a request for
    // 20 bytes has 24 usable ones and counts as 32. noteFree must use the same formula, or a block
    // would not cancel out when it is freed.
    const auto size = static_cast<long long>(malloc_usable_size(pointer) + 8);
    // fetch_add returns the total before the addition, so size is added again to get the total
    // that includes this block.
    const long long now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the stored value. The loop therefore ends either when
    // this total is in place or when another thread has stored one at least as high, and the peak
    // cannot move down.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Must run while the block is still allocated, because malloc_usable_size reads the size from the
// block itself.
void noteFree(void* pointer) {
    if (!counting.load(std::memory_order_relaxed) || pointer == nullptr) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(pointer) + 8), std::memory_order_relaxed);
}

// The common way in for the unaligned forms of operator new and for CountingAllocator. It reports
// failure as null, which the nothrow forms hand on and allocateOrThrow turns into an exception.
void* allocate(std::size_t size) noexcept {
    // malloc(0) may return null, which operator new would have to treat as a failure, so an empty
    // request takes one byte.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    noteAllocation(pointer);
    return pointer;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    void* pointer = nullptr;
    // posix_memalign rejects an alignment smaller than a pointer, so an alignment of 4 is raised
    // to 8 on a 64-bit system. It reports failure through its result and not through the pointer,
    // hence the test of the return value.
    if (posix_memalign(&pointer, std::max(sizeof(void*), static_cast<std::size_t>(alignment)), size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    noteAllocation(pointer);
    return pointer;
}

void* allocateOrThrow(std::size_t size) {
    void* pointer = allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

// Frees blocks from malloc, realloc and posix_memalign alike, which is why all the delete
// operators below can share it. The count comes first, since the size cannot be read once the
// block is gone.
void release(void* pointer) noexcept {
    noteFree(pointer);
    std::free(pointer);
}

// RapidJSON's allocator, counted the same way.
struct CountingAllocator {
    // Tells RapidJSON that blocks from this allocator have to be given back through Free. Without
    // those calls the live total would not fall again when a tree is dropped.
    static const bool kNeedFree = true;
    // Returns null for an empty request, unlike allocate, which would take and count a block of
    // one byte.
    void* Malloc(std::size_t size) { return size == 0 ? nullptr : allocate(size); }
    void* Realloc(void* pointer, std::size_t, std::size_t newSize) {
        if (newSize == 0) {
            // Shrinking to nothing is a plain free, and the null result leaves the caller with no
            // block to release later.
            release(pointer);
            return nullptr;
        }
        // The old size has to be taken off before realloc, which may move the block and leave the
        // old pointer invalid. The new block is then counted at its full size, so growing from
        // 1,000 to 3,000 usable bytes adds 2,000 to the live total.
        noteFree(pointer);
        void* moved = std::realloc(pointer, newSize);
        noteAllocation(moved);
        return moved;
    }
    static void Free(void* pointer) { release(pointer); }
};
using CountedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingAllocator>, CountingAllocator>;

}  // namespace

// These replace the global operators for the whole program, so the allocations that the libraries
// and the standard containers make through new are counted without any change to them. Forms that
// take memory and forms that release it must stay in step: a block that one side counts and the
// other does not would skew the live total.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Called for types aligned more strictly than plain new guarantees. The failure check is repeated
// here because allocateAligned, like allocate, answers with null.
void* operator new(std::size_t size, std::align_val_t alignment) {
    void* pointer = allocateAligned(size, alignment);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
// The size and alignment that some of the forms below receive are ignored, as the heap knows the
// size of its own blocks.
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }

namespace {

using ovellin::JSON;

// MARK: - Documents

// A small deterministic generator, so every run reads the same bytes.
class Random {
public:
    // A xorshift step: each shift mixes the state into itself, and the new state is also the
    // result. A state of zero would stay zero for good, so the seed must not be zero.
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1. n must be at least 1, since a remainder by zero is undefined.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // below(100) gives 0 to 99, so chance(85) is true for the 85 values 0 to 84, chance(0) is
    // never true and chance(100) always is.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Each entry has to start with a lowercase ASCII letter, because sentence capitalizes by
// arithmetic. It also has to be free of quotes and backslashes, which Writer copies without
// escaping.
const char* const words[] = {"fix",      "add",     "remove",  "update",  "flaky",   "test",     "parser",
                             "cache",    "retry",   "login",   "token",   "review",  "pipeline", "deploy",
                             "bump",     "lint",    "refactor", "handler", "timeout", "migration", "docs",
                             "endpoint", "branch",  "protect", "webhook", "queue",   "runner",   "metrics"};
// Letters and single spaces are all that login can turn into a user name, so other characters here
// would end up in logins, email addresses and URLs.
const char* const people[] = {"Dana Smith", "Lee Park", "Ana Souza", "Tom Berg", "Ines Roth",
                              "Kai Chen",   "Mia Lund", "Omar Aziz", "Eva Novak", "Raj Patel"};

std::string hex(Random& random, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) text += digits[random.below(16)];
    return text;
}

std::string sentence(Random& random, std::size_t minWords, std::size_t maxWords) {
    std::string text;
    // Both bounds are included: for 3 and 9 the draw is below(7), 0 to 6, which gives 3 to 9
    // words. minWords must not exceed maxWords, or the unsigned subtraction wraps around.
    const std::size_t count = minWords + random.below(maxWords - minWords + 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += words[random.below(std::size(words))];
    }
    // Moves the first letter from the lowercase to the uppercase range, so "fix cache" becomes
    // "Fix cache". This needs at least one word, so minWords must be 1 or more.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string timestamp(Random& random) {
    char text[32];
    // Days stop at 28 so that the date exists in every month, February included. The text is 20
    // characters long, which leaves room in the buffer for the terminator.
    std::snprintf(text, sizeof text, "2024-%02zu-%02zuT%02zu:%02zu:%02zuZ", 1 + random.below(12),
                  1 + random.below(28), random.below(24), random.below(60), random.below(60));
    return text;
}

std::string login(const std::string& name) {
    std::string text;
    for (char c : name) {
        // Setting bit 0x20 lowercases an ASCII letter and leaves a lowercase one as it is: "Dana
        // Smith" becomes "danasmith".
        if (c != ' ') text += static_cast<char>(c | 0x20);
    }
    return text;
}

// Writes compact JSON text with the members in the order given, as GitHub
// answers (so a reader that sorts keys has to sort every object).
class Writer {
public:
    // Without a key this starts the root or an array element, with a key a member of the enclosing
    // object. Every open and openArray needs its own close, as nothing is closed automatically.
    Writer& open(const char* key = nullptr) { return start(key, '{'); }
    Writer& openArray(const char* key = nullptr) { return start(key, '['); }
    // Ends the innermost open container, whichever kind it is, so a chain of closes reads from the
    // inside out. At least one container must be open, because the stack is read without a check.
    Writer& close() {
        out_ += closers_.back();
        closers_.pop_back();
        // The closed container is now itself an element of its parent, so whatever follows it
        // there needs a comma, even if the container was empty.
        first_ = false;
        return *this;
    }
    // Generated texts need no escapes, except the commit messages, which
    // carry a line break as GitHub's do.
    Writer& text(const char* key, const std::string& value) {
        name(key);
        out_ += '"';
        for (char c : value) {
            if (c == '\n') {
                out_ += "\\n";
            } else {
                out_ += c;
            }
        }
        out_ += '"';
        return *this;
    }
    Writer& number(const char* key, std::uint64_t value) {
        name(key);
        out_ += std::to_string(value);
        return *this;
    }
    Writer& flag(const char* key, bool value) {
        name(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    Writer& null(const char* key) {
        name(key);
        out_ += "null";
        return *this;
    }
    // Moves the text out, so this is the last call on a Writer. It does not check that everything
    // has been closed.
    std::string take() { return std::move(out_); }

private:
    Writer& start(const char* key, char opener) {
        // name must come before the reset of first_: it writes the comma that separates this
        // container from its previous sibling, and only then does a new, still empty level begin.
        name(key);
        out_ += opener;
        closers_.push_back(opener == '{' ? '}' : ']');
        first_ = true;
        return *this;
    }
    // Writes what belongs in front of any value: a comma unless it is the first at its level, then
    // the key if there is one. Array elements and the root pass null. Keys are copied as they are,
    // without escaping.
    void name(const char* key) {
        if (!first_) out_ += ',';
        first_ = false;
        if (key) {
            out_ += '"';
            out_ += key;
            out_ += "\":";
        }
    }

    std::string out_;
    // The closing characters still owed, innermost last. After open and openArray it holds "}]",
    // and close takes the bracket first.
    std::string closers_;
    // True while nothing has been written at the current level. One flag is enough for all levels,
    // because a level that is returned to already holds the container just closed.
    bool first_ = true;
};

// MARK: GraphQL answer

void author(Writer& w, Random& random) {
    // Name, email and login come from the same draw, so they agree: "Lee Park" gets the login
    // "leepark" and an address that starts with it.
    const std::string name = people[random.below(std::size(people))];
    w.open("author").text("name", name).text("email", login(name) + "@example.com");
    w.open("user").text("login", login(name)).close();
    w.close();
}

void commit(Writer& w, Random& random, const std::string& repoURL) {
    // Drawn once and reused for the short form and the URL, so the three agree as they would in a
    // real answer.
    const std::string oid = hex(random, 40);
    w.open()
        .text("oid", oid)
        .text("abbreviatedOid", oid.substr(0, 7))
        .text("messageHeadline", sentence(random, 3, 9))
        .text("committedDate", timestamp(random))
        .number("additions", random.below(400))
        .number("deletions", random.below(200))
        .number("changedFilesIfAvailable", 1 + random.below(30))
        .text("url", repoURL + "/commit/" + oid);
    author(w, random);
    w.open("associatedPullRequests").number("totalCount", random.below(2)).close();
    // One commit in ten is given a null rollup. Of the other nine, 80% succeed, so the mix tends
    // to 10% null, 72% SUCCESS and 18% FAILURE, and readers meet both a null and an object under
    // the same key.
    if (random.chance(10)) {
        w.null("statusCheckRollup");
    } else {
        w.open("statusCheckRollup").text("state", random.chance(80) ? "SUCCESS" : "FAILURE").close();
    }
    w.close();
}

void branch(Writer& w, Random& random) {
    w.open()
        .text("name", std::string(random.chance(50) ? "feature/" : "fix/") + words[random.below(std::size(words))] +
                          "-" + std::to_string(100 + random.below(900)))
        .open("target")
        .text("oid", hex(random, 40))
        .text("committedDate", timestamp(random));
    author(w, random);
    // The author went into the target, so the first close ends the target and the second the
    // branch.
    w.close().close();
}

void repository(Writer& w, Random& random, int index) {
    // The index at the end keeps names distinct although the words repeat: two repositories may
    // both draw "cache" but not the same number.
    const std::string name = std::string(words[random.below(std::size(words))]) + "-service-" + std::to_string(index);
    const std::string url = "https://github.com/acme/" + name;
    w.open()
        .text("name", name)
        .text("nameWithOwner", "acme/" + name)
        .flag("isPrivate", random.chance(70))
        .flag("isArchived", random.chance(5))
        .text("pushedAt", timestamp(random));
    if (random.chance(20)) {
        w.null("description");
    } else {
        w.text("description", sentence(random, 4, 14));
    }
    w.text("url", url).number("stargazerCount", random.below(500));
    w.open("primaryLanguage").text("name", random.chance(50) ? "Go" : "TypeScript").close();
    w.open("defaultBranchRef").text("name", "main").open("target").text("oid", hex(random, 40));
    // The total starts at 30, the number of commits written below it, so it is never smaller than
    // the list that it describes.
    w.open("history").number("totalCount", 30 + random.below(5000)).openArray("nodes");
    for (int i = 0; i < 30; ++i) commit(w, random, url);
    // Ends nodes, history, target and defaultBranchRef, in that order. The repository object stays
    // open for refs.
    w.close().close().close().close();
    w.open("refs").number("totalCount", 10).openArray("nodes");
    for (int i = 0; i < 10; ++i) branch(w, random);
    w.close().close();
    w.close();
}

std::string graphQLAnswer() {
    // Every document starts its own generator from the same seed, so a change to how this one is
    // built leaves the bytes of the REST list alone.
    Random random;
    // readsBack expects exactly this many repositories, so both numbers have to change together.
    const int count = 270;
    Writer w;
    w.open().open("data").open("organization").text("login", "acme");
    w.open("repositories").number("totalCount", count);
    w.open("pageInfo").flag("hasNextPage", false).text("endCursor", "Y3Vyc29yOnYyOpHOAAAA").close();
    w.openArray("nodes");
    for (int i = 0; i < count; ++i) repository(w, random, i);
    // Ends nodes, repositories, organization, data and the root. pageInfo was closed where it was
    // written.
    w.close().close().close().close().close();
    return w.take();
}

// MARK: REST list

void restUser(Writer& w, const char* key, const std::string& name, std::uint64_t id) {
    const std::string user = login(name);
    // The parts in braces that some of the URLs below end with are ordinary text inside a string,
    // so they need no escaping.
    const std::string api = "https://api.github.com/users/" + user;
    w.open(key)
        .text("login", user)
        .number("id", id)
        .text("node_id", "MDQ6VXNlcj" + std::to_string(id))
        .text("avatar_url", "https://avatars.githubusercontent.com/u/" + std::to_string(id) + "?v=4")
        .text("gravatar_id", "")
        .text("url", api)
        .text("html_url", "https://github.com/" + user)
        .text("followers_url", api + "/followers")
        .text("following_url", api + "/following{/other_user}")
        .text("gists_url", api + "/gists{/gist_id}")
        .text("starred_url", api + "/starred{/owner}{/repo}")
        .text("subscriptions_url", api + "/subscriptions")
        .text("organizations_url", api + "/orgs")
        .text("repos_url", api + "/repos")
        .text("events_url", api + "/events{/privacy}")
        .text("received_events_url", api + "/received_events")
        .text("type", "User")
        .flag("site_admin", false)
        .close();
}

// Draws from random for the node_id and the description, so two calls with the same name and id
// still advance the generator and differ in those two texts.
void restRepository(Writer& w, const char* key, const std::string& name, std::uint64_t id, Random& random) {
    const std::string full = "acme/" + name;
    const std::string api = "https://api.github.com/repos/" + full;
    w.open(key)
        .number("id", id)
        .text("node_id", "R_kgDO" + hex(random, 6))
        .text("name", name)
        .text("full_name", full)
        .flag("private", true);
    w.open("owner")
        .text("login", "acme")
        .number("id", 9919)
        .text("node_id", "MDEyOk9yZ2FuaXphdGlvbjk5MTk=")
        .text("avatar_url", "https://avatars.githubusercontent.com/u/9919?v=4")
        .text("url", "https://api.github.com/users/acme")
        .text("html_url", "https://github.com/acme")
        .text("type", "Organization")
        .flag("site_admin", false)
        .close();
    w.text("html_url", "https://github.com/" + full)
        .text("description", sentence(random, 4, 12))
        .flag("fork", false)
        .text("url", api);
    // Pairs of a member name and the ending that its URL adds to the repository's own. With api
    // ending in "/repos/acme/x", the first pair gives "forks_url" the value
    // ".../repos/acme/x/forks". The order here is the order in the document.
    const char* const templates[][2] = {
        {"forks_url", "/forks"},
        {"keys_url", "/keys{/key_id}"},
        {"collaborators_url", "/collaborators{/collaborator}"},
        {"teams_url", "/teams"},
        {"hooks_url", "/hooks"},
        {"issue_events_url", "/issues/events{/number}"},
        {"events_url", "/events"},
        {"assignees_url", "/assignees{/user}"},
        {"branches_url", "/branches{/branch}"},
        {"tags_url", "/tags"},
        {"blobs_url", "/git/blobs{/sha}"},
        {"git_tags_url", "/git/tags{/sha}"},
        {"git_refs_url", "/git/refs{/sha}"},
        {"trees_url", "/git/trees{/sha}"},
        {"statuses_url", "/statuses/{sha}"},
        {"languages_url", "/languages"},
        {"stargazers_url", "/stargazers"},
        {"contributors_url", "/contributors"},
        {"subscribers_url", "/subscribers"},
        {"subscription_url", "/subscription"},
        {"commits_url", "/commits{/sha}"},
        {"git_commits_url", "/git/commits{/sha}"},
        {"comments_url", "/comments{/number}"},
        {"issue_comment_url", "/issues/comments{/number}"},
        {"contents_url", "/contents/{+path}"},
        {"compare_url", "/compare/{base}...{head}"},
        {"merges_url", "/merges"},
        {"archive_url", "/{archive_format}{/ref}"},
        {"downloads_url", "/downloads"},
        {"issues_url", "/issues{/number}"},
        {"pulls_url", "/pulls{/number}"},
        {"milestones_url", "/milestones{/number}"},
        {"notifications_url", "/notifications{?since,all,participating}"},
        {"labels_url", "/labels{/name}"},
        {"releases_url", "/releases{/id}"},
        {"deployments_url", "/deployments"},
    };
    for (const auto& entry : templates) w.text(entry[0], api + entry[1]);
    w.close();
}

void workflowRun(Writer& w, Random& random, std::uint64_t id, const std::string& repo, std::uint64_t repoID) {
    const std::string sha = hex(random, 40);
    const std::string branchName = std::string(random.chance(50) ? "feature/" : "fix/") +
                                   words[random.below(std::size(words))] + "-" + std::to_string(random.below(900));
    const std::string api = "https://api.github.com/repos/acme/" + repo + "/actions/runs/" + std::to_string(id);
    const std::string person = people[random.below(std::size(people))];
    const std::uint64_t personID = 1000 + random.below(9000);
    // Decides status and conclusion together, so a run in progress has a null conclusion. The mix
    // tends to 68% success, 17% failure and 15% null.
    const bool done = random.chance(85);
    w.open()
        .number("id", id)
        .text("name", random.chance(50) ? "CI" : "Release")
        .text("node_id", "WFR_kwLO" + hex(random, 12))
        .text("head_branch", branchName)
        .text("head_sha", sha)
        .text("path", ".github/workflows/ci.yml")
        .text("display_title", sentence(random, 3, 10))
        .number("run_number", random.below(9000))
        .text("event", random.chance(70) ? "push" : "pull_request")
        .text("status", done ? "completed" : "in_progress");
    if (done) {
        w.text("conclusion", random.chance(80) ? "success" : "failure");
    } else {
        w.null("conclusion");
    }
    w.number("workflow_id", 60000000 + random.below(100))
        .number("check_suite_id", 20000000000ULL + random.next() % 1000000000)
        .text("check_suite_node_id", "CS_kwDO" + hex(random, 16))
        .text("url", api)
        .text("html_url", "https://github.com/acme/" + repo + "/actions/runs/" + std::to_string(id))
        .openArray("pull_requests")
        .close()
        .text("created_at", timestamp(random))
        .text("updated_at", timestamp(random));
    // actor and triggering_actor describe the same person with the same id, so each run holds this
    // block of strings twice.
    restUser(w, "actor", person, personID);
    w.number("run_attempt", 1 + random.below(2)).openArray("referenced_workflows").close();
    w.text("run_started_at", timestamp(random));
    restUser(w, "triggering_actor", person, personID);
    w.text("jobs_url", api + "/jobs")
        .text("logs_url", api + "/logs")
        .text("check_suite_url", "https://api.github.com/repos/acme/" + repo + "/check-suites/" + std::to_string(id / 3))
        .text("artifacts_url", api + "/artifacts")
        .text("cancel_url", api + "/cancel")
        .text("rerun_url", api + "/rerun")
        .null("previous_attempt_url")
        .text("workflow_url", "https://api.github.com/repos/acme/" + repo + "/actions/workflows/60000001");
    // Uses the same sha as head_sha above. The message joins two sentences with an empty line,
    // which reaches the document as two escaped line breaks and makes readers unescape a string.
    w.open("head_commit")
        .text("id", sha)
        .text("tree_id", hex(random, 40))
        .text("message", sentence(random, 3, 9) + "\n\n" + sentence(random, 6, 20))
        .text("timestamp", timestamp(random));
    w.open("author").text("name", person).text("email", login(person) + "@example.com").close();
    w.open("committer").text("name", "GitHub").text("email", "noreply@github.com").close();
    w.close();
    restRepository(w, "repository", repo, repoID, random);
    restRepository(w, "head_repository", repo, repoID, random);
    w.close();
}

std::string restList() {
    Random random;
    // Also the list length that readsBack expects, so the two must change together. The
    // total_count written below is larger, as in one page of a longer list, and is not checked.
    const int count = 950;
    Writer w;
    w.open().number("total_count", 48213).openArray("workflow_runs");
    for (int i = 0; i < count; ++i) {
        const std::size_t repoIndex = random.below(40);
        // There are 28 words for 40 repositories, so the index wraps for the word but stays whole
        // in the number: index 30 gives "remove-service-30", while index 2 gives
        // "remove-service-2".
        const std::string repo = std::string(words[repoIndex % std::size(words)]) + "-service-" + std::to_string(repoIndex);
        workflowRun(w, random, 9000000000ULL + static_cast<std::uint64_t>(i) * 7919, repo, 500000000 + repoIndex);
    }
    w.close().close();
    return w.take();
}

struct Document {
    const char* name;
    std::string text;
};

const std::vector<Document>& documents() {
    // Built on the first call and kept until the program ends. The registered benchmarks hold
    // references to these elements, so the list must not change or move.
    static const std::vector<Document> list = {{"graphql", graphQLAnswer()}, {"rest", restList()}};
    return list;
}

// MARK: - Readers and writers

// Each reader parses text into its tree; the peak-memory run needs one that
// counts RapidJSON's pool.
enum class Peer { ovellin, nlohmann, rapidjson, rapidjsonStrict, simdjson };
// The order of the columns in the printed tables. Code that loops over it also registers the
// benchmarks, so a new reader needs an entry here as well as a case in each switch.
const Peer peers[] = {Peer::ovellin, Peer::nlohmann, Peer::rapidjson, Peer::rapidjsonStrict, Peer::simdjson};

const char* peerName(Peer peer) {
    switch (peer) {
    case Peer::ovellin: return "ovellin";
    case Peer::nlohmann: return "nlohmann";
    case Peer::rapidjson: return "rapidjson";
    case Peer::rapidjsonStrict: return "rapidjson-strict";
    case Peer::simdjson: return "simdjson";
    }
    return "?";
}

// RapidJSON as it reads by default, and with the checks our reader makes
// (UTF-8 validation, exact doubles).
constexpr unsigned strictFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

// The parameter stands for either RapidJSON document type, the plain one for timing or
// CountedDocument for the memory run, and hides the struct Document inside this function.
template <class Document>
bool rapidParse(Document& document, const std::string& text, bool strict) {
    if (strict) {
        // The word template is needed because the type of document is not known until the function
        // is instantiated; without it the < would be read as a comparison.
        document.template Parse<strictFlags>(text.data(), text.size());
    } else {
        document.Parse(text.data(), text.size());
    }
    return !document.HasParseError();
}

// Parses once and checks the tree, so a broken reader fails loudly.
bool readsBack(Peer peer, const Document& document) {
    // The list lengths set in graphQLAnswer and restList. They are compared for our own reader,
    // while for the others it is enough that the parse succeeds.
    const std::size_t expected = std::string_view(document.name) == "graphql" ? 270 : 950;
    switch (peer) {
    case Peer::ovellin: {
        const JSON value = JSON::parse(document.text);
        // The REST list has no "data" member, and a null there selects workflow_runs; the GraphQL
        // answer has its list four levels down.
        const JSON& list = value["data"].isNull() ? value["workflow_runs"] : value["data"]["organization"]["repositories"]["nodes"];
        return list.array().size() == expected;
    }
    case Peer::nlohmann: return !nlohmann::json::parse(document.text).is_discarded();
    case Peer::rapidjson:
    case Peer::rapidjsonStrict: {
        rapidjson::Document tree;
        return rapidParse(tree, document.text, peer == Peer::rapidjsonStrict);
    }
    case Peer::simdjson: {
        simdjson::dom::parser parser;
        const simdjson::padded_string padded(document.text);
        return parser.parse(padded).error() == simdjson::SUCCESS;
    }
    }
    return false;
}

void parseBenchmark(benchmark::State& state, Peer peer, const Document& document) {
    // Runs before the timed loop, so the check adds nothing to the measured time. After
    // SkipWithError the function has to return without entering the loop.
    if (!readsBack(peer, document)) {
        state.SkipWithError("the document does not read back");
        return;
    }
    const std::string& text = document.text;
    switch (peer) {
    case Peer::ovellin:
        for (auto _ : state) benchmark::DoNotOptimize(JSON::parse(text));
        break;
    case Peer::nlohmann:
        for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
        break;
    case Peer::rapidjson:
    case Peer::rapidjsonStrict:
        for (auto _ : state) {
            // Declared inside the loop so that building and destroying the tree are both timed, as
            // they are for the temporaries of the two readers above.
            rapidjson::Document tree;
            benchmark::DoNotOptimize(rapidParse(tree, text, peer == Peer::rapidjsonStrict));
        }
        break;
    case Peer::simdjson: {
        simdjson::dom::parser parser;
        // The padded copy is made once outside the loop, so simdjson's time covers parsing but not
        // copying the input.
        const simdjson::padded_string padded(text);
        for (auto _ : state) benchmark::DoNotOptimize(parser.parse(padded).error());
        break;
    }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Writing the tree each reader built from the document, compact or with an
// indent of two spaces (simdjson only writes compact text).
void writeBenchmark(benchmark::State& state, Peer peer, const Document& document, bool pretty) {
    std::size_t written = 0;
    switch (peer) {
    case Peer::ovellin: {
        // Here and in the other cases the tree is built before the loop, so that only the writing
        // is timed.
        const JSON value = JSON::parse(document.text);
        for (auto _ : state) {
            const std::string text = value.serialized(pretty);
            written = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        break;
    }
    case Peer::nlohmann: {
        const nlohmann::json value = nlohmann::json::parse(document.text);
        for (auto _ : state) {
            const std::string text = pretty ? value.dump(2) : value.dump();
            written = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        break;
    }
    case Peer::rapidjson:
    case Peer::rapidjsonStrict: {
        rapidjson::Document tree;
        // Strictness affects how the text is read and not how the tree is written, so the default
        // parse serves both RapidJSON entries.
        rapidParse(tree, document.text, false);
        for (auto _ : state) {
            // A new buffer for every pass, so the time includes growing it, just as the other
            // writers build a new string each time.
            rapidjson::StringBuffer buffer;
            if (pretty) {
                rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
                writer.SetIndent(' ', 2);
                tree.Accept(writer);
            } else {
                rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                tree.Accept(writer);
            }
            written = buffer.GetSize();
            benchmark::DoNotOptimize(buffer.GetString());
        }
        break;
    }
    case Peer::simdjson: {
        simdjson::dom::parser parser;
        const simdjson::padded_string padded(document.text);
        // The element points into memory that the parser owns, so the parser has to outlive it and
        // must not parse again before the loop ends.
        const simdjson::dom::element root = parser.parse(padded).value();
        for (auto _ : state) {
            const std::string text = simdjson::to_string(root);
            written = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        break;
    }
    }
    // Throughput is based on the bytes written and not on the document, since indented output is
    // longer than the compact input. The size from the last pass stands for all of them, as each
    // writes the same tree.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
}

// MARK: - Peak memory

// The peak heap above the starting point while one parse runs and its tree
// is held, and what the tree holds afterwards.
struct Footprint {
    long long peak = 0;
    long long held = 0;
};

// Calls parse with a callback that parse must call while its tree is still alive; that moment
// gives held. The counters are global, so measurements must not overlap, and other threads should
// not allocate meanwhile.
template <class Parse>
Footprint measure(Parse&& parse) {
    // Both totals are reset while counting is still off, so nothing can slip in between the two
    // resets.
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    Footprint footprint;
    parse([&] { footprint.held = liveBytes.load(); });
    // Runs after parse has returned and dropped its tree, so those frees are still counted. The
    // peak is not affected by them, as it only rises.
    counting = false;
    footprint.peak = peakBytes.load();
    return footprint;
}

Footprint footprintOf(Peer peer, const std::string& text) {
    switch (peer) {
    case Peer::ovellin:
        // The document text was allocated before counting began, so it is not part of the result.
        // DoNotOptimize comes after holding to keep the tree in use until the live bytes have been
        // read.
        return measure([&](auto&& holding) {
            const JSON value = JSON::parse(text);
            holding();
            benchmark::DoNotOptimize(value);
        });
    case Peer::nlohmann:
        return measure([&](auto&& holding) {
            const nlohmann::json value = nlohmann::json::parse(text);
            holding();
            benchmark::DoNotOptimize(value);
        });
    case Peer::rapidjson:
    case Peer::rapidjsonStrict:
        return measure([&](auto&& holding) {
            // A plain rapidjson::Document would take its memory from malloc directly and bypass
            // the counted operators. This type sends both the tree's pool and the parser's stack
            // through CountingAllocator.
            CountedDocument tree;
            rapidParse(tree, text, peer == Peer::rapidjsonStrict);
            holding();
            benchmark::DoNotOptimize(tree);
        });
    case Peer::simdjson: {
        // simdjson needs its input padded: the copy is part of what it holds.
        return measure([&](auto&& holding) {
            simdjson::dom::parser parser;
            const simdjson::padded_string padded(text);
            auto root = parser.parse(padded);
            holding();
            benchmark::DoNotOptimize(root);
        });
    }
    }
    return {};
}

void peakMemory(benchmark::State& state, Peer peer, const Document& document) {
    Footprint footprint;
    // Registered with a single iteration, so this is one parse, and its footprint is what the
    // counters report.
    for (auto _ : state) footprint = footprintOf(peer, document.text);
    const auto size = static_cast<double>(document.text.size());
    state.counters["DocumentBytes"] = size;
    state.counters["PeakBytes"] = static_cast<double>(footprint.peak);
    // A 5 MB document with a peak of 10 MB gives 2.0, the upper limit of the memory goal.
    state.counters["PeakRatio"] = static_cast<double>(footprint.peak) / size;
    state.counters["HeldRatio"] = static_cast<double>(footprint.held) / size;
}

// MARK: - Ratios

// Prints the usual console report, keeps each run's time and counters, and
// prints the ratio tables at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the fastest one stands for the benchmark: on a
        // busy machine the others measure the neighbours as well.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The name must match the statistic that registerBenchmarks adds through
            // ComputeStatistics; other aggregates such as mean and median are passed over.
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.run_type != Run::RT_Iteration && !fastest) continue;
            // The function name is the registered name without suffixes the library adds, such as
            // the iteration count, so it equals what benchmarkName builds for find.
            Result& result = results_[run.run_name.function_name];
            // Once a minimum is stored, a single repetition can no longer replace it. PeakMemory
            // has no such statistic, so there a later repetition overwrites an earlier one.
            if (result.fromRepetitions && !fastest) continue;
            result.fromRepetitions = fastest;
            result.cpu = run.GetAdjustedCPUTime();
            for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
        }
    }

    void printRatios() const {
        std::printf("\nSpeed: each peer's CPU time over ours (above 1.00 means ours is faster)\n");
        std::printf("%-8s %-12s", "document", "operation");
        for (Peer peer : peers) {
            if (peer != Peer::ovellin) std::printf(" %16s", peerName(peer));
        }
        std::printf("\n");
        for (const Document& document : documents()) {
            for (const char* operation : {"Parse", "Write", "WritePretty"}) {
                const Result* ours = find(operation, document.name, Peer::ovellin);
                // Without a time of ours there is nothing to divide by, for example when a filter
                // left that benchmark out, so the whole row is dropped.
                if (ours == nullptr || ours->cpu <= 0) continue;
                std::printf("%-8s %-12s", document.name, operation);
                for (Peer peer : peers) {
                    if (peer == Peer::ovellin) continue;
                    const Result* theirs = find(operation, document.name, peer);
                    // Some pairs are not registered at all, such as rapidjson-strict for Write or
                    // simdjson for WritePretty, and show a dash.
                    if (theirs == nullptr) {
                        std::printf(" %16s", "-");
                    } else {
                        // With 30 ms for the peer and 20 ms for ours this prints 1.50x. Fifteen
                        // places and the x fill the 16 of the column heading.
                        std::printf(" %15.2fx", theirs->cpu / ours->cpu);
                    }
                }
                std::printf("\n");
            }
        }
        std::printf("\nMemory: peak heap while parsing, and what the tree holds, over the document size\n");
        std::printf("%-8s", "document");
        for (Peer peer : peers) std::printf(" %18s", peerName(peer));
        std::printf("\n");
        for (const Document& document : documents()) {
            std::printf("%-8s", document.name);
            for (Peer peer : peers) {
                const Result* result = find("PeakMemory", document.name, peer);
                if (result == nullptr) {
                    std::printf(" %18s", "-");
                    continue;
                }
                char cell[32];
                // Both counters are set together in peakMemory. at throws if one is absent, so
                // renaming a counter there has to be repeated here.
                std::snprintf(cell, sizeof cell, "%.2fx (holds %.2fx)", result->counters.at("PeakRatio"),
                              result->counters.at("HeldRatio"));
                std::printf(" %18s", cell);
            }
            std::printf("\n");
        }
    }

private:
    struct Result {
        // Whether the values are the minimum over repetitions and not those of a single run.
        bool fromRepetitions = false;
        double cpu = 0;
        std::map<std::string, double> counters;
    };

    const Result* find(const char* operation, const char* document, Peer peer) const {
        const auto found = results_.find(benchmarkName(operation, document, peer));
        return found == results_.end() ? nullptr : &found->second;
    }

    std::map<std::string, Result> results_;

public:
    // The one place where names are put together. Registration and lookup both use it, so results
    // are found again even if the format changes.
    static std::string benchmarkName(const char* operation, const char* document, Peer peer) {
        return std::string(operation) + "/" + document + "/" + peerName(peer);
    }
};

// Needs at least one value, as the minimum of an empty list would be read through the end
// iterator.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void registerBenchmarks() {
    for (const Document& document : documents()) {
        for (Peer peer : peers) {
            benchmark::RegisterBenchmark(RatioReporter::benchmarkName("Parse", document.name, peer).c_str(),
                                         [peer, &document](benchmark::State& state) { parseBenchmark(state, peer, document); })
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", fastest);
        }
        for (Peer peer : peers) {
            if (peer == Peer::rapidjsonStrict) continue;  // the same tree and writer as rapidjson
            benchmark::RegisterBenchmark(
                RatioReporter::benchmarkName("Write", document.name, peer).c_str(),
                [peer, &document](benchmark::State& state) { writeBenchmark(state, peer, document, false); })
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", fastest);
        }
        // simdjson is left out because it writes only compact text, and rapidjson-strict because
        // it would repeat rapidjson.
        for (Peer peer : {Peer::ovellin, Peer::nlohmann, Peer::rapidjson}) {
            benchmark::RegisterBenchmark(
                RatioReporter::benchmarkName("WritePretty", document.name, peer).c_str(),
                [peer, &document](benchmark::State& state) { writeBenchmark(state, peer, document, true); })
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", fastest);
        }
        for (Peer peer : peers) {
            benchmark::RegisterBenchmark(RatioReporter::benchmarkName("PeakMemory", document.name, peer).c_str(),
                                         [peer, &document](benchmark::State& state) { peakMemory(state, peer, document); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
}

// MARK: - Resident-set cross-check

long long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests only the start of the line. atoll skips the blanks before
        // the number and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    }
    return -1;
}

// The growth of the peak resident set over one parse, measured in a child
// process so that no reader inherits pages another one left behind.
long long residentGrowth(Peer peer, const std::string& text) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Gives free heap pages back to the system first. Otherwise the parse could reuse pages
        // that are already resident, and the growth would come out too small.
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current RSS
        // Read after the reset, so the peak starts from about this value, and the document text
        // inherited from the parent is already part of it.
        const long long before = statusKilobytes("VmRSS:");
        footprintOf(peer, text);
        const long long growth = statusKilobytes("VmHWM:") - before;
        if (::write(channel[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        // _exit skips the flushing of stdio buffers. The child has a copy of whatever the parent
        // has printed but not yet flushed, and a normal exit would print it a second time.
        _exit(0);
    }
    // The parent must close its own writing end, or the read below would wait forever if the child
    // ended without an answer.
    close(channel[1]);
    long long growth = -1;
    // A child that died early leaves an end of file and so a short read, which is reported as -1.
    if (::read(channel[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(channel[0]);
    // Collects the finished child, so that none is left as a zombie when the next reader is
    // measured.
    waitpid(child, nullptr, 0);
    return growth;
}

int residentSetCheck() {
    std::printf("Peak resident-set growth over one parse, over the document size\n");
    std::printf("%-8s %10s", "document", "KB");
    for (Peer peer : peers) std::printf(" %16s", peerName(peer));
    std::printf("\n");
    for (const Document& document : documents()) {
        // In units of 1024 bytes, like the figures from /proc, so the division below compares like
        // with like: a growth of 20,480 KB for a document of 10,240 KB prints 2.00x.
        const double documentKB = static_cast<double>(document.text.size()) / 1024;
        std::printf("%-8s %10.0f", document.name, documentKB);
        for (Peer peer : peers) {
            const long long growth = residentGrowth(peer, document.text);
            std::printf(" %15.2fx", static_cast<double>(growth) / documentKB);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Looked for before Google Benchmark sees the arguments, since it does not know this
        // option and would reject it below.
        if (std::string_view(argv[i]) == "--rss") return residentSetCheck();
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever is left is a mistake and ends the
    // program before the documents are generated.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerBenchmarks();
    RatioReporter reporter;
    // Passing the reporter makes it take the place of the default console output. It has to stay
    // alive until printRatios has read the results it collected.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
