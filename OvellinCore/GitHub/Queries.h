// Every GraphQL document the program sends to GitHub, byte for byte. The
// senders supply the variables; GitHubClient::graphQL posts text and variables.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ovellin::Queries {

// One page of the organization's unarchived repositories with default-branch
// activity, branches, protection and ruleset count (read by RepoInfo::fromJSON).
// Variables: org, after, since, weekSince, pageSize.
const std::string& orgRepos();
// The OrgRepos selection for one repository, plus isArchived.
// Variables: org, repo, since, weekSince.
const std::string& pickedRepo();
// One page of 100 repositories, archived ones included. Variables: org, after.
const std::string& repoList();
// The member count and the first 100 member logins. Variable: org.
const std::string& orgMembers();
// Whether the organization resolves, the viewer is a member and any
// repository is visible (read by OrgAccessChecker). Variable: org.
const std::string& access();
// The viewer's login and first 100 organizations. No variables.
const std::string& viewerOrgs();
// One page of a pull-request search, hits with fragment PR.
// Variables: q, after, pageSize.
const std::string& searchPRs();
// The viewer's login and three searches (review requested, authored,
// assigned), hits with fragments PR, PRChecks and PROpinions.
// Variables: review, authored, assigned.
const std::string& myWork();
// A further page of one of myWork's searches. Variables: q, after, pageSize.
const std::string& myWorkPage();

// The Delivery operation: one block per repository name, aliased r0, r1, ...
// in the order given, with its recent deployments in the environments $envs
// and its recent releases. Variables: org, envs.
//
// Each name is written inside a GraphQL string with its double quotes,
// backslashes and control characters removed, so no name can end the string
// early or break the document. An empty list gives nothing: an operation
// without blocks would declare variables it never uses, which GitHub rejects,
// so there is nothing to send.
std::optional<std::string> deliveryRepos(const std::vector<std::string>& names);

}  // namespace ovellin::Queries
