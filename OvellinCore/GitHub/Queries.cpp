/*
 * Keeps the GraphQL operations as constants and hands them out as complete documents. The fixed
 * ones are built once, on first use; those that spread fragments are joined with the fragment
 * texts, because GraphQL wants a document to define each fragment it spreads and to spread each
 * one it defines. The delivery operation alone is assembled anew on each call, since its blocks
 * follow from the repository names. Paged operations select pageInfo, whose endCursor becomes
 * $after of the next request.
 */
#include "OvellinCore/GitHub/Queries.h"

#include <string_view>

#include "Platform/Foundation/Number.h"

namespace ovellin::Queries {
namespace {

// The texts are written out exactly as sent; every line feed inside a literal
// is part of the document. The sizes guard against a stray edit.

constexpr std::string_view orgReposText = R"gql(query OrgRepos($org: String!, $after: String, $since: GitTimestamp!, $weekSince: GitTimestamp!, $pageSize: Int!) {
  organization(login: $org) {
    repositories(first: $pageSize, after: $after, orderBy: {field: PUSHED_AT, direction: DESC}, isArchived: false) {
      pageInfo { hasNextPage endCursor }
      nodes {
        name url pushedAt isPrivate
        defaultBranchRef {
          name
          branchProtectionRule { pattern requiresApprovingReviews requiredApprovingReviewCount requiresStatusChecks allowsForcePushes allowsDeletions isAdminEnforced }
          target { ... on Commit {
            lastWeek: history(since: $weekSince, first: 1) { totalCount }
            history(since: $since, first: 100) { totalCount nodes {
            oid committedDate messageHeadline url
            author { name user { login } }
          } } } }
        }
        refs(refPrefix: "refs/heads/", first: 100, orderBy: {field: TAG_COMMIT_DATE, direction: DESC}) {
          totalCount
          nodes { name
            associatedPullRequests(first: 1) { totalCount }
            target { ... on Commit { committedDate author { name user { login } } } } }
        }
        rulesets(first: 1, includeParents: true) { totalCount }
      }
    }
  }
  rateLimit { cost remaining resetAt }
})gql";
// The size is in bytes, with a line feed as one. An intended edit of the text has to change this
// number too, or the build stops here.
static_assert(orgReposText.size() == 1290);

// The alias lastWeek is needed because one selection set may not hold the field history twice with
// different arguments. That history asks for one commit since only its totalCount matters; the
// other delivers up to 100 commits, while its totalCount can be higher. isArchived is selected
// because a repository fetched by name may be archived, whereas orgRepos filters such ones out.
constexpr std::string_view pickedRepoText = R"gql(query PickedRepo($org: String!, $repo: String!, $since: GitTimestamp!, $weekSince: GitTimestamp!) {
  repository(owner: $org, name: $repo) {
    name url pushedAt isPrivate isArchived
    defaultBranchRef {
      name
      branchProtectionRule { pattern requiresApprovingReviews requiredApprovingReviewCount requiresStatusChecks allowsForcePushes allowsDeletions isAdminEnforced }
      target { ... on Commit {
        lastWeek: history(since: $weekSince, first: 1) { totalCount }
        history(since: $since, first: 100) { totalCount nodes {
          oid committedDate messageHeadline url
          author { name user { login } }
        } } } }
    }
    refs(refPrefix: "refs/heads/", first: 100, orderBy: {field: TAG_COMMIT_DATE, direction: DESC}) {
      totalCount
      nodes { name
        associatedPullRequests(first: 1) { totalCount }
        target { ... on Commit { committedDate author { name user { login } } } } }
    }
    rulesets(first: 1, includeParents: true) { totalCount }
  }
  rateLimit { cost remaining resetAt }
})gql";
static_assert(pickedRepoText.size() == 1045);

// Without an isArchived filter both kinds arrive, so the field itself is selected to tell them
// apart.
constexpr std::string_view repoListText = R"gql(query RepoList($org: String!, $after: String) {
  organization(login: $org) {
    repositories(first: 100, after: $after, orderBy: {field: PUSHED_AT, direction: DESC}) {
      pageInfo { hasNextPage endCursor }
      nodes { name isPrivate isArchived pushedAt description }
    }
  }
  rateLimit { cost remaining resetAt }
})gql";
static_assert(repoListText.size() == 324);

// The count is not bound by the page: with 250 members totalCount is 250 while nodes holds 100
// logins.
constexpr std::string_view orgMembersText = R"gql(query OrgMembers($org: String!) {
  organization(login: $org) { membersWithRole(first: 100) { totalCount nodes { login } } }
  rateLimit { cost remaining resetAt }
})gql";
static_assert(orgMembersText.size() == 165);

// The lists are asked for one element each because only their totalCount is selected.
constexpr std::string_view accessText = R"gql(query Access($org: String!) {
  organization(login: $org) {
    login
    viewerIsAMember
    repositories(first: 1) { totalCount }
    membersWithRole(first: 1) { totalCount }
  }
  rateLimit { cost remaining resetAt }
})gql";
static_assert(accessText.size() == 221);

// Unlike the other operations this one selects no rateLimit, so its reply states no cost.
constexpr std::string_view viewerOrgsText = R"gql(query ViewerOrgs {
  viewer { login organizations(first: 100) { nodes { login name avatarUrl } } }
})gql";
static_assert(viewerOrgsText.size() == 100);

// GitHub's search type ISSUE covers pull requests as well as issues. A plain issue among the hits
// matches no inline fragment and arrives as an empty object, which PullRequest::fromJSON turns
// into nothing for lack of a number. The text ends in a line feed so that the fragment joined
// after it starts on its own line.
constexpr std::string_view searchPRsText = R"gql(query SearchPRs($q: String!, $after: String, $pageSize: Int!) {
  search(query: $q, type: ISSUE, first: $pageSize, after: $after) {
    issueCount
    pageInfo { hasNextPage endCursor }
    nodes { ... on PullRequest { ...PR } }
  }
  rateLimit { cost remaining resetAt }
}
)gql";
static_assert(searchPRsText.size() == 274);

// The aliases firstCommit and lastCommit keep the two commits selections apart, which differ in
// their arguments. Next to the last 30 reviews stands the count of them all: a totalCount of 42
// with 30 nodes means 12 were not delivered. A requested reviewer is a user with a login or a team
// with a slug, and __typename says which.
constexpr std::string_view prFragment = R"gql(fragment PR on PullRequest {
  number title url state isDraft createdAt updatedAt mergedAt closedAt
  repository { name }
  author { login }
  mergedBy { login }
  headRefName baseRefName additions deletions changedFiles
  reviewDecision mergeable
  labels(first: 10) { nodes { name } }
  reviewRequests(first: 10) { nodes { requestedReviewer { __typename ... on User { login } ... on Team { slug } } } }
  reviews(last: 30) { totalCount nodes { author { login } state submittedAt } }
  firstCommit: commits(first: 1) { nodes { commit { committedDate } } }
  lastCommit: commits(last: 1) { nodes { commit { oid committedDate statusCheckRollup { state } } } }
})gql";
static_assert(prFragment.size() == 660);

// Spreads the same three fragments as myWork, so hits from a further page have the same shape as
// those from the first.
constexpr std::string_view myWorkPageText = R"gql(query MyWorkPage($q: String!, $after: String, $pageSize: Int!) {
  search(query: $q, type: ISSUE, first: $pageSize, after: $after) { pageInfo { hasNextPage endCursor } nodes { ... on PullRequest { ...PR ...PRChecks ...PROpinions } } }
  rateLimit { cost remaining resetAt }
}
)gql";
static_assert(myWorkPageText.size() == 276);

// Takes the alias checks so that it can stand beside lastCommit from the PR fragment, which
// selects the combined state of the same commit. A context is either a CheckRun or a
// StatusContext, with different fields, hence __typename. At most 50 contexts arrive per pull
// request.
constexpr std::string_view prChecksFragment = R"gql(fragment PRChecks on PullRequest {
  checks: commits(last: 1) { nodes { commit { statusCheckRollup { contexts(first: 50) { nodes {
    __typename
    ... on CheckRun { name status conclusion databaseId detailsUrl startedAt completedAt
      checkSuite { workflowRun { databaseId workflow { name } } } }
    ... on StatusContext { context state targetUrl description createdAt }
  } } } } } }
})gql";
static_assert(prChecksFragment.size() == 393);

// Hits of searchPRs lack this fragment, so their current opinions have to be derived from the
// reviews.
constexpr std::string_view prOpinionsFragment = R"gql(fragment PROpinions on PullRequest {
  mergeStateStatus
  latestOpinionatedReviews(first: 20) { nodes { author { login } state submittedAt } }
})gql";
static_assert(prOpinionsFragment.size() == 144);

// Each search has its own alias and its own pageInfo, because the three run out at different
// points. There is no $after here: this operation gives first pages only, at most 50 + 50 + 30
// hits, and myWorkPage continues a single search from its endCursor.
constexpr std::string_view myWorkText = R"gql(query MyWork($review: String!, $authored: String!, $assigned: String!) {
  viewer { login }
  reviewRequested: search(query: $review, type: ISSUE, first: 50) { pageInfo { hasNextPage endCursor } nodes { ... on PullRequest { ...PR ...PRChecks ...PROpinions } } }
  authored: search(query: $authored, type: ISSUE, first: 50) { pageInfo { hasNextPage endCursor } nodes { ... on PullRequest { ...PR ...PRChecks ...PROpinions } } }
  assigned: search(query: $assigned, type: ISSUE, first: 30) { pageInfo { hasNextPage endCursor } nodes { ... on PullRequest { ...PR ...PRChecks ...PROpinions } } }
  rateLimit { cost remaining resetAt }
}
)gql";
static_assert(myWorkText.size() == 633);

constexpr std::string_view deliveryHead = "query Delivery($org: String!, $envs: [String!]) {\n";
static_assert(deliveryHead.size() == 50);

// Ends inside an open GraphQL string; the name follows, and the first character of
// deliveryBlockBody closes the string.
constexpr std::string_view deliveryBlockOpening = ": repository(owner: $org, name: \"";
static_assert(deliveryBlockOpening.size() == 33);

// The text begins with a quote and a parenthesis, which would end a raw literal without a
// delimiter, so gql is required here. It ends without a line feed; deliveryRepos or deliveryTail
// supplies it.
constexpr std::string_view deliveryBlockBody = R"gql(") {
  name
  deployments(first: 50, environments: $envs, orderBy: {field: CREATED_AT, direction: DESC}) {
    nodes { createdAt environment commitOid latestStatus { state createdAt } statuses(first: 10) { nodes { state createdAt } } }
  }
  releases(first: 20, orderBy: {field: CREATED_AT, direction: DESC}) {
    nodes { createdAt tagName isPrerelease isDraft }
  }
})gql";
static_assert(deliveryBlockBody.size() == 369);

constexpr std::string_view deliveryTail = "\n  rateLimit { cost remaining resetAt }\n}";
static_assert(deliveryTail.size() == 41);

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) text += part;
    return text;
}

// A repository name as it may stand inside a GraphQL string: without double
// quotes, backslashes and control characters.
std::string stringSafe(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. The
        // cast keeps them, so UTF-8 letters survive.
        auto byte = static_cast<unsigned char>(c);
        // Characters are dropped, not escaped: a"b\c becomes abc. A name made up only of such
        // characters becomes empty.
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) continue;
        safe += c;
    }
    return safe;
}

}  // namespace

// The local static is initialized once, even when several threads make the first call together,
// and later calls return a reference to the same string. The accessors below work the same way.
const std::string& orgRepos() {
    static const std::string text(orgReposText);
    return text;
}

const std::string& pickedRepo() {
    static const std::string text(pickedRepoText);
    return text;
}

const std::string& repoList() {
    static const std::string text(repoListText);
    return text;
}

const std::string& orgMembers() {
    static const std::string text(orgMembersText);
    return text;
}

const std::string& access() {
    static const std::string text(accessText);
    return text;
}

const std::string& viewerOrgs() {
    static const std::string text(viewerOrgsText);
    return text;
}

const std::string& searchPRs() {
    static const std::string text = joined({searchPRsText, prFragment});
    return text;
}

const std::string& myWork() {
    // The fragments end without a line feed, so one is put between them; myWorkText brings its
    // own.
    static const std::string text =
        joined({myWorkText, prFragment, "\n", prChecksFragment, "\n", prOpinionsFragment});
    return text;
}

const std::string& myWorkPage() {
    static const std::string text =
        joined({myWorkPageText, prFragment, "\n", prChecksFragment, "\n", prOpinionsFragment});
    return text;
}

// For the names api and web the result is the head, the block r0 for api, a line feed, the block
// r1 for web, and the tail.
std::optional<std::string> deliveryRepos(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string text(deliveryHead);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += '\n';
        // The alias comes from the position, not the name: a repository name may hold hyphens or
        // dots, which GraphQL aliases do not allow, and equal names still get distinct aliases. No
        // name is skipped, so r2 belongs to names[2].
        text += 'r';
        text += Number::integer(static_cast<std::int64_t>(i));
        text += deliveryBlockOpening;
        text += stringSafe(names[i]);
        text += deliveryBlockBody;
    }
    text += deliveryTail;
    return text;
}

}  // namespace ovellin::Queries
