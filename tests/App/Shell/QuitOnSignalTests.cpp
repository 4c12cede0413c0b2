// The real program, on sample data in private folders of its own, is sent
// each quit signal once it listens for other copies: it ends through its
// ordinary shutdown (exit status 0, its socket removed), and what it saved is
// there for the next launch. No bus is reachable, so there is no keychain, no
// token and no sign-in.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "OvellinCore/Store/SharedStore.h"
#include "tests/App/FaultMatrixSupport.h"

namespace ovellin {
namespace {

namespace fs = std::filesystem;
using fault_matrix::Child;
using fault_matrix::ProgramHome;

TEST(QuitOnSignal, TheProgramShutsDownTheOrdinaryWayOnTermIntAndHup) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        ProgramHome home("quit-" + std::to_string(signal));
        Child program({OVELLIN_PROGRAM, "--sample-data"}, home.environment(home.noBus()), home.root / "output.txt");
        ASSERT_TRUE(program.started()) << std::strerror(errno);
        ASSERT_TRUE(fault_matrix::waitForSocket(home, program))
            << "the program never listened at " << home.socket() << "\n"
            << program.output();

        program.signal(signal);
        const std::optional<int> status = program.waitForExit();
        ASSERT_TRUE(status) << "the program did not end\n" << program.output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << fault_matrix::describe(status) << "\n"
                                                                     << program.output();

        // The socket goes with the program's ordinary end; a killed program leaves it behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.socket()))) << home.socket();
        // The socket comes before the launch, so the signal may well come
        // during it: the launch still ends, and what it saved (the
        // sample-data session) is there for the next one.
        EXPECT_TRUE(SharedStore(home.store()).isDemo());
    }
}

}  // namespace
}  // namespace ovellin
