/*
 * Signs in through two blocking steps: start() posts the client id and scopes and returns a Code,
 * and poll() posts with that Code until a token or a final error comes back. Both go through
 * post(), which turns a body that is not a JSON object into an empty one, so an unusable answer
 * shows up as missing fields. Time, waiting and transport come from the environment, which lets
 * the loop run on a substitute clock. The client id is chosen separately, from an installed file
 * first and the build's value second.
 */
#include "Ovellin/Services/DeviceFlow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Ovellin/Services/BootTimeSleeper.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/HTTP/HTTPSession.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutsideText.h"

#ifndef OVELLIN_GITHUB_CLIENT_ID
#define OVELLIN_GITHUB_CLIENT_ID ""
#endif

namespace ovellin {
namespace {

const Logger& deviceFlowLog() {
    static const Logger logger("app.ovellin", "SignIn");
    return logger;
}

// GitHub's own message is used for the `github` kind alone; the other kinds have fixed, localized
// texts and ignore the argument.
std::string failureText(DeviceFlow::Failure::Kind kind, std::string githubMessage) {
    using Kind = DeviceFlow::Failure::Kind;
    switch (kind) {
    case Kind::github: return OutsideText::shown(githubMessage);
    case Kind::noClientID:
        return L10n::text(
            "This copy of Ovellin can't sign in through GitHub. Use a personal access token instead.",
            "Shown when the app was built without its GitHub app");
    case Kind::expired:
        return L10n::text("The code expired before it was approved. Start again.",
                          "Sign-in error: the GitHub device code expired");
    case Kind::denied: return L10n::text("Access was denied on GitHub.");
    case Kind::deviceFlowDisabled:
    case Kind::unknownClient:
        return L10n::text("GitHub isn't accepting Ovellin sign-ins right now. Use a personal access token instead.",
                          "Sign-in error: the Ovellin GitHub app is misconfigured; the user can't fix it");
    }
    return OutsideText::shown(githubMessage);
}

// A number of seconds from an answer field; nothing unless it is a finite number.
std::optional<double> seconds(const JSON& value) {
    const auto number = value.doubleValue();
    // NaN or infinity counts as a missing field, so the callers' defaults apply before any
    // clamping.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<std::string> text(const JSON::Object& answer, std::string_view key) {
    const auto found = answer.find(key);
    if (found == answer.end()) return std::nullopt;
    return found->second.stringValue();
}

// GitHub's description wins; the fallback is shown when the answer has no such text.
DeviceFlow::Failure githubFailure(const JSON::Object& answer, std::string fallback) {
    return DeviceFlow::Failure(DeviceFlow::Failure::Kind::github,
                               text(answer, "error_description").value_or(std::move(fallback)));
}

// Built on the first call and kept for the life of the process, so all standard environments share
// one transport.
std::shared_ptr<HTTPTransport> sharedTransport() {
    static const std::shared_ptr<HTTPTransport> shared = [] {
        CurlTransport::Options options;
        options.idleTimeout = 60;
        return std::make_shared<CurlTransport>(options);
    }();
    return shared;
}

}  // namespace

std::string trimmedClientID(std::string_view raw) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
    return std::string(raw);
}

// Goes up two levels from the program: /usr/bin/ovellin gives /usr/share/ovellin/github-client-id.
std::filesystem::path clientIDFile(const std::filesystem::path& program) {
    return program.parent_path().parent_path() / "share" / "ovellin" / "github-client-id";
}

std::optional<std::string> clientIDFromFile(const std::filesystem::path& file) {
    constexpr std::size_t limit = 4096;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Asks for one byte more than the limit, so that a file of 4097 bytes is recognised as too
    // large and refused instead of being silently cut to a plausible beginning. A file of exactly
    // 4096 bytes still passes.
    std::string content(limit + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > limit) return std::nullopt;
    std::optional<std::string> found;
    std::size_t start = 0;
    // With `<=` a last line without a line break is handled like the others. For "ab\n" the passes
    // see "ab" and then an empty line at 3; start becomes 4 and the loop ends.
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = trimmedClientID(std::string_view(content).substr(start, end - start));
        // The trimming leaves a carriage return in place, so a Windows line end is cut here and
        // the blanks before it are trimmed in a second pass: "name \r" becomes "name".
        if (!line.empty() && line.back() == '\r') line = trimmedClientID(line.substr(0, line.size() - 1));
        if (!line.empty() && line.front() != '#') {
            if (found) return std::nullopt;  // one identifier, not a list
            found = std::move(line);
        }
        start = end + 1;
    }
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    };
    if (!found || found->size() < 8 || found->size() > 64 || !std::all_of(found->begin(), found->end(), allowed))
        return std::nullopt;
    return found;
}

std::string chosenClientID(const std::optional<std::filesystem::path>& file, std::string_view builtIn) {
    if (file) {
        if (std::optional<std::string> installed = clientIDFromFile(*file)) return *installed;
        std::error_code error;
        // A missing file is the normal case and stays silent; one that exists but holds no usable
        // identifier is logged before the build's own is taken. The error_code overload keeps the
        // test from throwing.
        if (std::filesystem::exists(*file, error))
            deviceFlowLog().error("Ignored " + file->string() + ": it names no GitHub OAuth client id.");
    }
    return trimmedClientID(builtIn);
}

std::string githubClientID() {
    // Chosen on the first call, so a changed file takes effect when the program next starts. If
    // the link to the program cannot be read, no file is considered and the build's identifier is
    // used.
    static const std::string chosen = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        return chosenClientID(error ? std::nullopt : std::optional(clientIDFile(program)), OVELLIN_GITHUB_CLIENT_ID);
    }();
    return chosen;
}

// The text is composed here, once, so that what() can hand out a pointer without allocating, as
// its noexcept requires.
DeviceFlow::Failure::Failure(Kind kind, std::string githubMessage)
    : kind_(kind), description_(failureText(kind, std::move(githubMessage))) {}

DeviceFlow::Environment DeviceFlow::Environment::standard() {
    Environment environment;
    environment.transport = sharedTransport();
    environment.webBase = GitHubHosts::current().web;
    environment.clock = systemClock();
    environment.sleeper = std::make_shared<BootTimeSleeper>();
    return environment;
}

JSON::Object DeviceFlow::post(std::string_view url, const std::vector<std::pair<std::string, std::string>>& form,
                              std::stop_token token) const {
    const auto address = URL::parse(url);
    if (!address) throw TransportError(TransportError::Code::badURL);
    HTTPRequest request;
    request.method = "POST";
    request.url = *address;
    request.timeout = 60;
    request.headers.add("Accept", "application/json");
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    // Names and values are encoded before joining, so a '&' or '=' inside a value cannot be taken
    // for a separator.
    for (const auto& [name, value] : form) {
        if (!request.body.empty()) request.body += '&';
        request.body += URL::percentEncode(name);
        request.body += '=';
        request.body += URL::percentEncode(value);
    }
    const HTTPResponse response = HTTPSession(environment.transport).perform(std::move(request), token);
    // A body that does not parse, such as an HTML error page, is not an error here: it falls
    // through to the empty object, and start() and poll() decide what the missing fields mean.
    try {
        const JSON json = JSON::parse(response.body);
        if (json.kind() == JSON::Kind::object) return json.object();
    } catch (const JSONDecodingError&) {
    }
    return {};
}

DeviceFlow::Code DeviceFlow::start(std::stop_token token) const {
    if (clientID.empty()) throw Failure(Failure::Kind::noClientID);
    // The scopes travel as one field separated by spaces: "repo" and "gist" become "repo gist". No
    // scopes give an empty value, and the field is still sent.
    std::string scope;
    for (const auto& s : scopes) {
        if (!scope.empty()) scope += ' ';
        scope += s;
    }
    const auto answer = post(environment.webBase.appendingPath("/login/device/code").string(),
                             {{"client_id", clientID}, {"scope", scope}}, token);

    const auto deviceCode = text(answer, "device_code");
    const auto userCode = text(answer, "user_code");
    const auto verification = text(answer, "verification_uri");
    // The user is sent to this address: only one that may name a GitHub
    // server is taken (https, or http on this machine's loopback).
    const auto verificationURL = verification ? GitHubHosts::acceptedAddress(*verification) : std::nullopt;
    // All three fields are needed to go on. The lifetime is counted from the moment the answer is
    // read, not from when the request was sent.
    if (deviceCode && userCode && verificationURL) {
        const Date now = environment.clock();
        const auto field = [&](std::string_view key) {
            const auto found = answer.find(key);
            return found == answer.end() ? std::nullopt : seconds(found->second);
        };
        // Missing or non-finite values take the default, then the bound applies: an expires_in of
        // 3600 becomes 1800 and a missing one 900; an interval of 0 becomes 1 and a missing one 5.
        const double lifetime = std::min(field("expires_in").value_or(defaultLifetime), maximumLifetime);
        const double interval = std::max(field("interval").value_or(defaultInterval), minimumInterval);
        return Code{*deviceCode, *userCode, *verificationURL, addingSeconds(now, lifetime), interval};
    }

    const auto error = text(answer, "error");
    // The empty object from post() also ends here, so an unreadable answer leads to the message
    // that suggests a personal access token.
    if (!error) throw Failure(Failure::Kind::unknownClient);
    if (*error == "device_flow_disabled") throw Failure(Failure::Kind::deviceFlowDisabled);
    if (*error == "incorrect_client_credentials" || *error == "unauthorized_client" || *error == "invalid_client" ||
        *error == "Not Found") {
        throw Failure(Failure::Kind::unknownClient);
    }
    throw githubFailure(answer, L10n::text("GitHub did not return a sign-in code."));
}

std::string DeviceFlow::poll(const Code& code, std::stop_token token) const {
    // The Code comes from the caller and may not have been made by start(), so the interval is
    // bounded again; NaN or infinity would otherwise reach the sleeper.
    double interval = std::isfinite(code.interval) ? std::max(code.interval, minimumInterval) : defaultInterval;
    const std::string url = environment.webBase.appendingPath("/login/oauth/access_token").string();
    for (;;) {
        // Tested before the wait and not after it. A code that runs out during the sleep is still
        // posted once more, and GitHub's answer to that request decides.
        if (environment.clock() >= code.expiresAt) throw Failure(Failure::Kind::expired);
        // Waiting precedes the first request too, so that one goes out a full interval after
        // poll() is called. A stop during the wait leaves through the sleeper's exception.
        environment.sleeper->sleep(interval, token);
        const auto answer = post(url,
                                 {{"client_id", clientID},
                                  {"device_code", code.deviceCode},
                                  {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                                 token);
        if (const auto accessToken = text(answer, "access_token")) return *accessToken;

        // An answer without an error field gives "", matches none of the cases below and ends the
        // sign-in with the general message.
        const auto error = text(answer, "error").value_or("");
        if (error == "authorization_pending") continue;
        // From an interval of 5 s, two of these answers make it 15 s.
        if (error == "slow_down") {
            // Lasts for the rest of this poll and adds up; the expiry test
            // at the top of the loop comes first.
            interval += slowDownStep;
            continue;
        }
        if (error == "expired_token") throw Failure(Failure::Kind::expired);
        if (error == "access_denied") throw Failure(Failure::Kind::denied);
        throw githubFailure(answer, L10n::text("Sign-in failed."));
    }
}

}  // namespace ovellin
