/*
 * Checks organization and repository names by length and ASCII characters, and builds the start of
 * REST paths from those that pass. orgPath and repoPath go through the require functions, which
 * throw before any path is returned, so a name cannot bring a slash, space or percent sign into
 * it.
 */
#include "OvellinCore/GitHub/GitHubNames.h"

#include "OvellinCore/GitHub/GitHubError.h"

namespace ovellin::GitHubNames {

namespace {
// Compares ranges by hand because std::isalnum depends on the locale and is undefined for negative
// char values.
bool isASCIIAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

bool isValidLogin(std::string_view login) {
    if (login.empty() || login.size() > 39) return false;
    for (const char c : login) {
        if (!isASCIIAlnum(c) && c != '-') return false;
    }
    return true;
}

bool isValidRepoName(std::string_view name) {
    // "." and ".." would pass the character check but act as steps within a path.
    if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
    for (const char c : name) {
        if (!isASCIIAlnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

const std::string& requireLogin(const std::string& login) {
    if (!isValidLogin(login)) throw GitHubError::notFound(login);
    return login;
}

const std::string& requireRepoName(const std::string& name) {
    if (!isValidRepoName(name)) throw GitHubError::notFound(name);
    return name;
}

std::string orgPath(const std::string& org) { return "orgs/" + requireLogin(org); }

std::string repoPath(const std::string& org, const std::string& repo) {
    return "repos/" + requireLogin(org) + "/" + requireRepoName(repo);
}

}  // namespace ovellin::GitHubNames
