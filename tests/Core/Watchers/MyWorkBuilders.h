// Builders of the user's own pull requests and their checks for the tests of
// the "Needs me" and "I'm waiting on" cards; the viewer is "me".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/MyWork.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin::testing {

inline const std::string kViewer = "me";

// A check run of a workflow job; completed unless a status is given.
inline CheckContext checkRun(const std::string& name, std::optional<std::string> conclusion,
                             std::optional<std::int64_t> jobID = std::nullopt, const std::string& status = "COMPLETED") {
    CheckContext c;
    c.name = name;
    c.status = status;
    c.conclusion = std::move(conclusion);
    c.jobID = jobID;
    return c;
}

// A commit status; its state is the conclusion.
inline CheckContext commitStatus(const std::string& name, std::optional<std::string> state,
                                 std::optional<std::string> description = std::nullopt,
                                 std::optional<Date> startedAt = std::nullopt) {
    CheckContext c;
    c.name = name;
    c.status = "COMPLETED";
    c.conclusion = std::move(state);
    c.isStatusContext = true;
    c.description = std::move(description);
    c.startedAt = startedAt;
    return c;
}

// An open pull request of the viewer, updated when it was opened.
inline PullRequest mine(const std::string& repo, std::int64_t number, Date createdAt) {
    PullRequest p = pr(repo, number, kViewer, createdAt);
    p.mergeable = "MERGEABLE";
    return p;
}

inline PullRequest approved(PullRequest p) {
    p.reviewDecision = "APPROVED";
    p.reviews.push_back(review("rev", p.createdAt, "APPROVED"));
    return p;
}

inline ReviewRequest user(const std::string& login) { return ReviewRequest{login, false}; }
inline ReviewRequest team(const std::string& slug) { return ReviewRequest{slug, true}; }

inline MyWork work(std::vector<PullRequest> reviewRequested, std::vector<PullRequest> authored,
                   std::vector<PullRequest> assigned = {}) {
    MyWork w;
    w.viewer = kViewer;
    w.reviewRequested = std::move(reviewRequested);
    w.authored = std::move(authored);
    w.assigned = std::move(assigned);
    return w;
}

inline std::vector<std::string> chipTexts(const WatchItem& item) {
    std::vector<std::string> out;
    for (const Chip& chip : item.chips) out.push_back(chip.text);
    return out;
}

}  // namespace ovellin::testing
