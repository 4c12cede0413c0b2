// The system log, with a subsystem and a category per logger. Goes to the
// journal when available, else syslog, else standard error. Callers never
// pass a secret; messages are still scrubbed of anything that looks like a
// GitHub token or an Authorization header.
#pragma once
#include <string>
#include <string_view>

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
    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Replaces token-like text ("ghp_…", "gho_…", "github_pat_…",
    // "Bearer …", "token …") with "<redacted>".
    static std::string redacted(std::string_view message);

private:
    void write(int priority, std::string_view message) const;
    std::string subsystem_;
    std::string category_;
};

}  // namespace ovellin
