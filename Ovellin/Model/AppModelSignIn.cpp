// Signing in with a token: proving it against GitHub, listing the user's
// organizations, deciding whether the stored state still belongs to the
// account, and the retry of the saved session.
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Services/CredentialDigest.h"
#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/Queries.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin {

namespace {

const Logger& signInLog() {
    static const Logger logger("app.ovellin.mac", "auth");
    return logger;
}

// The viewer's login and the organizations the GraphQL answer lists.
struct ViewerOrganizations {
    std::string login;
    std::vector<OrgChoice> orgs;
    // Organizations GitHub listed without showing them (single sign-on, IP
    // allow list or OAuth app policy of that organization) and its messages.
    std::size_t withheld = 0;
    std::vector<std::string> messages;
};

// Throws GitHubError when the answer does not name the viewer and a list of
// organizations. An organization that refuses this app comes back as null
// (or without its login) next to a message: it is left out, so a member of
// one restricted organization can still sign in. Any other entry without a
// login means the list is broken.
ViewerOrganizations readViewer(const GitHubClient::GraphQLResponse& response) {
    const JSON& viewer = response.data["viewer"];
    std::optional<std::string> login = viewer["login"].stringValue();
    const JSON& nodes = viewer["organizations"]["nodes"];
    if (!login || nodes.kind() != JSON::Kind::array) {
        if (!response.errors.empty()) throw GitHubError::graphQL(response.errors);
        throw GitHubError::invalidResponse();
    }
    ViewerOrganizations result;
    result.login = std::move(*login);
    result.messages = response.errors;
    for (const JSON& node : nodes.array()) {
        if (std::optional<std::string> org = node["login"].stringValue()) {
            result.orgs.push_back(OrgChoice{std::move(*org), node["name"].stringValue()});
        } else if (node.isNull() || !response.errors.empty()) {
            ++result.withheld;
        } else {
            throw GitHubError::invalidResponse();
        }
    }
    return result;
}

// Adds the memberships GraphQL did not list (compared exactly), without a name.
void mergeMemberships(std::vector<OrgChoice>& orgs, const std::vector<JSON>& memberships) {
    for (const JSON& membership : memberships) {
        std::optional<std::string> org = membership["organization"]["login"].stringValue();
        if (!org) continue;
        const bool listed =
            std::any_of(orgs.begin(), orgs.end(), [&](const OrgChoice& choice) { return choice.login == *org; });
        if (!listed) orgs.push_back(OrgChoice{std::move(*org), std::nullopt});
    }
}

// By login ignoring case, as the organization pickers show them.
void sortByLogin(std::vector<OrgChoice>& orgs) {
    std::stable_sort(orgs.begin(), orgs.end(), [](const OrgChoice& a, const OrgChoice& b) {
        return Unicode::lowercased(a.login) < Unicode::lowercased(b.login);
    });
}

// The two reads of a sign-in, each on the worker pool.
auto fetchViewer(std::shared_ptr<GitHubClient> client) {
    return runBlocking([client = std::move(client)](std::stop_token stop) {
        return client->graphQLAcrossOrganizations(Queries::viewerOrgs(), {}, stop);
    });
}

auto fetchMemberships(std::shared_ptr<GitHubClient> client) {
    return runBlocking([client = std::move(client)](std::stop_token stop) {
        return client->restPaged("user/memberships/orgs", {{"state", "active"}, {"per_page", "100"}}, std::nullopt, 3,
                                 stop);
    });
}

// The text the user sees for a failed sign-in.
std::string userFacingText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KeychainError& e) {
        return e.localizedDescription();
    } catch (...) {
        return errorDescription(error);
    }
}

}  // namespace

std::string AppModel::authFailureResult(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        return e.kind() == GitHubError::Kind::unauthorized ? "unauthorized" : "github_error";
    } catch (const TransportError&) {
        return "network";
    } catch (...) {
        return "failed";
    }
}

Task<> AppModel::signIn(std::string tokenText, bool interactive, int generation) {
    // The model may be gone when a read comes back: test that first.
    std::weak_ptr<bool> alive = alive_;
    auto stale = [this, alive, generation](const std::stop_token& stop) {
        return alive.expired() || stop.stop_requested() || attempts_.current() != generation;
    };
    if (stale(co_await currentStopToken())) co_return;

    // This client serves the whole signed-in session; from its first request
    // on, no log line shows its token, whatever GitHub echoes of it.
    Logger::learnSecret(tokenText);
    GitHubClient::Options options = deps_.github.clientOptions;
    const Runtime& runtime = Runtime::current();
    if (!options.clock) {
        options.clock = [timers = runtime.sharedTimers()] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(timers->now()));
        };
    }
    if (!options.wallClock) options.wallClock = runtime.wallClock();
    auto client = std::make_shared<GitHubClient>(tokenText, GitHubHosts::current().api, std::move(options));

    std::exception_ptr failure;
    ViewerOrganizations viewer;
    try {
        GitHubClient::GraphQLResponse answer = co_await fetchViewer(client);
        if (!stale(co_await currentStopToken())) viewer = readViewer(answer);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (stale(co_await currentStopToken())) co_return;
        if (viewer.withheld > 0) {
            std::string line = "left out " + std::to_string(viewer.withheld) +
                               " organizations that do not let this app read them";
            for (const std::string& message : viewer.messages) line += "; " + message;
            signInLog().notice(line);
        }

        try {
            const std::vector<JSON> memberships = co_await fetchMemberships(client);
            mergeMemberships(viewer.orgs, memberships);
        } catch (...) {
            // The GraphQL organizations alone will do.
        }
        sortByLogin(viewer.orgs);
        if (stale(co_await currentStopToken())) co_return;

        const std::string digest = tokenDigest(tokenText);
        const std::optional<std::string> storedDigest = store.credentialDigest();
        const bool credentialChanged = !storedDigest || *storedDigest != digest;

        if (interactive) {
            try {
                co_await deps_.home.tokenStore->save(tokenText);
            } catch (...) {
                failure = std::current_exception();
            }
            // A newer attempt, a sign-out or sample data while the keychain
            // was busy decides; their own keychain calls come after this save.
            if (!failure && stale(co_await currentStopToken())) co_return;
        }

        if (!failure) {
            std::shared_ptr<ModelEngine> old = engine.get();
            engine.set(nullptr);
            if (old || credentialChanged || isDemo.get()) {
                stopLoops();
                generations_.cancelRecheck();
                store.bumpWatchGeneration();
                invalidateSession();
                store.clearSnapshots();
                snapshots.set({});
                lastRefresh.set({});
                access.set(std::nullopt);
                retireEngine(old);
            }
            if (credentialChanged || isDemo.get()) {
                try {
                    store.clearSnoozes();
                } catch (const std::exception& error) {
                    signInLog().error(std::string("Could not clear the snoozes: ") + error.what());
                }
                snoozed.set({});
                clearOrgSelection();
            }
            login.set(viewer.login);
            orgs.set(std::move(viewer.orgs));
            mergeKnownOrgs();
            rememberOrg(settings().org);
            signInLog().notice("signed in, " + std::to_string(orgs.get().size()) + " orgs visible");
            token.set(tokenText);
            if (isDemo.get()) {
                isDemo.set(false);
                store.clearSnapshots();
                snapshots.set({});
            }
            try {
                store.saveCredentialDigest(digest);
            } catch (...) {
            }
            // A sign-out before this one no longer applies.
            std::error_code ignored;
            std::filesystem::remove(store.root() / signedOutMarkFile, ignored);
            clearProblem({ProblemKind::tokenRefusedAtLaunch, ProblemKind::tokenNotRemoved});
            // The keychain took the token: a pending read of a locked keychain
            // has nothing left to restore.
            keychainUnavailable.set(false);
            attempts_.cancelKeychainRetry();
            store.setSignedIn(true);
            authError.set(std::nullopt);
            startEngine(client);

            if (interactive) {
                if (attempts_.launchToken() != std::optional<std::string>(tokenText)) {
                    attempts_.giveUpLaunchToken();
                }
                JSON::Object props;
                props["result"] = JSON("ok");
                props["orgs_visible"] = JSON(static_cast<long long>(orgs.get().size()));
                track("sign_in_finished", JSON(std::move(props)));
                needsOrgChoice.set(true);
                stopLoops();
                showOnboarding();
            } else if (!settings().org.empty()) {
                co_await checkAccessAndStart();
            } else {
                showOnboarding();
            }
            co_return;
        }
    }

    // A failure of the GitHub calls, of the answer or of the keychain.
    if (stale(co_await currentStopToken())) co_return;
    authError.set(userFacingText(failure));
    if (interactive) {
        JSON::Object props;
        props["result"] = JSON(authFailureResult(failure));
        track("sign_in_finished", JSON(std::move(props)));
    }
    if (isTokenRejection(failure) && !interactive) {
        // The saved token no longer works (revoked or expired): sign out,
        // and say so where the user looks.
        signInLog().notice("GitHub refused the saved token; signing out and clearing the stored session");
        signOutWith(KeychainPrompt::never);
        showProblem(ProblemKind::tokenRefusedAtLaunch, tokenRefusedAtLaunchText());
        co_return;
    }
    if (!interactive) {
        signInLog().notice("Could not restore the saved sign-in (" + authFailureResult(failure) + ": " +
                           errorDescription(failure) + ")" + (canRestoreSession() ? "; trying again in 60 s" : ""));
    }
    scheduleSavedSessionRetry(interactive ? 0 : 60);
}

std::string AppModel::tokenRefusedAtLaunchText() {
    return L10n::text(
        "Signed out: GitHub no longer accepts the saved token (it may have been revoked or have expired). Sign in "
        "again to keep watching.",
        "Shown in the window after GitHub refused the token saved by an earlier session");
}

void AppModel::showProblem(ProblemKind kind, std::string text) {
    problemKind_ = kind;
    problem.set(std::move(text));
}

void AppModel::clearProblem(std::initializer_list<ProblemKind> kinds) {
    if (!problemKind_ || std::find(kinds.begin(), kinds.end(), *problemKind_) == kinds.end()) return;
    problemKind_.reset();
    problem.set(std::nullopt);
}

bool AppModel::showsSignOutProblem() const {
    return problemKind_ == ProblemKind::tokenRefusedAtLaunch || problemKind_ == ProblemKind::tokenNotRemoved;
}

void AppModel::scheduleSavedSessionRetry(double after, KeychainPrompt prompt) {
    if (!canRestoreSession()) return;
    const int g = attempts_.current();
    attempts_.cancelSavedSessionRetry();
    std::weak_ptr<bool> alive = alive_;
    TaskHandle retry = spawn([this, alive, after, prompt, g, launchToken = *attempts_.launchToken()]() -> Task<> {
        // A cancelled wait: the checks below end the retry.
        co_await pauseFor(after);
        auto ended = [&](const std::stop_token& stop) {
            return alive.expired() || stop.stop_requested() || !canRestoreSession() || attempts_.current() != g;
        };
        if (ended(co_await currentStopToken())) co_return;
        // Only while the keychain still holds the launch token (the user
        // signed out or another account was saved otherwise).
        const TokenRead held = co_await readStoredToken(prompt);
        if (ended(co_await currentStopToken())) co_return;
        if (held.outcome == TokenRead::Outcome::unavailable) {
            // A locked keychain cannot say; ask it again in a minute, never with a prompt.
            signInLog().notice("The keychain did not answer; the saved sign-in is tried again in 60 s");
            scheduleSavedSessionRetry(60);
            co_return;
        }
        if (held.value() != std::optional<std::string>(launchToken)) co_return;
        const int generation = attempts_.begin();
        co_await signIn(launchToken, false, generation);
    });
    attempts_.setSavedSessionRetry(std::move(retry));
}

}  // namespace ovellin
