#include "Platform/Foundation/Log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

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

// `text` as valid UTF-8 with its control characters escaped (line breaks and
// tabs too unless `keepLines`), stopping before `limit` bytes of output;
// returns how many bytes of `text` went in.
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

void writeToStandardError(int priority, const std::string& line) {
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
    // One write per line keeps concurrent lines whole.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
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
#ifdef OVELLIN_HAVE_SYSTEMD
    if (journalAvailable()) return false;
#endif
    return !syslogAvailable();
}

std::string Logger::redacted(std::string_view message) {
    static const RE2 authorization(R"((?i)(authorization:\s*)[^\r\n]+)");
    static const RE2 scheme(R"((?i)\b(bearer|token)(\s+)[^\s"',;<]+)");
    static const RE2 githubToken(R"((?:gh[pousr]_|github_pat_)[A-Za-z0-9_]+)");
    std::string out(message);
    RE2::GlobalReplace(&out, authorization, "\\1<redacted>");
    RE2::GlobalReplace(&out, scheme, "\\1\\2<redacted>");
    RE2::GlobalReplace(&out, githubToken, "<redacted>");
    return out;
}

std::string Logger::sanitized(std::string_view message) {
    std::string out;
    const std::size_t taken = appendEscaped(out, message, maxMessageBytes, true, false);
    if (taken < message.size()) out += "\u2026 (cut; " + std::to_string(message.size()) + " bytes in all)";
    return out;
}

std::string Logger::quoted(std::string_view text, std::size_t maxBytes) {
    std::string out = "\"";
    const std::size_t taken = appendEscaped(out, text, maxBytes + 1, false, true);
    out += '"';
    if (taken < text.size()) out += "\u2026 (" + std::to_string(text.size()) + " bytes in all)";
    return out;
}

void Logger::write(int priority, std::string_view message) const {
    const std::string text = sanitized(redacted(message));
#ifdef OVELLIN_HAVE_SYSTEMD
    if (writeToJournal(priority, subsystem_, category_, text)) return;
#endif
    const std::string line = "[" + subsystem_ + ":" + category_ + "] " + text;
    if (syslogAvailable()) {
        writeToSyslog(priority, line);
        return;
    }
    writeToStandardError(priority, line);
}

}  // namespace ovellin
