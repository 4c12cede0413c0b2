// The organization-wide data set of one refresh: the watched repositories,
// their recent pull requests and the push events of the active ones.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

struct OrgActivity {
    std::string org;
    Date fetchedAt;                         // the refresh time the load was given
    std::vector<RepoInfo> repos;            // watched repositories, most recently pushed first
    std::vector<PullRequest> pullRequests;  // recent and idle searches merged, each pull request once
    std::vector<ActivityEvent> activity;    // push events, newest first
    std::vector<std::string> notes;         // search notes first, then push-activity notes
    // GitHub's limit held the push-activity reads: `activity` is incomplete
    // and tells nothing until the limit ends (GitHubError::routeLimit).
    // Kept by no store: not encoded.
    bool pushActivityHeld = false;
    std::optional<Date> pushActivityHeldUntil;

    // The repository named exactly `name` (case-sensitive), or nullptr.
    const RepoInfo* repo(std::string_view name) const;

    // Every key is required when decoding; throws DecodingError.
    JSON encode() const;
    static OrgActivity decode(const JSON& json);
    friend bool operator==(const OrgActivity&, const OrgActivity&) = default;
};

// The repositories of one activity by name, for code that looks up many:
// answers as OrgActivity::repo does (the first repository of that name)
// without a scan each time. Valid while the activity is neither changed
// nor destroyed.
class RepoIndex {
public:
    explicit RepoIndex(const OrgActivity& activity);
    const RepoInfo* find(std::string_view name) const;

private:
    std::unordered_map<std::string_view, const RepoInfo*> byName_;
};

}  // namespace ovellin
