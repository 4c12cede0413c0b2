// Sign-in through GitHub's OAuth device flow: start() asks the web host for
// a user code, poll() asks its token endpoint, one interval apart, until the
// user approves (the access token), denies, or the code expires. Both block
// and run off the UI thread; a stopped token ends a waiting poll at once.
#pragma once
#include <filesystem>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/HTTP/HTTPTransport.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// The OAuth client identifier Ovellin signs in through GitHub with: the one
// in the installed file beside the program (clientIDFile) when that holds
// a valid one, else this build's own (the OVELLIN_GITHUB_CLIENT_ID build
// setting) without leading and trailing spaces and tabs. Read once. Empty
// when there is neither, and then only the pasted-token sign-in is offered.
std::string githubClientID();
// `raw` without leading and trailing spaces and tabs (line breaks stay).
std::string trimmedClientID(std::string_view raw);
// The client identifier file of a program installed as <prefix>/bin/<name>:
// <prefix>/share/ovellin/github-client-id.
std::filesystem::path clientIDFile(const std::filesystem::path& program);
// The identifier a client identifier file names: its one line that is
// neither blank nor a comment (starting with #), trimmed, when that is a
// client identifier (8 to 64 letters, digits, dots, dashes or underscores);
// nothing for a missing, unreadable, larger than 4 KiB or otherwise
// different file.
std::optional<std::string> clientIDFromFile(const std::filesystem::path& file);
// The identifier to use given the installed file (when there is one) and
// the build's own.
std::string chosenClientID(const std::optional<std::filesystem::path>& file, std::string_view builtIn);

struct DeviceFlow {
    // A pending authorization.
    struct Code {
        std::string deviceCode;  // polled with, never shown
        std::string userCode;    // typed by the user on GitHub
        URL verificationURL;     // https, or http on this machine's loopback
        Date expiresAt{};
        double interval = 5;     // seconds between polls, as GitHub asked

        friend bool operator==(const Code&, const Code&) = default;
    };

    // A refusal or an answer that cannot be used; its description is the
    // user-facing text (GitHub's own description as the program shows
    // outside text: OutsideText::shown).
    class Failure : public std::exception {
    public:
        enum class Kind { github, noClientID, expired, denied, deviceFlowDisabled, unknownClient };

        explicit Failure(Kind kind, std::string githubMessage = {});
        Kind kind() const { return kind_; }
        const std::string& localizedDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Kind kind_;
        std::string description_;
    };

    // Where and how the flow reaches GitHub. Tests point it at a local
    // server and run it in virtual time.
    struct Environment {
        std::shared_ptr<HTTPTransport> transport;  // one shared libcurl transport by default
        URL webBase;                               // GitHubHosts::current().web by default
        Clock clock = systemClock();
        std::shared_ptr<Sleeper> sleeper;          // waits on the boot-time clock by default

        static Environment standard();
    };

    // Bounds on what GitHub's answers may ask for.
    static constexpr double defaultInterval = 5;
    static constexpr double minimumInterval = 1;
    static constexpr double defaultLifetime = 900;
    static constexpr double maximumLifetime = 1800;
    static constexpr double slowDownStep = 5;

    std::string clientID;
    std::vector<std::string> scopes;
    Environment environment = Environment::standard();

    // Throws Failure, TransportError (unchanged) or CancellationError.
    Code start(std::stop_token token = {}) const;
    // Throws Failure, TransportError (unchanged) or CancellationError.
    std::string poll(const Code& code, std::stop_token token = {}) const;

    // POSTs the form (percent-encoded, a space as %20) to the address with
    // "Accept: application/json" and returns the answer's JSON object, an
    // empty one when the body is not a JSON object; the status is not looked
    // at. Throws TransportError or CancellationError.
    JSON::Object post(std::string_view url, const std::vector<std::pair<std::string, std::string>>& form,
                      std::stop_token token) const;
};

}  // namespace ovellin
