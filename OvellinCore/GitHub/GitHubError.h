// The error of every GitHub call: one case per way GitHub can refuse or fail,
// each with its payload and a user-facing description.
#pragma once
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class GitHubError : public std::exception {
public:
    enum class Kind {
        forbidden,        // a 403 that is neither a restriction nor a rate limit
        notFound,         // a 404 or 410
        rateLimited,      // an exhausted budget, a rate-limit message or a 429
        http,             // any other status outside 200-299
        graphQL,          // a GraphQL answer without data
        orgAccess,        // a message that names an organization restriction
        unauthorized,     // a 401
        nothingSelected,  // the settings leave no repository to read
        invalidResponse,  // an answer that is not HTTP, or a page without its list
    };

    static GitHubError forbidden(std::string message);
    static GitHubError notFound(std::string path);
    static GitHubError rateLimited(std::optional<Date> resetAt);
    // rateLimited because the account's primary budget is spent: every
    // further request with the token is refused as well until `resetAt`.
    static GitHubError budgetSpent(std::optional<Date> resetAt);
    // rateLimited by a secondary limit of the API: GitHub asked for no
    // further request until `until`, and the client sends none till then.
    static GitHubError secondaryLimit(std::optional<Date> until);
    // A secondary limit that holds only the route of the refused read (its
    // path with repositories and numbers left out): until `until` that
    // route is refused at once, the other routes go on. It fails the load
    // that needs the route, not the whole refresh.
    static GitHubError routeLimit(std::optional<Date> until);
    static GitHubError http(int status, std::string message);
    static GitHubError graphQL(std::vector<std::string> messages);
    static GitHubError orgAccess(std::string message);
    static GitHubError unauthorized();
    static GitHubError nothingSelected();
    static GitHubError invalidResponse();

    Kind kind() const { return kind_; }
    // GitHub's message (forbidden, http, orgAccess) or the path (notFound);
    // empty for the other cases. It and messages() are as the program shows
    // outside text (OutsideText::shown: without the program's token or
    // invisible characters, on one line, of bounded length), and so is the
    // description.
    const std::string& message() const { return text_; }
    const std::string& path() const { return text_; }
    const std::optional<Date>& resetAt() const { return resetAt_; }  // rateLimited
    int status() const { return status_; }                           // http
    const std::vector<std::string>& messages() const { return messages_; }  // graphQL

    // True for a rateLimited that says the primary budget is spent.
    bool isBudgetSpent() const { return budgetSpent_; }
    // True for a rateLimited of a secondary limit of the API: one that holds
    // every request to it, or (isRouteLimit) only those of one route.
    bool isSecondaryLimit() const { return secondaryLimit_; }
    bool isRouteLimit() const { return routeLimit_; }
    // True for forbidden and notFound.
    bool isUnavailable() const;
    // True for http with status 502, 503 or 504.
    bool isTransient() const;
    // Whether `error` ends a whole refresh and its reads still in flight,
    // never becoming a load's note: GitHub's rejection of the token
    // (unauthorized), a spent primary budget or a secondary limit that holds
    // the whole API (not a route's). Every further request would be refused as well, and a pass that
    // went on would publish what the refused reads left out.
    static bool endsPass(const std::exception& error);
    // Whether `error` fails a whole load rather than becoming its note or
    // an unreadable part: one that ends the pass, a route's limit, or memory or a thread
    // that could not be had (std::bad_alloc, std::length_error,
    // std::system_error), which no note would describe truly.
    static bool failsLoad(const std::exception& error);
    // The localized text shown to the user.
    std::string errorDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and equal payloads.
    friend bool operator==(const GitHubError& a, const GitHubError& b);

private:
    explicit GitHubError(Kind kind, std::string text = {}, std::optional<Date> resetAt = std::nullopt, int status = 0,
                         std::vector<std::string> messages = {});

    Kind kind_;
    std::string text_;
    std::optional<Date> resetAt_;
    int status_ = 0;
    std::vector<std::string> messages_;
    bool budgetSpent_ = false;
    bool secondaryLimit_ = false;
    bool routeLimit_ = false;
    std::string description_;
};

// An answer that came whole but whose body is not JSON (cut short on the
// way, or a proxy's page in its place), still so when asked for again. A
// decoding error whose text is the plain sentence a card shows; the parser's
// account of it stays in detail().
class UnreadableAnswerError : public JSONDecodingError {
public:
    explicit UnreadableAnswerError(std::string detail = {});
    // "GitHub sent an answer that could not be read."
    static std::string description();
};

}  // namespace ovellin
