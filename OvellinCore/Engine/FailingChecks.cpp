/*
 * Finds a reason for each failed check that has a job, trying the cheapest source first: the
 * engine's cache, then the check's own conclusion, then the job's steps and log fetched from
 * GitHub. The fetches run with the engine's lock released, so the pass is tested for being current
 * again after each one, before shared state is touched. A pass that is no longer current returns
 * an empty map, though the reasons it has already cached stay.
 */
#include "OvellinCore/Engine/FailingChecks.h"

#include "OvellinCore/Engine/WatchEngine.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/Model/CIFailureClassifier.h"
#include "OvellinCore/Watchers/NeedsMeWatcher.h"
#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace FailingChecks {

bool hasFailingChecks(const PullRequest& pr) { return pr.hasFailingChecks(); }

bool isFailedConclusion(const std::optional<std::string>& conclusion) {
    // A missing conclusion counts as not failed.
    return conclusion && CheckContext::isFailure(CheckContext::conclusionFromRaw(*conclusion));
}

std::optional<std::string> failingStep(const JSON& job) {
    if (job.kind() != JSON::Kind::object) return std::nullopt;
    const JSON& steps = job["steps"];
    if (steps.kind() != JSON::Kind::array) return std::nullopt;
    for (const JSON& step : steps.array()) {
        if (step.kind() == JSON::Kind::object && step["conclusion"].stringValue() == "failure") {
            // The search ends at the first failed step even when its name is no text, so a later
            // failed step is not reported in its place.
            return step["name"].stringValue();
        }
    }
    return std::nullopt;
}

}  // namespace FailingChecks

std::map<std::string, CIFailure> WatchEngine::classifyFailures(Lock& lock, const Run& run,
                                                               const std::vector<PullRequest>& pullRequests,
                                                               int budget) {
    std::map<std::string, CIFailure> result;
    // A reference into `run` that the requests also use while the lock is released, so `run` must
    // outlive them.
    const std::string& org = run.settings.org;
    for (const PullRequest& pr : pullRequests) {
        if (!pr.hasFailingChecks()) continue;
        for (const CheckContext& check : pr.checks) {
            if (!check.isFailed()) continue;
            if (!isCurrent(run)) return {};
            // A check without a job is known only by its name, which other
            // pull requests of the repository share: one pull request's
            // reason would be shown on another's. The card classifies such
            // a check from its own conclusion, name and description.
            if (!check.jobID) continue;
            const std::string key = failureKey(pr.repo, check);

            // A hit costs no budget, and it wins over the check's present conclusion.
            if (auto cached = state_.ciFailureCache.find(key); cached != state_.ciFailureCache.end()) {
                result[key] = cached->second;
                continue;
            }
            if (auto reason = CIFailureClassifier::fromConclusion(check.conclusion)) {
                const CIFailure failure{*reason, check.name, run.now};
                state_.ciFailureCache[key] = failure;
                result[key] = failure;
                continue;
            }
            // This result stays out of the cache, so a later pass can still fetch a job skipped
            // here for want of budget. With a budget of 2 and three jobs to fetch, the first two
            // are fetched and the third lands here.
            if (check.isStatusContext || budget <= 0) {
                result[key] =
                    CIFailureClassifier::classify(check.conclusion, check.name, std::nullopt, check.description, run.now);
                continue;
            }

            // The requests run without the engine's lock; what they need is copied.
            const std::shared_ptr<const GitHubClient> client = client_;
            const std::stop_token token = run.token;
            const std::string repo = pr.repo;
            const std::int64_t jobID = *check.jobID;
            const auto jobPath = [&] {
                return GitHubNames::repoPath(org, repo) + "/actions/jobs/" + Number::integer(jobID);
            };
            const std::optional<std::string> step = unlocked(lock, [&]() -> std::optional<std::string> {
                try {
                    return FailingChecks::failingStep(client->cachedGET(client->makeURL(jobPath()), token).json);
                } catch (const GitHubError& error) {
                    // An error that ends the pass leaves the whole function, so the caller gets no
                    // map; others cost only this one clue.
                    if (GitHubError::endsPass(error)) throw;
                    return std::nullopt;
                } catch (...) {
                    return std::nullopt;  // best effort: the log and the names still classify the failure
                }
            });
            // The engine may have moved on while the lock was released; a stale pass stops before
            // asking for the log.
            if (!isCurrent(run)) return {};
            const std::optional<std::string> log = unlocked(lock, [&]() -> std::optional<std::string> {
                try {
                    return client->text(jobPath() + "/logs", logTailBytes, token);
                } catch (const GitHubError& error) {
                    if (GitHubError::endsPass(error)) throw;
                    return std::nullopt;
                } catch (...) {
                    return std::nullopt;  // best effort: the step and the names still classify the failure
                }
            });
            // Has to come before the cache write below, or a stale pass would store its reason.
            if (!isCurrent(run)) return {};
            const CIFailure failure = CIFailureClassifier::classify(check.conclusion, check.name, step, log, run.now);
            state_.ciFailureCache[key] = failure;
            result[key] = failure;
            // One unit covers both calls for a job, so a budget of 3 allows up to six calls to the
            // client.
            --budget;
        }
    }
    return result;
}

}  // namespace ovellin
