/*
 * Turns one GraphQL query about an organization into an access state with an optional detail text.
 * check sends the query; an answer then goes to classify, and a thrown GitHubError goes to
 * outcomeOf. Both look for a restriction before anything else in a list of messages, so a
 * restriction gives the same state whether it came beside data or as an error.
 */
#include "OvellinCore/GitHub/OrgAccessChecker.h"

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/Queries.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::OrgAccessChecker {
namespace {

using Outcome = std::pair<OrgAccess::State, std::optional<std::string>>;

std::optional<std::string> firstOf(const std::vector<std::string>& messages) {
    if (messages.empty()) return std::nullopt;
    return messages.front();
}

// Ignores case and looks at each message, since the telling one need not be first.
bool namesUnresolvedOrganization(const std::vector<std::string>& messages) {
    for (const auto& message : messages)
        if (Unicode::containsIgnoringCase(message, "could not resolve to an organization")) return true;
    return false;
}

// A GitHub error thrown by the GraphQL call.
Outcome outcomeOf(const GitHubError& error) {
    switch (error.kind()) {
        case GitHubError::Kind::graphQL: {
            const auto& messages = error.messages();
            if (auto state = restriction(messages)) return {*state, firstOf(messages)};
            // This kind of error carries no data, so the message alone decides; classify also
            // requires a null organization.
            if (namesUnresolvedOrganization(messages)) return {OrgAccess::State::notFound, firstOf(messages)};
            return {OrgAccess::State::unknown, firstOf(messages)};
        }
        case GitHubError::Kind::orgAccess:
            // The error kind already says that access is restricted, so a message without a known
            // phrase falls back to awaitingApproval rather than unknown.
            return {restriction({error.message()}).value_or(OrgAccess::State::awaitingApproval), error.message()};
        default:
            return {OrgAccess::State::unknown, error.errorDescription()};
    }
}

}  // namespace

Outcome classify(const JSON& data, const std::vector<std::string>& errors) {
    const JSON& org = data["organization"];
    // front() is in range because restriction finds nothing in an empty list. The detail is the
    // first message even when a later one matched.
    if (auto state = restriction(errors)) return {*state, errors.front()};
    if (!errors.empty()) {
        // GitHub answers an unknown login with a null organization beside a
        // NOT_FOUND message, not with null data.
        if (org.isNull() && namesUnresolvedOrganization(errors)) return {OrgAccess::State::notFound, errors.front()};
        return {OrgAccess::State::unknown, errors.front()};
    }

    if (org.isNull()) return {OrgAccess::State::notFound, std::nullopt};
    if (org.kind() != JSON::Kind::object) return {OrgAccess::State::unknown, std::nullopt};
    auto member = org["viewerIsAMember"].boolValue();
    if (!member) return {OrgAccess::State::unknown, std::nullopt};
    // Membership is decided before the count, so a non-member who sees no repositories is reported
    // as notMember, not noRepositories.
    if (!*member) return {OrgAccess::State::notMember, std::nullopt};
    auto repositories = org["repositories"]["totalCount"].intValue();
    if (!repositories) return {OrgAccess::State::unknown, std::nullopt};
    // A totalCount of 0 gives noRepositories, while 12 gives ok.
    return {*repositories == 0 ? OrgAccess::State::noRepositories : OrgAccess::State::ok, std::nullopt};
}

OrgAccess check(const GitHubClient& client, const std::string& org, Date now, std::stop_token token) {
    Outcome outcome{OrgAccess::State::unknown, std::nullopt};
    try {
        JSON::Object variables;
        variables.emplace("org", JSON(org));
        auto answer = client.graphQL(Queries::access(), variables, token);
        outcome = classify(answer.data, answer.errors);
    } catch (const GitHubError& error) {
        // GitHubError derives from std::exception, so this handler must stay ahead of the general
        // one, which would lose the kind and its messages.
        outcome = outcomeOf(error);
    } catch (const std::exception& error) {
        // Transport and decoding failures, cancellation.
        outcome = {OrgAccess::State::unknown, std::string(error.what())};
    } catch (...) {
        // Never throws: an error of no known type is an unknown state without detail.
        outcome = {OrgAccess::State::unknown, std::nullopt};
    }
    // Failures are stamped with `now` too, so checkedAt tells when the check was made, not that it
    // succeeded.
    return OrgAccess{org, outcome.first, outcome.second, now};
}

}  // namespace ovellin::OrgAccessChecker
