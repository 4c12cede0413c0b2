// Runs a fuzz target without libFuzzer (g++ has none): replays every file of
// the given corpus directories, then a bounded run of inputs mutated from
// them with a fixed seed, so every run tries the same inputs and a failure
// repeats. Used by the ordinary build (ctest label "fuzz"); a clang build
// links the same targets with libFuzzer instead (scripts/fuzz.sh).
//
//   <target> [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] CORPUS...
//
// When an input fails (a check, a sanitizer report, an escaping exception),
// it is written to "fuzz-failure-<target>" in the working directory before
// the process ends, ready to be replayed or added to the corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

// Calls one target function with whole corpus files and then with mutants, all in this process.
// main fills a pool from the corpus, then DriverMutator turns a pool entry or a recent mutant into
// the next input and driverRun hands it to the target. driverRun keeps the input's address in a
// global during the call, and the signal, terminate and sanitizer hooks write out whatever that
// global points to. So the failure path and the hooks must be set before the first driverRun. Two
// generators derive from the one seed: main's picks the base, the mutator's shapes the change.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target without an initializer still links; the address is then null and main tests it
// before the call.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// The sanitizer runtime defines this; in a build without one the weak address is null and main
// skips it.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, kept for the failure file.
const Bytes* driverCurrentInput = nullptr;
// Empty until main derives it from argv[0]; while it is empty nothing is saved.
std::string driverFailurePath;

// Shared by the three failure hooks. Does nothing between inputs, when no input is set; if the
// file cannot be opened, no message is printed.
void driverSaveCurrentInput() {
    if (!driverCurrentInput || driverFailurePath.empty()) return;
    if (FILE* file = std::fopen(driverFailurePath.c_str(), "wb")) {
        std::fwrite(driverCurrentInput->data(), 1, driverCurrentInput->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "The failing input is in %s (%zu bytes).\n", driverFailurePath.c_str(),
                     driverCurrentInput->size());
    }
    // One failure can pass through two hooks: an escaped exception saves in driverOnTerminate,
    // whose abort then raises SIGABRT into driverOnSignal. Clearing the pointer makes that second
    // save a no-op.
    driverCurrentInput = nullptr;
}

void driverOnSignal(int signal) {
    driverSaveCurrentInput();
    // The default action must be back before the raise, or the signal would come to this handler
    // again. Raising the same signal lets the parent process see the real cause of death.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void driverOnTerminate() {
    // Null when terminate was called with no exception in flight; then only the input is saved.
    // Rethrowing is how the exception's type and message are recovered.
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "An exception escaped the target: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "An exception of an unknown type escaped the target.\n");
        }
    }
    driverSaveCurrentInput();
    std::abort();
}

// splitmix64: the same sequence on every platform and standard library.
class DriverRandom {
public:
    explicit DriverRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state only moves by a fixed odd step modulo 2^64, so any seed works, 0 included. The
        // shifts and multiplications below mix a copy and never feed back into the state; unsigned
        // overflow wraps by definition.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 ..< bound (bound > 0).
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // Uses up one draw, so adding or removing a call shifts all later numbers of that generator.
    bool oneIn(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// Stream buffer iterators copy raw bytes and skip no whitespace. A path that cannot be opened
// gives an empty input, not an error.
Bytes driverReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libFuzzer's dictionary format: one "token" a line (a name= before it is
// allowed), with \\, \" and \xNN escapes; '#' starts a comment line.
std::vector<Bytes> driverReadDictionary(const std::filesystem::path& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('"');
        // The last quote closes the token, so quotes inside need no special search. In kw="a\"b"
        // open is 3 and close is 8, and the token is the three bytes a"b.
        const std::size_t close = line.rfind('"');
        // A line with a single quote finds it from both ends, so close equals open and the line is
        // skipped.
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            // A backslash directly before the closing quote has nothing to escape and is kept as a
            // plain byte.
            if (line[i] == '\\' && i + 1 < close) {
                const char escaped = line[++i];
                // Here i is at the x and both digits must lie before the closing quote. In "\x41"
                // close is 5 and i is 2, so 4 < 5 holds, "41" becomes 65 and i moves on to 4. With
                // fewer than two characters left, the x itself is stored.
                if (escaped == 'x' && i + 2 < close) {
                    token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    token.push_back(static_cast<std::uint8_t>(escaped));
                }
            } else {
                token.push_back(static_cast<std::uint8_t>(line[i]));
            }
        }
        // "" gives an empty token, whose insertion would change nothing.
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

// Numbers at the edges of what readers convert.
const char* const driverInterestingNumbers[] = {"0",
                                                "-0",
                                                "1",
                                                "-1",
                                                "255",
                                                "256",
                                                "65535",
                                                "2147483647",
                                                "-2147483648",
                                                "4294967296",
                                                "9007199254740993",
                                                "9223372036854775807",
                                                "-9223372036854775808",
                                                "9223372036854775808",
                                                "18446744073709551615",
                                                "18446744073709551616",
                                                "1e308",
                                                "1e309",
                                                "-1e309",
                                                "5e-324",
                                                "1e-400",
                                                "0.1",
                                                "1.5",
                                                "NaN",
                                                "Infinity",
                                                "1E+2",
                                                "00",
                                                "-",
                                                "1.",
                                                ".5",
                                                "99999999999999999999999999"};

// Owns its generator, so a mutant depends on the seed, the dictionary, the length cap and all
// earlier calls. One more draw anywhere in here changes every later mutant for the same seed.
class DriverMutator {
public:
    DriverMutator(std::uint64_t seed, std::vector<Bytes> dictionary, std::size_t maxLength)
        : random_(seed), dictionary_(std::move(dictionary)), maxLength_(maxLength) {}

    // Works on a copy; base and pool stay as they are. One to four steps are stacked on it.
    Bytes mutate(const Bytes& base, const std::vector<Bytes>& pool) {
        Bytes data = base;
        const std::size_t steps = 1 + random_.below(4);
        for (std::size_t i = 0; i < steps; ++i) step(data, pool);
        // The cap comes after the steps, so data may exceed it in between, and a base longer than
        // the cap is cut here too. Corpus files are replayed uncut.
        if (data.size() > maxLength_) data.resize(maxLength_);
        return data;
    }

private:
    void insert(Bytes& data, const Bytes& piece) {
        // The + 1 allows appending at the end and keeps the bound above zero for empty data.
        const std::size_t at = random_.below(data.size() + 1);
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
    }
    Bytes text(const char* value) { return Bytes(value, value + std::strlen(value)); }

    void step(Bytes& data, const std::vector<Bytes>& pool) {
        // Ten equal chances: a dictionary token has two of them, the number one. Steps that need
        // existing bytes, or a dictionary, do nothing without them, so a mutant can equal its
        // base.
        switch (random_.below(10)) {
        case 0:  // flip one bit
            if (!data.empty()) data[random_.below(data.size())] ^= static_cast<std::uint8_t>(1u << random_.below(8));
            break;
        case 1:  // set one byte
            if (!data.empty()) data[random_.below(data.size())] = static_cast<std::uint8_t>(random_.next());
            break;
        case 2:  // insert bytes
            // One to four copies of a single random byte, not different bytes.
            insert(data, Bytes(1 + random_.below(4), static_cast<std::uint8_t>(random_.next())));
            break;
        case 3:  // delete a run
            if (!data.empty()) {
                const std::size_t at = random_.below(data.size());
                // at is below the size, so at least one byte remains and the bound is never zero.
                // With 10 bytes and at 8, min(2, 16) is 2, count is 1 or 2, and the run ends at 10
                // at the latest.
                const std::size_t count = 1 + random_.below(std::min<std::size_t>(data.size() - at, 16));
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 4:  // repeat a run
            if (!data.empty()) {
                const std::size_t at = random_.below(data.size());
                const std::size_t count = 1 + random_.below(std::min<std::size_t>(data.size() - at, 32));
                // Copied out first, because a vector may not insert a range of its own elements.
                Bytes run(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + count));
                insert(data, run);
            }
            break;
        case 5:  // cut the end off
            // The new size is below the old one, so at least one byte goes.
            if (!data.empty()) data.resize(random_.below(data.size()));
            break;
        case 6:  // splice with another input: our head, its tail
            if (!pool.empty()) {
                // This may be the entry the mutant started from; data is a separate copy, so
                // inserting from it is still valid.
                const Bytes& other = pool[random_.below(pool.size())];
                data.resize(data.empty() ? 0 : random_.below(data.size() + 1));
                const std::size_t from = other.empty() ? 0 : random_.below(other.size());
                data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
        case 7:
        case 8:  // a dictionary token
            if (!dictionary_.empty()) insert(data, dictionary_[random_.below(dictionary_.size())]);
            break;
        default:  // a number at a limit, over a run of digits when there is one
            replaceNumber(data);
            break;
        }
    }

    // Only digits count as the run; a sign, point or exponent around it stays. In "12,-345" the
    // runs start at 0 and 4; choosing 4 with "1e309" gives "12,-1e309".
    void replaceNumber(Bytes& data) {
        const Bytes number = text(driverInterestingNumbers[random_.below(std::size(driverInterestingNumbers))]);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const bool digit = data[i] >= '0' && data[i] <= '9';
            if (digit && (i == 0 || data[i - 1] < '0' || data[i - 1] > '9')) starts.push_back(i);
        }
        if (starts.empty()) {
            insert(data, number);
            return;
        }
        const std::size_t at = starts[random_.below(starts.size())];
        std::size_t end = at;
        while (end < data.size() && data[end] >= '0' && data[end] <= '9') ++end;
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), number.begin(), number.end());
    }

    DriverRandom random_;
    std::vector<Bytes> dictionary_;
    std::size_t maxLength_;
};

// The input must outlive the call, since the hooks read it through the global. The target's return
// value is ignored: failure shows only as the process ending.
void driverRun(const Bytes& input) {
    driverCurrentInput = &input;
    // A copy of exactly the input's size, so reading past its end is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(input.size(), 1)]);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : copy.get(), input.size());
    // Reached only when the target returned, so a later crash in the driver itself does not save
    // an input that passed.
    driverCurrentInput = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t runs = 1000;
    std::uint64_t seed = 1;
    std::size_t maxLength = 4096;
    std::vector<Bytes> dictionary;
    std::vector<std::filesystem::path> corpora;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Advances i past the value so the loop does not take it for a corpus path. The check
        // comes before the increment, so the message still names the option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--runs") runs = std::stoull(value());
        else if (argument == "--seed") seed = std::stoull(value());
        else if (argument == "--max-len") maxLength = std::stoull(value());
        else if (argument == "--dict") dictionary = driverReadDictionary(value());
        else corpora.emplace_back(argument);
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    // Only the file name is used: a target started as build/fuzz/X writes fuzz-failure-X.
    driverFailurePath = "fuzz-failure-" + std::filesystem::path(argv[0]).filename().string();
    std::set_terminate(driverOnTerminate);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, driverOnSignal);
    // A sanitizer may end the process by exiting, with none of the signals above, so it needs its
    // own hook.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(driverSaveCurrentInput);

    // The corpus in name order, so every run sees the same sequence.
    std::vector<std::filesystem::path> files;
    for (const auto& corpus : corpora) {
        if (std::filesystem::is_directory(corpus)) {
            // Not recursive: subdirectories fail the regular-file test and are passed over.
            for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.push_back(corpus);
        }
    }
    // Directory order is unspecified, and pool indices follow this order. Adding or renaming a
    // corpus file therefore changes which mutants a seed gives.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> pool;
    for (const auto& file : files) {
        pool.push_back(driverReadFile(file));
        driverRun(pool.back());
    }
    std::printf("Replayed %zu corpus inputs.\n", pool.size());
    // Without a corpus one empty input serves as the base, which keeps the bound in
    // pick.below(corpusSize) above zero.
    if (pool.empty()) pool.emplace_back();

    // Mutants build on the corpus and on recent mutants, so changes stack up.
    DriverMutator mutator(seed, std::move(dictionary), maxLength);
    std::vector<Bytes> recent;
    const std::size_t corpusSize = pool.size();
    // The seed is altered because equal seeds would give both generators the same sequence, tying
    // the choice of base to the choice of mutation.
    DriverRandom pick(seed ^ 0x5eedull);
    for (std::size_t run = 0; run < runs; ++run) {
        const bool fromRecent = !recent.empty() && pick.oneIn(2);
        // The reference may point into recent, so it must not be used once recent changes below;
        // mutate has copied it by then.
        const Bytes& base = fromRecent ? recent[pick.below(recent.size())] : pool[pick.below(corpusSize)];
        Bytes input = mutator.mutate(base, pool);
        driverRun(input);
        // The run comes before the move, which empties input. From 64 mutants on a random slot is
        // overwritten, which bounds the memory used.
        if (recent.size() < 64) recent.push_back(std::move(input));
        else recent[pick.below(recent.size())] = std::move(input);
    }
    std::printf("Ran %zu mutated inputs (seed %llu).\n", runs, static_cast<unsigned long long>(seed));
    return 0;
}
