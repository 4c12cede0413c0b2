// Process faults through real child processes: a helper doing the store's
// real writes and the real program refreshing against the fake GitHub are
// ended by SIGTERM or SIGKILL at moments drawn from a seeded sequence (a
// chosen write announced on a pipe, a chosen request answered by the fake, a
// chosen snapshot written); every file of the store is then the old or the
// new version, never torn, and the next start reads them and runs cleanly.
// Two copies started at once leave exactly one running, a copy started as
// the running one ends loses no link, and a copy started while another
// process writes snoozes and widget choices loses none.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "Ovellin/Services/CredentialDigest.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "tests/App/FakeAccount.h"
#include "tests/App/FaultMatrixSupport.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace fault_matrix_process_tests {

using namespace fault_matrix;
using nlohmann::json;

// MARK: - The store's writes, killed

// One round of the helper's writes; each file carries the round's number.
constexpr int writesPerRound = 6;
const Date snoozeNow = testing::date("2025-03-15T01:00:00Z");

void writeOne(const SharedStore& store, int round, int index) {
    const std::string tag = std::to_string(round);
    switch (index) {
    case 0: {
        OvellinSettings settings = store.settings();
        settings.org = "org-" + tag;
        store.save(settings);
        break;
    }
    case 1: {
        // Large enough that a write takes a while.
        std::vector<WatchItem> items;
        for (int i = 0; i < 150; ++i) items.push_back(testing::item("item-" + tag + "-" + std::to_string(i)));
        store.save(testing::snapshot(WatcherKind::myActions, std::move(items), "org-" + tag));
        break;
    }
    case 2: store.snooze("item-" + tag, 365.0 * 86400, snoozeNow); break;
    case 3: {
        const auto kinds = WatcherKinds::allCases();
        store.setWidgetChoice(kinds[static_cast<std::size_t>(round) % kinds.size()], "slot-" + tag);
        break;
    }
    case 4:
        if (!store.bumpWatchGeneration()) throw std::runtime_error("the generation was not written");
        break;
    case 5: store.saveCredentialDigest("digest-" + tag); break;
    default: break;
    }
}

std::optional<int> numberAfter(const std::string& text, const std::string& prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    try {
        return std::stoi(text.substr(prefix.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the store holds of each write, read as the next start reads it.
struct Observed {
    std::optional<int> settingsRound, snapshotRound, digestRound;
    std::set<int> snoozed, chosen;
    std::uint64_t generation = 0;

    static Observed read(const fs::path& root) {
        const SharedStore store(root);
        Observed seen;
        seen.settingsRound = numberAfter(store.settings().org, "org-");
        if (const auto snapshot = store.snapshot(WatcherKind::myActions))
            seen.snapshotRound = numberAfter(snapshot->org, "org-");
        seen.digestRound = numberAfter(store.credentialDigest().value_or(""), "digest-");
        for (const auto& [id, until] : store.snoozes(snoozeNow))
            if (const auto round = numberAfter(id, "item-")) seen.snoozed.insert(*round);
        for (const auto& [slot, kind] : store.widgetChoices())
            if (const auto round = numberAfter(slot, "slot-")) seen.chosen.insert(*round);
        seen.generation = store.watchGeneration();
        return seen;
    }
};

// Keeps what the store must hold, given which writes of a run completed.
struct Expected {
    std::optional<int> settingsRound = 0, snapshotRound = 0, digestRound = 0;
    std::set<int> snoozed, chosen;
    std::uint64_t generation = 0;

    // The helper ran rounds from `first` and last announced write `index`
    // of round `last` (nothing when it announced none). Each file holds
    // either what it held before that write or what the write made of it.
    void check(const Observed& seen, int first, std::optional<std::pair<int, int>> announced) {
        auto completed = [&](int index, int extra) {
            if (!announced) return 0;
            const auto [last, at] = *announced;
            return last - first + (index < at ? 1 : 0) + (index == at ? extra : 0);
        };
        auto rounds = [&](int n, std::optional<int> before) {
            return n == 0 ? before : std::optional<int>(first + n - 1);
        };
        auto upTo = [&](std::set<int> before, int n) {
            for (int round = first; round < first + n; ++round) before.insert(round);
            return before;
        };
        auto either = [&](auto made, auto value, int index) {
            return value == made(completed(index, 0)) || value == made(completed(index, 1));
        };
        EXPECT_TRUE(either([&](int n) { return rounds(n, settingsRound); }, seen.settingsRound, 0));
        EXPECT_TRUE(either([&](int n) { return rounds(n, snapshotRound); }, seen.snapshotRound, 1));
        EXPECT_TRUE(either([&](int n) { return upTo(snoozed, n); }, seen.snoozed, 2)) << "snoozes lost or torn";
        EXPECT_TRUE(either([&](int n) { return upTo(chosen, n); }, seen.chosen, 3)) << "choices lost or torn";
        EXPECT_TRUE(either([&](int n) { return generation + static_cast<std::uint64_t>(n); }, seen.generation, 4));
        EXPECT_TRUE(either([&](int n) { return rounds(n, digestRound); }, seen.digestRound, 5));
        settingsRound = seen.settingsRound;
        snapshotRound = seen.snapshotRound;
        digestRound = seen.digestRound;
        snoozed = seen.snoozed;
        chosen = seen.chosen;
        generation = seen.generation;
    }
};

// The helper: from round OVELLIN_FAULT_FIRST_ROUND on, announces each write
// on standard output ("write <round> <index>") before making it.
TEST(FaultMatrixHelper, WritesTheStoreInRounds) {
    if (!inHelper("FaultMatrixHelper.WritesTheStoreInRounds")) GTEST_SKIP() << "runs as a helper process";
    const SharedStore store(std::getenv("OVELLIN_FAULT_STORE"));
    const int first = std::stoi(std::getenv("OVELLIN_FAULT_FIRST_ROUND"));
    for (int round = first; round < first + 1000; ++round) {
        for (int index = 0; index < writesPerRound; ++index) {
            const std::string line = "write " + std::to_string(round) + " " + std::to_string(index) + "\n";
            ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            writeOne(store, round, index);
        }
    }
}

TEST(FaultMatrixProcess, StoreWritesEndedAtSeededMomentsLeaveTheOldOrTheNewFile) {
    ProgramHome home("writes");
    const fs::path root = home.store();
    {
        const SharedStore store(root);
        OvellinSettings settings;
        settings.org = "org-0";
        store.save(settings);
        store.save(testing::snapshot(WatcherKind::myActions, {}, "org-0"));
        store.clearSnoozes();
        store.write(JSON(0ULL), SharedStore::watchGenerationFile);
        store.saveCredentialDigest("digest-0");
    }
    Expected expected;
    std::mt19937 moments(32);  // the same moments on every run
    int first = 1;
    for (int run = 0; run < 20; ++run) {
        // The write to end on: a round of the three ahead, a write of it, a signal.
        const int round = first + static_cast<int>(moments() % 3);
        const int index = static_cast<int>(moments() % writesPerRound);
        const int signal = moments() % 2 ? SIGKILL : SIGTERM;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + ::strsignal(signal) + " at write " + std::to_string(round) +
                     " " + std::to_string(index));
        Child helper(helperArguments("FaultMatrixHelper.WritesTheStoreInRounds"),
                     home.environment(home.noBus(), {"OVELLIN_FAULT_CHILD=FaultMatrixHelper.WritesTheStoreInRounds",
                                                     "OVELLIN_FAULT_STORE=" + root.string(),
                                                     "OVELLIN_FAULT_FIRST_ROUND=" + std::to_string(first)}),
                     home.root / "helper.txt", Child::Output::pipe);
        ASSERT_TRUE(helper.started());
        const std::string target = "write " + std::to_string(round) + " " + std::to_string(index);
        std::optional<std::pair<int, int>> announced;
        bool signalled = false;
        while (const std::optional<std::string> line = helper.readLine()) {
            int r = 0, i = 0;
            if (std::sscanf(line->c_str(), "write %d %d", &r, &i) != 2) continue;
            announced = std::make_pair(r, i);
            if (!signalled && *line == target) {
                helper.signal(signal);
                signalled = true;
            }
        }
        const std::optional<int> status = helper.waitForExit();
        ASSERT_TRUE(signalled) << helper.output();
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << describe(status) << "\n"
                                                                                   << helper.output();

        EXPECT_EQ(storeProblems(root, true), std::vector<std::string>());
        expected.check(Observed::read(root), first, announced);
        first = announced ? announced->first + 1 : first;
    }

    // The next start of the program over this store runs, keeps every file
    // and clears what the ended writes left behind.
    Child program({OVELLIN_PROGRAM}, home.environment(home.noBus()), home.root / "program.txt");
    ASSERT_TRUE(waitForSocket(home, program)) << program.output();
    program.signal(SIGTERM);
    EXPECT_TRUE(program.exitedWith(0)) << describe(program.waitForExit()) << "\n" << program.output();
    EXPECT_EQ(storeProblems(root, false), std::vector<std::string>());
    expected.check(Observed::read(root), first, std::nullopt);
}

// MARK: - The program, ended while it refreshes

class FaultMatrixProgram : public testing::EngineTest {
protected:
    static constexpr const char* token = "ghp_faultmatrix";
    ProgramHome home{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::unique_ptr<KeyringBus> keyring;

    void SetUp() override {
        EngineTest::SetUp();
        testing::scriptAccount(github);
        keyring = std::make_unique<KeyringBus>(home.root / "keyring", true);
        ASSERT_TRUE(keyring->running()) << readText(home.root / "keyring" / "keyring-start.txt");
        Child saver(helperArguments("FaultMatrixHelper.SavesTheToken"),
                    home.environment(keyring->address(), {"OVELLIN_FAULT_CHILD=FaultMatrixHelper.SavesTheToken",
                                                          std::string("OVELLIN_FAULT_TOKEN=") + token}),
                    home.root / "saver.txt");
        ASSERT_TRUE(saver.exitedWith(0)) << saver.output();

        // A session of this token with "acme" chosen, as a sign-in leaves it.
        const SharedStore program(home.store());
        program.save(testing::settingsFor("acme"));
        program.setSignedIn(true);
        program.saveCredentialDigest(tokenDigest(token));
    }

    std::unique_ptr<Child> startProgram(const std::string& output) {
        return std::make_unique<Child>(std::vector<std::string>{OVELLIN_PROGRAM},
                                       home.environment(keyring->address(),
                                                        {"OVELLIN_GITHUB_API_URL=" + github.baseURL(),
                                                         "OVELLIN_GITHUB_WEB_URL=" + github.baseURL()}),
                                       home.root / output);
    }

    bool sessionKept() const {
        const SharedStore program(home.store());
        return program.settings().org == "acme" && program.credentialDigest() == tokenDigest(token);
    }
};

TEST(FaultMatrixHelper, SavesTheToken) {
    if (!inHelper("FaultMatrixHelper.SavesTheToken")) GTEST_SKIP() << "runs as a helper process";
    TokenKeychain::save(*secretServiceKeychain(), std::getenv("OVELLIN_FAULT_TOKEN"));
}

TEST_F(FaultMatrixProgram, EndedDuringRefreshesItStartsCleanAgain) {
    std::mt19937 moments(32);
    for (int run = 0; run < 12; ++run) {
        // After a chosen request was answered, or right after a chosen
        // snapshot was written, in the sign-in and the first refresh (the
        // next refreshes begin seconds later).
        const bool onRequest = moments() % 2;
        const int count = 1 + static_cast<int>(moments() % (onRequest ? 4 : 2));
        const int signal = moments() % 2 ? SIGKILL : SIGTERM;
        SCOPED_TRACE("run " + std::to_string(run) + ": " + ::strsignal(signal) + " after " + std::to_string(count) +
                     (onRequest ? " requests" : " snapshots"));
        // The earlier runs left nothing at the fake: every answer counted
        // from here is one to this run's program.
        const std::size_t answeredBefore = github.gauge().answered;
        FolderWatch snapshots(home.store() / "snapshots");
        SocketWatch socket(home);
        auto program = startProgram("program-" + std::to_string(run) + ".txt");
        ASSERT_TRUE(program->started());
        // Its requests and snapshots come once it listens.
        bool reached = socket.waitUntilMade(*program);
        if (reached && onRequest) {
            reached = github.waitForGauge(
                "", [&](const fakes::FakeGitHub::Gauge& gauge) { return gauge.answered >= answeredBefore + count; },
                guard);
        } else if (reached) {
            int written = 0;
            reached = snapshots.waitFor(
                [&](const std::string& name) { return name.ends_with(".json") && ++written >= count; }, *program);
        }
        program->signal(signal);
        const std::optional<int> status = program->waitForExit();
        // What the program sent before it ended is answered now, not in the next run.
        const bool drained = github.waitForClientsGone(guard);
        ASSERT_TRUE(reached) << program->output();
        EXPECT_TRUE(drained) << "the fake still handles requests of the ended program";
        if (signal == SIGTERM) EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        else EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        EXPECT_EQ(storeProblems(home.store(), true), std::vector<std::string>()) << describe(status);
        EXPECT_TRUE(sessionKept());
    }

    // The next start signs in with the kept session and refreshes; nothing
    // torn or left behind, and it ends the ordinary way.
    FolderWatch snapshots(home.store() / "snapshots");
    auto program = startProgram("program-last.txt");
    EXPECT_TRUE(snapshots.waitFor([](const std::string& name) { return name == "myActions.json"; }, *program))
        << program->output();
    program->signal(SIGTERM);
    EXPECT_TRUE(program->exitedWith(0)) << program->output();
    EXPECT_EQ(storeProblems(home.store(), false), std::vector<std::string>());
    EXPECT_TRUE(sessionKept());
    EXPECT_TRUE(SharedStore(home.store()).snapshot(WatcherKind::myActions));
}

// Quit while the "org" pass reads: its search waits for GitHub's answer when
// the quit signal comes, and the answer (and every page after it, at once)
// comes only once the program's main() is ending (its socket goes), so the
// load reads on while the program ends. The program stops its passes and
// joins their threads before main() returns: it ends the ordinary way, with
// nothing for the sanitizers to report, every time. Each run waits for a
// search of its own program and leaves no answer held for the next.
TEST_F(FaultMatrixProgram, QuitWhileAPassReadsEndsCleanly) {
    // Full pages, as many as each search reads, each long enough to keep the
    // load reading for a while.
    json nodes = testing::prNodes("api", 1, 50);
    for (json& node : nodes) node["body"] = std::string(20000, 'x');
    auto holding = std::make_shared<std::atomic<bool>>(true);
    github.graphQL("SearchPRs",
                   [pages = testing::searchPages({nodes}, true), holding](const fakes::FakeRequest& request) {
                       fakes::FakeResponse answer = pages(request);
                       if (*holding) answer.stalled();
                       return answer;
                   });
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        holding->store(true);
        FolderWatch removals(home.runtime(), IN_DELETE);
        SocketWatch made(home);
        auto program = startProgram("program-" + std::to_string(run) + ".txt");
        ASSERT_TRUE(program->started());
        const bool listening = made.waitUntilMade(*program);
        const bool searching = listening && github.waitForStalled(1, guard);
        program->signal(SIGTERM);
        const std::string socket = home.socket().filename().string();
        const bool ending = removals.waitFor([&](const std::string& name) { return name == socket; }, *program);
        // The release lets go of every answer chosen while it held, also one
        // whose hold has not begun yet.
        holding->store(false);
        github.releaseStalled();
        const std::optional<int> status = program->waitForExit();
        const bool drained = github.waitForClientsGone(guard);
        ASSERT_TRUE(listening) << describe(status) << "\n" << program->output();
        ASSERT_TRUE(searching) << program->output();
        EXPECT_TRUE(drained) << "the fake still handles requests of the ended program";
        EXPECT_EQ(github.stalledCount(), 0u) << "an answer stays held for the next run";
        EXPECT_TRUE(ending) << "the program ended before it removed its socket\n" << program->output();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status) << "\n"
                                                                               << program->output();
        EXPECT_EQ(program->output().find("Sanitizer"), std::string::npos) << program->output();
        EXPECT_EQ(storeProblems(home.store(), true), std::vector<std::string>());
        EXPECT_TRUE(sessionKept());
    }
}

// MARK: - Two copies

// A socket file nobody listens on, as a killed copy leaves it.
void leaveStaleSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// Of two copies started at once on one store, the one that ended first and
// the one that runs on; nothing (and a failure) where both still run.
std::optional<std::pair<Child*, Child*>> firstToEnd(Child& first, Child& second) {
    EXPECT_TRUE(first.started() && second.started());
    pollfd either[] = {{first.processFD(), POLLIN, 0}, {second.processFD(), POLLIN, 0}};
    if (::poll(either, 2, static_cast<int>(std::chrono::milliseconds(guard).count())) <= 0) {
        ADD_FAILURE() << "both copies run\n" << first.output() << second.output();
        return std::nullopt;
    }
    return either[0].revents ? std::pair{&first, &second} : std::pair{&second, &first};
}

TEST(FaultMatrixTwoCopies, StartedAtOnceExactlyOneRunsAndTheOtherHandsOver) {
    ProgramHome home("two-copies");
    std::mt19937 moments(32);
    for (int round = 0; round < 6; ++round) {
        // Half the rounds start over a socket a killed copy left behind.
        const bool stale = moments() % 2;
        SCOPED_TRACE("round " + std::to_string(round) + (stale ? ", over a stale socket" : ""));
        if (stale) leaveStaleSocket(home.socket());
        const auto environment = home.environment(home.noBus());
        Child first({OVELLIN_PROGRAM, "--sample-data", "ovellin://watcher?kind=delivery"}, environment,
                    home.root / "first.txt");
        Child second({OVELLIN_PROGRAM, "--sample-data", "ovellin://access"}, environment, home.root / "second.txt");
        // One of them hands over and exits 0; the other runs on.
        const auto copies = firstToEnd(first, second);
        ASSERT_TRUE(copies);
        Child& ended = *copies->first;
        Child& running = *copies->second;
        EXPECT_TRUE(ended.exitedWith(0)) << describe(ended.waitForExit()) << "\n" << ended.output();
        ASSERT_TRUE(waitForSocket(home, running)) << running.output();

        // A third copy reaches the one that runs, which runs on.
        Child third({OVELLIN_PROGRAM, "ovellin://watcher?kind=security"}, environment, home.root / "third.txt");
        EXPECT_TRUE(third.exitedWith(0)) << third.output();
        EXPECT_TRUE(running.running());

        running.signal(SIGTERM);
        EXPECT_TRUE(running.exitedWith(0)) << running.output();
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.socket())));
        EXPECT_EQ(storeProblems(home.store(), false), std::vector<std::string>());
        EXPECT_TRUE(SharedStore(home.store()).isDemo());
    }
}

// Blocks until the program listens and has let go of the lock that copies
// started together take turns with: held still from then on, it keeps no
// other copy from reaching its socket.
bool waitUntilListening(const ProgramHome& home, const Child& program) {
    if (!waitForSocket(home, program)) return false;
    const Files::AdvisoryLock turn(home.socket().string() + ".lock");
    return true;
}

// A browser that gives the test every address the program asks it to open,
// one a line, through a named pipe: the first `xdg-open` on the path.
class RecordingBrowser {
public:
    explicit RecordingBrowser(const ProgramHome& home) : folder_(home.root / "bin") {
        const fs::path pipe = home.root / "opened";
        fs::create_directories(folder_);
        ::mkfifo(pipe.c_str(), 0600);
        reader_ = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_ = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // no end of file between openings
        std::ofstream(folder_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << pipe.string() << "'\n";
        fs::permissions(folder_ / "xdg-open", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~RecordingBrowser() {
        ::close(reader_);
        ::close(writer_);
    }
    RecordingBrowser(const RecordingBrowser&) = delete;
    RecordingBrowser& operator=(const RecordingBrowser&) = delete;

    // `variables` with this browser's folder first on the path.
    std::vector<std::string> environment(std::vector<std::string> variables) const {
        std::string path = folder_.string();
        for (const std::string& variable : variables)
            if (variable.starts_with("PATH=")) path += ":" + variable.substr(5);
        std::erase_if(variables, [](const std::string& variable) { return variable.starts_with("PATH="); });
        variables.push_back("PATH=" + path);
        return variables;
    }

    // The next address opened; nothing when none came within the guard.
    std::optional<std::string> next() {
        for (;;) {
            if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            pollfd watched{reader_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) <= 0)
                return std::nullopt;
            char chunk[1024];
            const ssize_t n = ::read(reader_, chunk, sizeof chunk);
            if (n > 0) buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    fs::path folder_;
    int reader_ = -1;
    int writer_ = -1;
    std::string buffered_;
};

// The running copy is held still (SIGSTOP) with its quit signal waiting, and
// a second copy hands it a link: the link reaches the socket before the
// running copy goes on and ends. That copy stops listening as it ends, so
// the link is never taken there unanswered: the second copy either got the
// answer (and the running copy opened the link) or runs in its place once
// it let go of the store, and opens the link itself.
TEST(FaultMatrixTwoCopies, ACopyStartedAsTheRunningOneEndsLosesNoLink) {
    ProgramHome home("ending");
    RecordingBrowser browser(home);
    const auto environment = browser.environment(home.environment(home.noBus()));
    Child first({OVELLIN_PROGRAM, "--sample-data"}, environment, home.root / "first.txt");
    ASSERT_TRUE(waitUntilListening(home, first)) << first.output();

    first.signal(SIGSTOP);
    first.signal(SIGTERM);
    FolderWatch opened(home.store(), IN_OPEN);
    Child second({OVELLIN_PROGRAM, "--sample-data", "ovellin://open?url=https%3A%2F%2Fexample.org%2Fending"},
                 environment, home.root / "second.txt");
    // It opens the store's lock, finds it held, and hands its link over.
    EXPECT_TRUE(opened.waitFor([](const std::string& name) { return name == "running.lock"; }, second));
    first.signal(SIGCONT);
    EXPECT_TRUE(first.exitedWith(0)) << describe(first.waitForExit()) << "\n" << first.output();

    const bool secondRuns = waitForSocket(home, second);
    if (!secondRuns) {
        EXPECT_TRUE(second.exitedWith(0)) << describe(second.waitForExit()) << "\n" << second.output();
    }
    EXPECT_EQ(browser.next(), "https://example.org/ending") << "the link was lost\n"
                                                            << first.output() << second.output();
    if (secondRuns) {
        second.signal(SIGTERM);
        EXPECT_TRUE(second.exitedWith(0)) << second.output();
    }
    EXPECT_EQ(storeProblems(home.store(), false), std::vector<std::string>());
}

// A running copy that does not answer (held still) is not reached: the
// second copy says so and exits with status 1 instead of counting its
// links as handed over; the running copy goes on.
TEST(FaultMatrixTwoCopies, ARunningCopyThatDoesNotAnswerIsNotReached) {
    ProgramHome home("silent");
    const auto environment = home.environment(home.noBus());
    Child first({OVELLIN_PROGRAM, "--sample-data"}, environment, home.root / "first.txt");
    ASSERT_TRUE(waitUntilListening(home, first)) << first.output();
    first.signal(SIGSTOP);
    Child second({OVELLIN_PROGRAM, "ovellin://watcher?kind=delivery"}, environment, home.root / "second.txt");
    EXPECT_TRUE(second.exitedWith(1)) << describe(second.waitForExit()) << "\n" << second.output();
    EXPECT_NE(second.output().find("could not be reached"), std::string::npos) << second.output();
    first.signal(SIGCONT);
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_TRUE(first.exitedWith(0)) << first.output();
}

// Without $XDG_RUNTIME_DIR, where another user made the program's folder in
// the temporary folder first (open to everyone, or a link), no copy has a
// socket; the store's lock still lets exactly one run, and the others say
// they could not reach it.
TEST(FaultMatrixTwoCopies, WithoutAPrivateSocketFolderStillExactlyOneRuns) {
    const struct {
        const char* name;
        bool link;
    } squatted[] = {{"an open folder", false}, {"a link", true}};
    for (const auto& c : squatted) {
        SCOPED_TRACE(c.name);
        ProgramHome home(std::string("squatted-") + (c.link ? "link" : "open"));
        const fs::path folder = home.root / ("ovellin-" + std::to_string(::geteuid()));
        if (c.link) {
            fs::create_directory(home.root / "elsewhere");
            fs::create_directory_symlink(home.root / "elsewhere", folder);
        } else {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
        }
        std::vector<std::string> environment = home.environment(home.noBus());
        std::erase_if(environment, [](const std::string& v) { return v.starts_with("XDG_RUNTIME_DIR="); });

        Child first({OVELLIN_PROGRAM, "--sample-data", "ovellin://watcher?kind=delivery"}, environment,
                    home.root / "first.txt");
        Child second({OVELLIN_PROGRAM, "--sample-data", "ovellin://access"}, environment, home.root / "second.txt");
        const auto copies = firstToEnd(first, second);
        ASSERT_TRUE(copies);
        Child& ended = *copies->first;
        Child& running = *copies->second;
        EXPECT_TRUE(ended.exitedWith(1)) << describe(ended.waitForExit()) << "\n" << ended.output();
        EXPECT_NE(ended.output().find("could not be reached"), std::string::npos) << ended.output();

        // A later copy is refused the same way; the one that runs goes on.
        Child third({OVELLIN_PROGRAM, "ovellin://watcher?kind=security"}, environment, home.root / "third.txt");
        EXPECT_TRUE(third.exitedWith(1)) << third.output();
        EXPECT_TRUE(running.running()) << running.output();
        running.signal(SIGTERM);
        EXPECT_TRUE(running.exitedWith(0)) << running.output();
        EXPECT_EQ(storeProblems(home.store(), false), std::vector<std::string>());
        EXPECT_TRUE(c.link ? fs::is_empty(home.root / "elsewhere") : fs::is_empty(folder)) << "nothing in their folder";
    }
}

// The helper: snoozes an item and chooses a widget slot per round, going on
// until the program's first snapshot is there and 20 rounds after that.
TEST(FaultMatrixHelper, SnoozesAndChoosesWhileTheProgramStarts) {
    if (!inHelper("FaultMatrixHelper.SnoozesAndChoosesWhileTheProgramStarts"))
        GTEST_SKIP() << "runs as a helper process";
    const SharedStore store(std::getenv("OVELLIN_FAULT_STORE"));
    const fs::path refreshed = store.root() / SharedStore::snapshotFile(WatcherKind::myActions);
    int after = 0;
    for (int round = 1; after < 20; ++round) {
        if (round == 1) {
            const std::string line = "writing\n";
            ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        store.snooze("item-" + std::to_string(round), 365.0 * 86400, snoozeNow);
        store.setWidgetChoice(WatcherKind::myActions, "slot-" + std::to_string(round));
        if (fs::exists(refreshed)) ++after;
        if (round == 5000) FAIL() << "the program wrote no snapshot";
    }
    const std::string done = "rounds " + std::to_string(SharedStore(store.root()).snoozes(snoozeNow).size()) + "\n";
    ASSERT_EQ(::write(STDOUT_FILENO, done.data(), done.size()), static_cast<ssize_t>(done.size()));
}

TEST_F(FaultMatrixProgram, ACopyStartedWhileAnotherProcessWritesLosesNothing) {
    Child writer(helperArguments("FaultMatrixHelper.SnoozesAndChoosesWhileTheProgramStarts"),
                 home.environment(home.noBus(),
                                  {"OVELLIN_FAULT_CHILD=FaultMatrixHelper.SnoozesAndChoosesWhileTheProgramStarts",
                                   "OVELLIN_FAULT_STORE=" + home.store().string()}),
                 home.root / "writer.txt", Child::Output::pipe);
    std::optional<std::string> line;
    while ((line = writer.readLine()) && *line != "writing") {
    }
    ASSERT_TRUE(line) << writer.output();
    auto program = startProgram("program.txt");
    std::optional<int> rounds;
    while ((line = writer.readLine())) {
        if (const auto count = numberAfter(*line, "rounds ")) rounds = count;
    }
    EXPECT_TRUE(writer.exitedWith(0)) << writer.output();
    ASSERT_TRUE(rounds);
    EXPECT_TRUE(program->running()) << program->output();
    program->signal(SIGTERM);
    EXPECT_TRUE(program->exitedWith(0)) << program->output();

    // Every snooze and every choice of the other process is there, next to what the program wrote.
    const Observed seen = Observed::read(home.store());
    std::set<int> all;
    for (int round = 1; round <= *rounds; ++round) all.insert(round);
    EXPECT_EQ(seen.snoozed, all);
    EXPECT_EQ(seen.chosen, all);
    EXPECT_EQ(storeProblems(home.store(), false), std::vector<std::string>());
    EXPECT_TRUE(sessionKept());
    EXPECT_TRUE(SharedStore(home.store()).snapshot(WatcherKind::myActions));
}

}  // namespace fault_matrix_process_tests
}  // namespace ovellin
