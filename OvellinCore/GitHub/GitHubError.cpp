/*
 * Builds the errors that GitHub reads fail with, words them for display and sorts them by how much
 * work a failure ends. Each factory fixes a kind with the data it needs; the constructor cleans
 * GitHub's texts and renders the description once. The three limit factories set their flags after
 * that, so the wording depends on kind, text, time, status and messages, while endsPass and
 * failsLoad also read the flags. A new flag therefore needs a look at both of them and at
 * operator==.
 */
#include "OvellinCore/GitHub/GitHubError.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/OutsideText.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

// description() runs here before the base class is constructed, so it must not depend on any state
// of the object.
UnreadableAnswerError::UnreadableAnswerError(std::string detail)
    : JSONDecodingError(description(), std::move(detail)) {}

std::string UnreadableAnswerError::description() {
    return L10n::text("GitHub sent an answer that could not be read.",
                      "Error. GitHub's answer arrived cut short or was not data at all.");
}

// GitHub's texts come in here, and leave as shown on a card and stored.
GitHubError::GitHubError(Kind kind, std::string text, std::optional<Date> resetAt, int status,
                         std::vector<std::string> messages)
    : kind_(kind), text_(OutsideText::shown(text)), resetAt_(resetAt), status_(status), messages_(std::move(messages)) {
    // The messages are cleaned before the description is rendered, because errorDescription()
    // reads messages_ for the graphQL kind.
    for (std::string& message : messages_) message = OutsideText::shown(message);
    description_ = errorDescription();
}

GitHubError GitHubError::forbidden(std::string message) { return GitHubError(Kind::forbidden, std::move(message)); }
GitHubError GitHubError::notFound(std::string path) { return GitHubError(Kind::notFound, std::move(path)); }
GitHubError GitHubError::rateLimited(std::optional<Date> resetAt) { return GitHubError(Kind::rateLimited, {}, resetAt); }
// Shares its kind, and so its wording, with rateLimited; the flag is what makes endsPass() true
// for it and false for a plain rateLimited.
GitHubError GitHubError::budgetSpent(std::optional<Date> resetAt) {
    GitHubError error(Kind::rateLimited, {}, resetAt);
    error.budgetSpent_ = true;
    return error;
}
GitHubError GitHubError::secondaryLimit(std::optional<Date> until) {
    GitHubError error(Kind::rateLimited, {}, until);
    error.secondaryLimit_ = true;
    return error;
}
// Carries both limit flags: it still counts as a secondary limit, but routeLimit_ takes it out of
// endsPass() and leaves it in failsLoad().
GitHubError GitHubError::routeLimit(std::optional<Date> until) {
    GitHubError error = secondaryLimit(until);
    error.routeLimit_ = true;
    return error;
}
GitHubError GitHubError::http(int status, std::string message) {
    return GitHubError(Kind::http, std::move(message), std::nullopt, status);
}
GitHubError GitHubError::graphQL(std::vector<std::string> messages) {
    return GitHubError(Kind::graphQL, {}, std::nullopt, 0, std::move(messages));
}
GitHubError GitHubError::orgAccess(std::string message) { return GitHubError(Kind::orgAccess, std::move(message)); }
GitHubError GitHubError::unauthorized() { return GitHubError(Kind::unauthorized); }
GitHubError GitHubError::nothingSelected() { return GitHubError(Kind::nothingSelected); }
GitHubError GitHubError::invalidResponse() { return GitHubError(Kind::invalidResponse); }

// Goes by kind alone: an orgAccess error, or an http error with status 404, does not count.
bool GitHubError::isUnavailable() const { return kind_ == Kind::forbidden || kind_ == Kind::notFound; }

// The pointer cast gives null for an exception of another type, which then ends nothing. An
// unauthorized, a spent budget or a secondary limit of more than one route yields true; a
// routeLimit or a plain rateLimited yields false.
bool GitHubError::endsPass(const std::exception& error) {
    const auto* gitHubError = dynamic_cast<const GitHubError*>(&error);
    return gitHubError && (gitHubError->kind() == Kind::unauthorized || gitHubError->budgetSpent_ ||
                           (gitHubError->secondaryLimit_ && !gitHubError->routeLimit_));
}

// Everything that ends a pass also fails a load. Added to that are a held route and failures of
// the process itself, such as exhausted memory, a container asked to grow past its maximum size or
// an error reported by the operating system.
bool GitHubError::failsLoad(const std::exception& error) {
    const auto* gitHubError = dynamic_cast<const GitHubError*>(&error);
    return endsPass(error) || (gitHubError && gitHubError->routeLimit_) ||
           dynamic_cast<const std::bad_alloc*>(&error) || dynamic_cast<const std::length_error*>(&error) ||
           dynamic_cast<const std::system_error*>(&error);
}

// The kind is tested first, since only the http factory sets a status; a 500 is not transient.
bool GitHubError::isTransient() const {
    return kind_ == Kind::http && (status_ == 502 || status_ == 503 || status_ == 504);
}

std::string GitHubError::errorDescription() const {
    switch (kind_) {
    case Kind::forbidden:
        return L10n::format("GitHub refused access: %@", "Error. The placeholder is GitHub's own message, in English.",
                            {text_});
    case Kind::notFound:
        return L10n::format("Not found: %@", "Error. The placeholder is a GitHub API path.", {text_});
    case Kind::rateLimited:
        // Without a known reset time the sentence names none, as resetAt_ must not be dereferenced
        // when empty.
        if (!resetAt_) return L10n::text("GitHub rate limit reached.");
        return L10n::format("GitHub rate limit reached until %@.", "Error. The placeholder is a time of day.",
                            {Format::timeOfDay(*resetAt_)});
    case Kind::http:
        // The same three statuses as in isTransient(); change both together, or the promise of
        // another try no longer matches.
        if (status_ >= 502 && status_ <= 504) {
            return L10n::format("GitHub took too long to answer (%lld %@). Ovellin tries again on the next refresh.",
                                "Error. Placeholders: HTTP status code and GitHub's English status text.",
                                {static_cast<long long>(status_), text_});
        }
        return L10n::format("GitHub returned %lld: %@",
                            "Error. Placeholders: HTTP status code and GitHub's English message.",
                            {static_cast<long long>(status_), text_});
    case Kind::graphQL: {
        // Blank messages say nothing; an answer without data that gives no
        // message either still says why.
        std::vector<std::string> said;
        // Trimming only decides whether a message is blank; the kept text stays untrimmed. From
        // "", "Bad field" and " " only "Bad field" remains, and "A" with "B" becomes "A; B".
        for (const std::string& message : messages_)
            if (!Unicode::trimmed(message).empty()) said.push_back(message);
        if (said.empty()) said.push_back(L10n::text("GitHub sent a response Ovellin could not read."));
        return L10n::format("GitHub query failed: %@", "Error. The placeholder is GitHub's own messages, in English.",
                            {OutsideText::shown(Unicode::joined(said, "; "))});
    }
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
    // Reached only if kind_ holds none of the listed values, since each case returns.
    return {};
}

// description_ is left out because it is derived from the fields compared here. The flags are
// included, so a budgetSpent and a rateLimited with the same time differ though they read alike.
bool operator==(const GitHubError& a, const GitHubError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.resetAt_ == b.resetAt_ && a.status_ == b.status_ &&
           a.messages_ == b.messages_ && a.budgetSpent_ == b.budgetSpent_ && a.secondaryLimit_ == b.secondaryLimit_ &&
           a.routeLimit_ == b.routeLimit_;
}

}  // namespace ovellin
