#include "Platform/Foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <re2/re2.h>

#include "Platform/Foundation/Unicode.h"

#ifdef OVELLIN_HAVE_SYSTEMD
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#endif

namespace ovellin {

namespace {

const char* identifier() { return program_invocation_short_name; }

void appendEscapedByte(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The code point of a well-formed sequence of two to four bytes when a
// terminal or a text view acts on it or shows nothing of it
// (Unicode::isInvisibleCharacter: a C1 control, a line or paragraph
// separator, or a format character: a bidirectional control, a zero-width
// space or joiner, the word joiner, the byte order mark, a soft hyphen).
std::optional<char32_t> actingCharacter(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    char32_t codePoint = 0;
    if (sequence.size() == 2) codePoint = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    else if (sequence.size() == 3) codePoint = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    else if (sequence.size() == 4)
        codePoint = ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
                    (byte(3) & 0x3Fu);
    else return std::nullopt;
    if (Unicode::isInvisibleCharacter(codePoint)) return codePoint;
    return std::nullopt;
}

// "\uNNNN", or "\UNNNNNNNN" beyond the first plane.
void appendEscapedCodePoint(std::string& out, char32_t codePoint) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += codePoint > 0xFFFF ? "\\U" : "\\u";
    for (int shift = codePoint > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) out += digits[(codePoint >> shift) & 0x0F];
}

// `text` as valid UTF-8 with its control characters (C0 and C1),
// format characters and line and paragraph separators escaped (line
// breaks and tabs too unless `keepLines`), stopping before `limit` bytes of
// output; returns how many bytes of `text` went in.
std::size_t appendEscaped(std::string& out, std::string_view text, std::size_t limit, bool keepLines, bool quoting) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = Unicode::utf8SequenceLength(text.substr(at));
        const auto byte = static_cast<unsigned char>(text[at]);
        std::string piece;
        if (length == 0) {
            appendEscapedByte(piece, byte);
        } else if (length == 1 && (byte < 0x20 || byte == 0x7F)) {
            if (keepLines && (byte == '\n' || byte == '\t')) piece = static_cast<char>(byte);
            else if (byte == '\n') piece = "\\n";
            else if (byte == '\t') piece = "\\t";
            else if (byte == '\r') piece = "\\r";
            else appendEscapedByte(piece, byte);
        } else if (const auto control = actingCharacter(text.substr(at, length))) {
            appendEscapedCodePoint(piece, *control);
        } else if (quoting && (byte == '"' || byte == '\\')) {
            piece = std::string("\\") + static_cast<char>(byte);
        } else {
            piece = std::string(text.substr(at, length));
        }
        if (out.size() + piece.size() > limit) break;
        out += piece;
        at += length == 0 ? 1 : length;
    }
    return at;
}

// The secrets every line loses: those learned until forgetSecrets() and
// those a SecretHold keeps, with the forms in which they may reach a line,
// longest first. Never destroyed: a line may be written while the
// program's statics are going.
struct LearnedSecrets {
    std::mutex mutex;
    std::vector<std::string> learned;
    std::map<std::string, std::size_t> held;  // a secret and its live holds
    std::vector<std::string> forms;

    // Under the lock, after a change.
    void collectForms() {
        forms.clear();
        const auto add = [&](const std::string& secret) {
            // As it is, and as a quote escapes it (a secret with a quote or a
            // backslash, a control character or bytes that are not UTF-8).
            std::string quotedForm;
            appendEscaped(quotedForm, secret, std::string::npos, false, true);
            for (std::string form : {secret, std::move(quotedForm)})
                if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
        };
        for (const std::string& secret : learned) add(secret);
        for (const auto& [secret, holds] : held) add(secret);
        // The longest first, so that a secret holding another goes whole.
        std::stable_sort(forms.begin(), forms.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
};

LearnedSecrets& learnedSecrets() {
    static auto* secrets = new LearnedSecrets;
    return *secrets;
}

bool isSocket(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

// syslog(3) and sd_journal_send(3) both drop messages silently when nobody
// listens, so look for the listening socket first.
bool syslogAvailable() {
    static const bool available = isSocket("/dev/log");
    return available;
}

void writeToSyslog(int priority, const std::string& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(identifier(), LOG_PID, LOG_USER); });
    ::syslog(priority, "%s", line.c_str());
}

// One line in the form "<program> <level>: <line>", in one write so that
// concurrent lines stay whole.
void writeLine(int fd, int priority, const std::string& line) {
    const char* level = "info";
    switch (priority) {
    case LOG_DEBUG: level = "debug"; break;
    case LOG_NOTICE: level = "notice"; break;
    case LOG_WARNING: level = "warning"; break;
    case LOG_ERR: level = "error"; break;
    case LOG_CRIT: level = "fault"; break;
    default: break;
    }
    std::string text = std::string(identifier()) + " " + level + ": " + line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The file OVELLIN_LOG_FILE names, for appending, or -1.
int openLogFile() {
    const char* path = std::getenv("OVELLIN_LOG_FILE");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

#ifdef OVELLIN_HAVE_SYSTEMD
bool journalAvailable() {
    static const bool available = isSocket("/run/systemd/journal/socket");
    return available;
}

bool writeToJournal(int priority, const std::string& subsystem, const std::string& category, const std::string& message) {
    if (!journalAvailable()) return false;
    const std::string fields[] = {
        "MESSAGE=" + message,
        "PRIORITY=" + std::to_string(priority),
        std::string("SYSLOG_IDENTIFIER=") + identifier(),
        "SUBSYSTEM=" + subsystem,
        "CATEGORY=" + category,
    };
    struct iovec vectors[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        vectors[i].iov_base = const_cast<char*>(fields[i].data());
        vectors[i].iov_len = fields[i].size();
    }
    return sd_journal_sendv(vectors, static_cast<int>(std::size(fields))) >= 0;
}
#endif

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::debug(std::string_view message) const { write(LOG_DEBUG, message); }
void Logger::info(std::string_view message) const { write(LOG_INFO, message); }
void Logger::notice(std::string_view message) const { write(LOG_NOTICE, message); }
void Logger::warning(std::string_view message) const { write(LOG_WARNING, message); }
void Logger::error(std::string_view message) const { write(LOG_ERR, message); }
void Logger::fault(std::string_view message) const { write(LOG_CRIT, message); }

bool Logger::writesToStandardError() {
    if (const char* file = std::getenv("OVELLIN_LOG_FILE"); file && *file) return false;
#ifdef OVELLIN_HAVE_SYSTEMD
    if (journalAvailable()) return false;
#endif
    return !syslogAvailable();
}

std::string Logger::withoutSecrets(std::string_view text) {
    std::string out(text);
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    for (const std::string& form : secrets.forms) {
        for (std::size_t at = out.find(form); at != std::string::npos; at = out.find(form, at)) {
            out.replace(at, form.size(), "<redacted>");
            at += std::string_view("<redacted>").size();
        }
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> Logger::secretRanges(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    // The longest form first, as withoutSecrets() replaces them.
    for (const std::string& form : secrets.forms) {
        for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at)) {
            const std::size_t end = at + form.size();
            const bool apart = std::none_of(ranges.begin(), ranges.end(),
                                            [&](const auto& range) { return at < range.second && range.first < end; });
            if (!apart) {
                ++at;
                continue;
            }
            ranges.emplace_back(at, end);
            at = end;
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

std::size_t Logger::longestSecretBytes() {
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    return secrets.forms.empty() ? 0 : secrets.forms.front().size();  // the longest first
}

std::string Logger::redacted(std::string_view message) {
    static const RE2 authorization(R"((?i)(authorization:\s*)[^\r\n]+)");
    static const RE2 scheme(R"((?i)\b(bearer|token)(\s+)[^\s"',;<]+)");
    static const RE2 githubToken(R"((?:gh[pousr]_|github_pat_)[A-Za-z0-9_]+)");
    std::string out = withoutSecrets(message);
    RE2::GlobalReplace(&out, authorization, "\\1<redacted>");
    RE2::GlobalReplace(&out, scheme, "\\1\\2<redacted>");
    RE2::GlobalReplace(&out, githubToken, "<redacted>");
    return out;
}

void Logger::learnSecret(std::string_view secret) {
    if (secret.size() < minSecretBytes) return;
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    if (std::find(secrets.learned.begin(), secrets.learned.end(), secret) != secrets.learned.end()) return;
    secrets.learned.emplace_back(secret);
    secrets.collectForms();
}

void Logger::forgetSecrets() {
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    secrets.learned.clear();
    secrets.collectForms();
}

Logger::SecretHold::SecretHold(std::string_view secret) {
    if (secret.size() < minSecretBytes) return;
    secret_ = secret;
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    if (secrets.held[secret_]++ == 0) secrets.collectForms();
}

Logger::SecretHold::~SecretHold() {
    if (secret_.empty()) return;
    LearnedSecrets& secrets = learnedSecrets();
    const std::lock_guard lock(secrets.mutex);
    const auto found = secrets.held.find(secret_);
    if (found == secrets.held.end() || --found->second > 0) return;
    secrets.held.erase(found);
    secrets.collectForms();
}

std::string Logger::sanitized(std::string_view message) {
    std::string out;
    const std::size_t taken = appendEscaped(out, message, maxMessageBytes, true, false);
    if (taken < message.size()) out += "\u2026 (cut; " + std::to_string(message.size()) + " bytes in all)";
    return out;
}

std::string Logger::quoted(std::string_view text, std::size_t maxBytes) {
    // Scrubbed before it is cut: a secret across the cut would leave its
    // first part behind, which the line's own scrub no longer recognises.
    const std::string clean = redacted(text);
    std::string out = "\"";
    const std::size_t taken = appendEscaped(out, clean, maxBytes + 1, false, true);
    out += '"';
    if (taken < clean.size()) out += "\u2026 (" + std::to_string(clean.size()) + " bytes in all)";
    return out;
}

void Logger::write(int priority, std::string_view message) const {
    const std::string text = sanitized(redacted(message));
    const std::string line = "[" + subsystem_ + ":" + category_ + "] " + text;
    if (const int file = openLogFile(); file >= 0) {
        writeLine(file, priority, line);
        ::close(file);
        return;
    }
#ifdef OVELLIN_HAVE_SYSTEMD
    if (writeToJournal(priority, subsystem_, category_, text)) return;
#endif
    if (syslogAvailable()) {
        writeToSyslog(priority, line);
        return;
    }
    writeLine(STDERR_FILENO, priority, line);
}

}  // namespace ovellin
