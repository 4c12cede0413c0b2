// The tolerant readers of GitHub's answers, as the loaders call them: each
// reads any JSON value without failing (nothing, or a record), and every
// record it gives is one the store can keep, its stored form read back
// through text equal to itself. The search-page reader instead fails whole
// with GitHubError::invalidResponse, never with a page missing a node.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Loaders/CIDataLoader.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RoundTrip.h"

namespace {

using namespace ovellin;

template <class Record>
void recordsFuzzRoundTrip(const Record& record, const char* name) {
    ovellin::fuzz::checkRoundTrip(record, name);
}

template <class Record>
void recordsFuzzRoundTrip(const std::optional<Record>& record, const char* name) {
    if (record) recordsFuzzRoundTrip(*record, name);
}

// Every reader on one value.
void recordsFuzzReadAll(const JSON& value) {
    recordsFuzzRoundTrip(PullRequest::fromJSON(value), "PullRequest");
    recordsFuzzRoundTrip(RepoInfo::fromJSON(value), "RepoInfo");
    recordsFuzzRoundTrip(CommitInfo::fromJSON(value), "CommitInfo");
    recordsFuzzRoundTrip(BranchInfo::fromJSON(value), "BranchInfo");
    recordsFuzzRoundTrip(BranchProtection::fromJSON(value), "BranchProtection");
    recordsFuzzRoundTrip(CheckContext::fromJSON(value), "CheckContext");
    recordsFuzzRoundTrip(ActivityEvent::fromJSON(value, "repo"), "ActivityEvent");
    recordsFuzzRoundTrip(WorkflowRun::fromJSON(value, "repo"), "WorkflowRun");
    recordsFuzzRoundTrip(RunnerInfo::fromJSON(value), "RunnerInfo");
    try {
        const MyWorkLoader::SearchPage page = MyWorkLoader::parseSearchPage(value);
        FUZZ_CHECK(page.pullRequests.size() == value["nodes"].array().size(), "a search page lost nodes");
        for (const PullRequest& pullRequest : page.pullRequests) recordsFuzzRoundTrip(pullRequest, "PullRequest");
    } catch (const GitHubError& e) {
        FUZZ_CHECK(e.kind() == GitHubError::Kind::invalidResponse, e.what());
    }
}

// The readers get the answer's nested values too, as the loaders hand them
// a node, a connection or a list element; at most `budget` of them.
void recordsFuzzWalk(const JSON& value, int& budget) {
    if (budget-- <= 0) return;
    recordsFuzzReadAll(value);
    for (const auto& [key, member] : value.object()) {
        if (member.kind() == JSON::Kind::object || member.kind() == JSON::Kind::array) recordsFuzzWalk(member, budget);
    }
    for (const JSON& item : value.array()) {
        if (item.kind() == JSON::Kind::object || item.kind() == JSON::Kind::array) recordsFuzzWalk(item, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JSON document;
    try {
        document = JSON::parse(ovellin::fuzz::bytes(data, size));
    } catch (const JSONDecodingError&) {
        return 0;
    }
    int budget = 64;
    recordsFuzzWalk(document, budget);
    return 0;
}
