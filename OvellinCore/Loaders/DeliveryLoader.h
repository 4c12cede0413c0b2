// What the Delivery card measures over the last 30 days: deployments to the
// production environments with their status history, published releases and
// the merged pull requests of the watched repositories.
#pragma once
#include <cstddef>
#include <stop_token>
#include <vector>

#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class GitHubClient;

namespace DeliveryLoader {

// Repositories per Delivery request, and the merged-pull-request search's limits.
inline constexpr std::size_t reposPerRequest = 10;
inline constexpr int mergedSearchPages = 4;
inline constexpr int mergedSearchPageSize = 50;

// Reads the deliveries of the 30 days before `now`, one request after
// another. All or nothing: throws GitHubError (or the client's error) when a
// request fails or an answer cannot be read.
DeliveryData load(const GitHubClient& client, const OvellinSettings& settings, const std::vector<RepoInfo>& repos,
                  Date now, std::stop_token token = {});

}  // namespace DeliveryLoader

}  // namespace ovellin
