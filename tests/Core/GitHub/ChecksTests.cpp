/*
 * Checks how GitHub's check runs and commit statuses are read into one record type, and how that
 * record and the review records are stored. Two paths are covered. fromJSON takes GitHub's own
 * nodes and is lenient: a missing or unusable field gets a default or stays empty, and a node of
 * another type gives no record. encode and decode handle the program's own form and are strict, so
 * a bad field throws DecodingError. isFailed and isRunning are computed from the strings the
 * reader stored, which is why reader and predicates are tested together.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"

namespace ovellin {
namespace checks_tests {

// The parse result is dereferenced directly, so pass only complete timestamps, date and time with
// zone, as the tests here do.
Date at(const char* text) { return *ISODate::parse(text); }

// The two databaseId values must not be swapped: the outer 9001 is the job, and 77, nested under
// checkSuite.workflowRun, is the run.
TEST(CheckContextReader, ReadsAFullCheckRun) {
    auto check = CheckContext::fromJSON(JSON::parse(R"({
      "__typename": "CheckRun", "name": "build", "status": "COMPLETED", "conclusion": "FAILURE", "databaseId": 9001,
      "detailsUrl": "https://github.com/acme/api/runs/9001", "startedAt": "2024-05-01T11:01:00Z",
      "completedAt": "2024-05-01T11:05:00Z",
      "checkSuite": {"workflowRun": {"databaseId": 77, "workflow": {"name": "CI"}}}})"));
    ASSERT_TRUE(check);
    // Aggregate initialization follows the declaration order of the fields, so reordering
    // CheckContext changes what these positions mean. The false marks a check run rather than a
    // commit status, and the nullopt after the URL is the description, which a check run node does
    // not fill.
    CheckContext expected{"build",
                          "COMPLETED",
                          "FAILURE",
                          false,
                          9001,
                          77,
                          "CI",
                          URL::parse("https://github.com/acme/api/runs/9001"),
                          std::nullopt,
                          at("2024-05-01T11:01:00Z"),
                          at("2024-05-01T11:05:00Z")};
    EXPECT_EQ(*check, expected);
    EXPECT_TRUE(check->isFailed());
    EXPECT_FALSE(check->isRunning());
}

// A commit status has no status and conclusion pair, so the reader derives both from state:
// SUCCESS becomes status COMPLETED with conclusion SUCCESS. createdAt takes the place of the start
// time. The node also carries databaseId and completedAt, and the expected record shows that both
// are ignored for this type.
TEST(CheckContextReader, ReadsAFullCommitStatus) {
    auto status = CheckContext::fromJSON(JSON::parse(R"({
      "__typename": "StatusContext", "context": "deploy/preview", "state": "SUCCESS",
      "targetUrl": "https://preview.example/42", "description": "Deployed", "createdAt": "2024-05-01T11:02:00Z",
      "databaseId": 5, "completedAt": "2024-05-01T11:03:00Z"})"));
    ASSERT_TRUE(status);
    CheckContext expected{"deploy/preview", "COMPLETED", "SUCCESS", true, std::nullopt, std::nullopt, std::nullopt,
                          URL::parse("https://preview.example/42"), "Deployed", at("2024-05-01T11:02:00Z"),
                          std::nullopt};
    EXPECT_EQ(*status, expected);
    EXPECT_FALSE(status->isFailed());
    EXPECT_FALSE(status->isRunning());
}

TEST(CheckContextReader, PartialEntriesAndTheirPredicates) {
    struct Case {
        const char* node;
        const char* name;
        const char* status;
        std::optional<std::string> conclusion;
        bool failed;
        bool running;
    };
    // An absent CheckRun status counts as COMPLETED, while an absent or null StatusContext state
    // counts as PENDING, so only the latter is running. Names fall back to "check" or "status",
    // also when the value is no string, as with the number 4. Status and conclusion keep the
    // spelling GitHub sent, and the predicates ignore case: "Timed_Out" is stored as is and still
    // counts as failed. CANCELLED is neither failed nor running.
    const Case cases[] = {
        {R"({"__typename": "CheckRun"})", "check", "COMPLETED", std::nullopt, false, false},
        {R"({"__typename": "CheckRun", "status": "IN_PROGRESS"})", "check", "IN_PROGRESS", std::nullopt, false, true},
        {R"({"__typename": "CheckRun", "status": "queued"})", "check", "queued", std::nullopt, false, true},
        {R"({"__typename": "CheckRun", "status": "completed"})", "check", "completed", std::nullopt, false, false},
        {R"({"__typename": "CheckRun", "conclusion": "failure"})", "check", "COMPLETED", "failure", true, false},
        {R"({"__typename": "CheckRun", "conclusion": "Timed_Out"})", "check", "COMPLETED", "Timed_Out", true, false},
        {R"({"__typename": "CheckRun", "conclusion": "STARTUP_FAILURE"})", "check", "COMPLETED", "STARTUP_FAILURE",
         true, false},
        {R"({"__typename": "CheckRun", "conclusion": "ACTION_REQUIRED"})", "check", "COMPLETED", "ACTION_REQUIRED",
         true, false},
        {R"({"__typename": "CheckRun", "conclusion": "SUCCESS"})", "check", "COMPLETED", "SUCCESS", false, false},
        {R"({"__typename": "CheckRun", "conclusion": "CANCELLED", "name": 4})", "check", "COMPLETED", "CANCELLED",
         false, false},
        {R"({"__typename": "StatusContext", "state": "ERROR"})", "status", "COMPLETED", "ERROR", true, false},
        {R"({"__typename": "StatusContext"})", "status", "PENDING", "PENDING", false, true},
        {R"({"__typename": "StatusContext", "state": null, "context": "ci"})", "ci", "PENDING", "PENDING", false,
         true},
        // Only the exact text sets the status; the predicate upper-cases.
        {R"({"__typename": "StatusContext", "state": "pending"})", "status", "COMPLETED", "pending", false, true},
        {R"({"__typename": "StatusContext", "state": "failure"})", "status", "COMPLETED", "failure", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto check = CheckContext::fromJSON(JSON::parse(c.node));
        // The lines below dereference the result, so an empty one must end the test here instead
        // of moving on to the next row.
        ASSERT_TRUE(check);
        EXPECT_EQ(check->name, c.name);
        EXPECT_EQ(check->status, c.status);
        EXPECT_EQ(check->conclusion, c.conclusion);
        EXPECT_EQ(check->isFailed(), c.failed);
        EXPECT_EQ(check->isRunning(), c.running);
        // No node in the table has a completion time or an address, so neither may be made up, not
        // even for a completed entry.
        EXPECT_FALSE(check->completedAt);
        EXPECT_FALSE(check->url);
    }
}

TEST(CheckContextReader, OtherEntriesYieldNothing) {
    // The type name is matched exactly, so "checkrun" is refused although the predicates ignore
    // case. The last rows are not objects at all, and the reader has to answer them with an empty
    // result, not an exception.
    for (const char* node : {R"({"__typename": "Commit"})", R"({"__typename": "checkrun"})", R"({"name": "build"})",
                             R"({"__typename": 1})", R"("CheckRun")", R"(null)", R"([])"}) {
        SCOPED_TRACE(node);
        EXPECT_FALSE(CheckContext::fromJSON(JSON::parse(node)));
    }
}

// One unusable part must not cost the whole record. The null workflowRun empties the run ID and
// workflow name, the bad address empties the URL, and a date without a time empties startedAt,
// while the job ID 12 survives.
TEST(CheckContextReader, CheckSuiteWithoutWorkflowRunKeepsTheJob) {
    auto check = CheckContext::fromJSON(JSON::parse(
        R"({"__typename": "CheckRun", "databaseId": 12, "checkSuite": {"workflowRun": null},
            "detailsUrl": "not a url", "startedAt": "2024-05-01"})"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->jobID, 12);
    EXPECT_FALSE(check->runID);
    EXPECT_FALSE(check->workflowName);
    EXPECT_FALSE(check->url);
    EXPECT_FALSE(check->startedAt);
}

TEST(ChecksCoding, RecordsRoundTripWithEmptyOptionalsLeftOut) {
    CheckContext run{"build", "COMPLETED", "FAILURE", false, 9001, 77, "CI", URL::parse("https://x.example/r"),
                     std::nullopt, at("2024-05-01T11:01:00Z"), at("2024-05-01T11:05:00Z")};
    // Going through serialized text also proves that dates, the URL and the integers survive being
    // written out and parsed again, which decoding the in-memory value would not show.
    EXPECT_EQ(CheckContext::decode(JSON::parse(run.encode().serialized())), run);

    CheckContext bare;
    bare.name = "check";
    bare.status = "COMPLETED";
    JSON encoded = bare.encode();
    // Empty optionals are left out rather than written as null, so a new optional field keeps this
    // count at 3, while a new mandatory one raises it.
    EXPECT_EQ(encoded.object().size(), 3u);  // name, status, isStatusContext
    EXPECT_EQ(CheckContext::decode(encoded), bare);

    Review review{"bo", "APPROVED", std::nullopt};
    EXPECT_EQ(review.encode().object().count("submittedAt"), 0u);
    EXPECT_EQ(Review::decode(review.encode()), review);
    ReviewRequest request{"core", true};
    EXPECT_EQ(ReviewRequest::decode(request.encode()), request);

    // Unlike fromJSON, decode fills in no defaults: a missing state, a string where a boolean
    // belongs and the fraction 1.5 for an integer ID are each refused.
    EXPECT_THROW(Review::decode(JSON::parse(R"({"author": "bo"})")), DecodingError);
    EXPECT_THROW(ReviewRequest::decode(JSON::parse(R"({"name": "core", "isTeam": "yes"})")), DecodingError);
    EXPECT_THROW(CheckContext::decode(JSON::parse(R"({"name": "b", "status": "S", "isStatusContext": false,
                                                      "jobID": 1.5})")),
                 DecodingError);
}

}  // namespace checks_tests
}  // namespace ovellin
