// GitHub's rules for organization logins and repository names, checked before
// a name from settings or from an answer goes into a REST path or a search.
#pragma once
#include <string>
#include <string_view>

namespace ovellin::GitHubNames {

// ASCII letters, digits and hyphens, 1 to 39 of them. Newer accounts have
// no doubled, leading or trailing hyphen, but older ones may, so only the
// characters are checked: none of them needs escaping in a path or a search.
bool isValidLogin(std::string_view login);
// ASCII letters, digits, '.', '-' and '_', at most 100, and neither "." nor "..".
bool isValidRepoName(std::string_view name);

// The name itself when valid; otherwise throws GitHubError::notFound naming
// it, since GitHub can hold no such organization or repository.
const std::string& requireLogin(const std::string& login);
const std::string& requireRepoName(const std::string& name);

// "orgs/<org>" and "repos/<org>/<repo>" after both checks.
std::string orgPath(const std::string& org);
std::string repoPath(const std::string& org, const std::string& repo);

}  // namespace ovellin::GitHubNames
