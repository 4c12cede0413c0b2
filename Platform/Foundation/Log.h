// The system log, with a subsystem and a category per logger. Goes to the
// file named by the environment variable OVELLIN_LOG_FILE when it is set
// (looked up at every line, appended in the form standard error gets, for a
// test to read), else to the journal when available, else syslog, else
// standard error. Callers never pass a secret; messages are still scrubbed of
// the program's own token (learnSecret) and of anything that looks like a
// GitHub token or an Authorization header, and every line is valid UTF-8
// without terminal control characters, at most maxMessageBytes long.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovellin {

class Logger {
public:
    Logger(std::string subsystem, std::string category);
    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void notice(std::string_view message) const;
    void warning(std::string_view message) const;
    void error(std::string_view message) const;
    void fault(std::string_view message) const;
    // Whether lines go to standard error (neither the journal nor syslog
    // listens), so that a message also meant for it need not be said twice.
    static bool writesToStandardError();
    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Replaces the learned secrets and token-like text ("ghp_…", "gho_…",
    // "github_pat_…", "Bearer …", "token …") with "<redacted>".
    static std::string redacted(std::string_view message);

    // A secret of the program's own (the token in use, whatever its form)
    // that every line loses, also as a quote writes it, until forgetSecrets().
    // One shorter than minSecretBytes is not learned: it would blank words.
    static constexpr std::size_t minSecretBytes = 8;
    static void learnSecret(std::string_view secret);
    static void forgetSecrets();
    // Keeps a secret learned while it lives, whatever forgetSecrets() does
    // meanwhile: a GitHub client holds its token so, and no answer that
    // comes after the session ended shows it.
    class SecretHold {
    public:
        explicit SecretHold(std::string_view secret);
        ~SecretHold();
        SecretHold(const SecretHold&) = delete;
        SecretHold& operator=(const SecretHold&) = delete;

    private:
        std::string secret_;
    };
    // `text` with each learned or held secret, in every form above,
    // replaced with "<redacted>" (what redacted() does first).
    static std::string withoutSecrets(std::string_view text);
    // Where withoutSecrets() finds a secret in `text`: byte ranges [begin,
    // end), apart and in order.
    static std::vector<std::pair<std::size_t, std::size_t>> secretRanges(std::string_view text);
    // The length of the longest form of a secret withoutSecrets() knows now.
    static std::size_t longestSecretBytes();

    // The longest message written; a longer one is cut, and says how long it was.
    static constexpr std::size_t maxMessageBytes = 2048;
    // What a message becomes in the log: bytes that are not UTF-8 and
    // control characters but line breaks and tabs as "\xNN", the other
    // characters a terminal or a text view acts on or shows nothing of
    // (Unicode::isInvisibleCharacter: C1 controls, U+2028 and U+2029, and
    // every format character, general category Cf: bidirectional controls,
    // zero-width spaces and joiners, the byte order mark, the soft hyphen)
    // as "\uNNNN" ("\UNNNNNNNN" beyond U+FFFF), cut after maxMessageBytes.
    static std::string sanitized(std::string_view message);
    // Text from elsewhere (an answer's body, a parser's account of it) for
    // quoting in a message: at most `maxBytes` of it, cut between
    // characters, on one line, with bytes that are not UTF-8, control and
    // format characters (as above, line breaks and tabs too), quotes
    // and backslashes escaped, in double quotes, followed by the whole
    // length when it was cut.
    static std::string quoted(std::string_view text, std::size_t maxBytes = 200);

private:
    void write(int priority, std::string_view message) const;
    std::string subsystem_;
    std::string category_;
};

}  // namespace ovellin
