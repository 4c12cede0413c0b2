#include "OvellinCore/GitHub/GitHubError.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

// A time of day in the short style of the user's locale, without the date.
std::string shortTimeOfDay(Date date) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (!format) return {};
    const double milliseconds = static_cast<double>(date.time_since_epoch().count()) / 1000.0;
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string joined(const std::vector<std::string>& messages, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += separator;
        out += messages[i];
    }
    return out;
}

}  // namespace

GitHubError::GitHubError(Kind kind) : kind_(kind) {}

GitHubError GitHubError::forbidden(std::string message) {
    GitHubError e(Kind::forbidden);
    e.text_ = std::move(message);
    e.describe();
    return e;
}

GitHubError GitHubError::notFound(std::string path) {
    GitHubError e(Kind::notFound);
    e.text_ = std::move(path);
    e.describe();
    return e;
}

GitHubError GitHubError::rateLimited(std::optional<Date> resetAt) {
    GitHubError e(Kind::rateLimited);
    e.resetAt_ = resetAt;
    e.describe();
    return e;
}

GitHubError GitHubError::http(int status, std::string message) {
    GitHubError e(Kind::http);
    e.status_ = status;
    e.text_ = std::move(message);
    e.describe();
    return e;
}

GitHubError GitHubError::graphQL(std::vector<std::string> messages) {
    GitHubError e(Kind::graphQL);
    e.messages_ = std::move(messages);
    e.describe();
    return e;
}

GitHubError GitHubError::orgAccess(std::string message) {
    GitHubError e(Kind::orgAccess);
    e.text_ = std::move(message);
    e.describe();
    return e;
}

GitHubError GitHubError::unauthorized() {
    GitHubError e(Kind::unauthorized);
    e.describe();
    return e;
}

GitHubError GitHubError::nothingSelected() {
    GitHubError e(Kind::nothingSelected);
    e.describe();
    return e;
}

GitHubError GitHubError::invalidResponse() {
    GitHubError e(Kind::invalidResponse);
    e.describe();
    return e;
}

bool GitHubError::isUnavailable() const { return kind_ == Kind::forbidden || kind_ == Kind::notFound; }

bool GitHubError::isTransient() const {
    return kind_ == Kind::http && (status_ == 502 || status_ == 503 || status_ == 504);
}

void GitHubError::describe() { description_ = errorDescription(); }

std::string GitHubError::errorDescription() const {
    switch (kind_) {
    case Kind::forbidden:
        return L10n::format("GitHub refused access: %@", "Error. The placeholder is GitHub's own message, in English.",
                            {text_});
    case Kind::notFound:
        return L10n::format("Not found: %@", "Error. The placeholder is a GitHub API path.", {text_});
    case Kind::rateLimited:
        if (!resetAt_) return L10n::text("GitHub rate limit reached.");
        return L10n::format("GitHub rate limit reached until %@.", "Error. The placeholder is a time of day.",
                            {shortTimeOfDay(*resetAt_)});
    case Kind::http:
        if (status_ >= 502 && status_ <= 504) {
            return L10n::format("GitHub took too long to answer (%lld %@). Ovellin tries again on the next refresh.",
                                "Error. Placeholders: HTTP status code and GitHub's English status text.",
                                {static_cast<long long>(status_), text_});
        }
        return L10n::format("GitHub returned %lld: %@",
                            "Error. Placeholders: HTTP status code and GitHub's English message.",
                            {static_cast<long long>(status_), text_});
    case Kind::graphQL:
        return L10n::format("GitHub query failed: %@", "Error. The placeholder is GitHub's own messages, in English.",
                            {joined(messages_, "; ")});
    case Kind::orgAccess:
        return L10n::format("The organization blocks Ovellin: %@",
                            "Error. The placeholder is GitHub's own message, in English.", {text_});
    case Kind::unauthorized: return L10n::text("GitHub rejected the token. Sign in again.");
    case Kind::nothingSelected:
        return L10n::text("No repositories are ticked. Pick at least one in Settings › Repositories.",
                          "Error. Settings › Repositories names a settings tab; keep it matching that tab's "
                          "translated name.");
    case Kind::invalidResponse: return L10n::text("GitHub sent a response Ovellin could not read.");
    }
    return {};
}

bool operator==(const GitHubError& a, const GitHubError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.resetAt_ == b.resetAt_ && a.status_ == b.status_ &&
           a.messages_ == b.messages_;
}

}  // namespace ovellin
