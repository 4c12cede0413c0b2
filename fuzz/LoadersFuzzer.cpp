// The loaders on GitHub's answers: each load turns whatever GitHub answers
// (the input: one byte that picks the load, then the answers
// "<status>|Name: value...\n<body>" separated by "\n=====\n") into its
// record through the readers it uses in the application. A load fails only
// as it says it does: the security and CI loads only when the token is
// refused (what they cannot read becomes a note), the others with the client's errors and nothing
// partial. Every record a load returns is stored and read back unchanged,
// and the token goes only to the API.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/Loaders/CIDataLoader.h"
#include "OvellinCore/Loaders/DeliveryLoader.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "OvellinCore/Loaders/OrgActivityLoader.h"
#include "OvellinCore/Loaders/RepoList.h"
#include "OvellinCore/Loaders/SecurityLoader.h"
#include "OvellinCore/Model/Settings.h"
#include "fuzz/FuzzClient.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RoundTrip.h"

namespace {

using namespace ovellin;

const Date loadersFuzzNow = dateFromSeconds(1'750'000'000);

// One recently pushed repository, so each load reads one repository's
// answers, one after another.
std::vector<RepoInfo> loadersFuzzRepos() {
    RepoInfo repo;
    repo.name = "api";
    repo.url = URL::parse("https://github.com/acme/api");
    repo.pushedAt = addingSeconds(loadersFuzzNow, -3600);
    repo.defaultBranch = "main";
    return {repo};
}

OvellinSettings loadersFuzzSettings() {
    OvellinSettings settings;
    settings.org = "acme";
    settings.repoSelectionMode = RepoSelectionMode::picked;
    settings.repoAllowList = {"api"};
    return settings;
}

// The loads that fail only when cancelled.
bool loadersFuzzNeverFails(std::uint8_t which) { return which == 2 || which == 3 || which == 4; }

void loadersFuzzLoad(std::uint8_t which, const GitHubClient& client) {
    switch (which) {
    case 0: {
        const MyWork work = MyWorkLoader::load(client, loadersFuzzSettings(), std::string("dev"));
        fuzz::checkRoundTrip(work, "MyWork");
        break;
    }
    case 1: {
        const OrgActivity activity = OrgActivityLoader::load(client, loadersFuzzSettings(), loadersFuzzNow);
        fuzz::checkRoundTrip(activity, "OrgActivity");
        break;
    }
    case 2:
        fuzz::checkRoundTrip(CIDataLoader::load(client, "acme", loadersFuzzRepos(), loadersFuzzNow), "CIData");
        break;
    case 3:
        fuzz::checkRoundTrip(CIDataLoader::loadMainlineRuns(client, "acme", loadersFuzzRepos(), Rules()),
                             "MainlineRuns");
        break;
    case 4: fuzz::checkRoundTrip(SecurityLoader::load(client, "acme"), "SecurityData"); break;
    case 5:
        fuzz::checkRoundTrip(DeliveryLoader::load(client, loadersFuzzSettings(), loadersFuzzRepos(), loadersFuzzNow),
                             "DeliveryData");
        break;
    default:
        for (const RepoSummary& repo : RepoList::load(client, "acme")) fuzz::checkRoundTrip(repo, "RepoSummary");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0] % 7;
    auto transport = std::make_shared<fuzz::InputTransport>(fuzz::split(fuzz::bytes(data + 1, size - 1)));
    const auto client = fuzz::makeClient(transport);
    try {
        loadersFuzzLoad(which, *client);
    } catch (const std::exception& e) {
        const bool documented = dynamic_cast<const GitHubError*>(&e) || dynamic_cast<const TransportError*>(&e) ||
                                dynamic_cast<const JSONDecodingError*>(&e);
        // A refused token, or a spent budget, stops every load.
        const bool allowed = loadersFuzzNeverFails(which) ? GitHubError::endsPass(e) : documented;
        FUZZ_CHECK(allowed,
                   std::string("load ") + std::to_string(which) + " threw " + typeid(e).name() + ": " + e.what());
    }
    fuzz::checkCredentialsStayHome(*transport);
    return 0;
}
