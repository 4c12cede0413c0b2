/*
 * Checks how activity events and workflow runs are built from API-style JSON, what is derived from
 * a run, and how both records survive encoding. Reading goes through fromJSON, which takes the
 * repository name as a separate argument and gives an empty optional when a required key is
 * missing or malformed. The records' own format goes through encode and decode, and there a
 * missing key throws instead. The derived values are tested on runs filled in by hand, so those
 * checks do not depend on the reader.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"

namespace ovellin {
namespace activity_tests {

// The text must parse, since the result is dereferenced without a check.
Date at(const char* text) { return *ISODate::parse(text); }

TEST(ActivityEventReader, ReadsAFullItem) {
    auto event = ActivityEvent::fromJSON(JSON::parse(R"({
      "id": 1296269, "ref": "refs/heads/feature/a/b", "timestamp": "2024-05-01T10:00:00Z",
      "activity_type": "force_push", "actor": {"login": "ann", "id": 1},
      "before": "6dcb09b5", "after": "aa218f56", "node_id": "X"})"),
                                         "api");
    ASSERT_TRUE(event);
    // The fields are positional: id, repository, branch, time, type, actor, before, after. The
    // repository is the second argument of fromJSON, the branch has lost its "refs/heads/" prefix
    // but kept its inner slashes, and the extra "node_id" is ignored.
    EXPECT_EQ(*event, (ActivityEvent{1296269, "api", "feature/a/b", at("2024-05-01T10:00:00Z"), "force_push", "ann",
                                     "6dcb09b5", "aa218f56"}));
}

TEST(ActivityEventReader, BranchesAndActors) {
    struct Case {
        const char* fields;
        const char* branch;
        const char* actor;
    };
    // Only one leading "refs/heads/" is removed, and the match is case-sensitive:
    // "refs/heads/refs/heads/x" becomes "refs/heads/x", while a tag ref or "Refs/Heads/main" stays
    // whole. The actor falls back to "unknown" unless it is an object whose login is a string.
    for (auto c : {Case{R"("ref": "refs/heads/")", "", "unknown"},
                   Case{R"("ref": "refs/tags/v1.0")", "refs/tags/v1.0", "unknown"},
                   Case{R"("ref": "main", "actor": null)", "main", "unknown"},
                   Case{R"("ref": "Refs/Heads/main", "actor": {"id": 3})", "Refs/Heads/main", "unknown"},
                   Case{R"("ref": "refs/heads/main", "actor": {"login": 3})", "main", "unknown"},
                   Case{R"("ref": "refs/heads/main", "actor": "ann")", "main", "unknown"},
                   Case{R"("ref": "refs/heads/refs/heads/x", "actor": {"login": "bo"})", "refs/heads/x", "bo"}}) {
        SCOPED_TRACE(c.fields);
        // The case's fields are spliced into an item that already has the other required keys.
        // None of the cases sets "before" or "after", so both must read as empty text rather than
        // make the item fail.
        auto event = ActivityEvent::fromJSON(
            JSON::parse(std::string(R"({"id": 1, "timestamp": "2024-05-01T10:00:00Z", "activity_type": "push", )") +
                        c.fields + "}"),
            "web");
        ASSERT_TRUE(event);
        EXPECT_EQ(event->branch, c.branch);
        EXPECT_EQ(event->actor, c.actor);
        EXPECT_EQ(event->before, "");
        EXPECT_EQ(event->after, "");
        EXPECT_EQ(event->repo, "web");
    }
}

TEST(ActivityEventReader, RequiredKeys) {
    // Each object breaks one required key, by leaving it out or giving it the wrong type, and the
    // last item is no object at all. Nothing is converted: an id of "1" is refused although it
    // holds a number.
    const char* items[] = {
        R"({"ref": "main", "timestamp": "2024-05-01T10:00:00Z", "activity_type": "push"})",
        R"({"id": "1", "ref": "main", "timestamp": "2024-05-01T10:00:00Z", "activity_type": "push"})",
        R"({"id": 1, "timestamp": "2024-05-01T10:00:00Z", "activity_type": "push"})",
        R"({"id": 1, "ref": null, "timestamp": "2024-05-01T10:00:00Z", "activity_type": "push"})",
        R"({"id": 1, "ref": "main", "activity_type": "push"})",
        R"({"id": 1, "ref": "main", "timestamp": "May 1st", "activity_type": "push"})",
        R"({"id": 1, "ref": "main", "timestamp": "2024-05-01T10:00:00Z"})",
        R"({"id": 1, "ref": "main", "timestamp": "2024-05-01T10:00:00Z", "activity_type": 2})",
        R"([])",
    };
    for (const char* item : items) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(ActivityEvent::fromJSON(JSON::parse(item), "api"));
    }
    // The type is kept as plain text, so a value other than the usual pushes passes through
    // unchanged.
    auto other = ActivityEvent::fromJSON(
        JSON::parse(R"({"id": 1, "ref": "main", "timestamp": "2024-05-01T10:00:00Z", "activity_type": "merge_queue_merge"})"),
        "api");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->type, "merge_queue_merge");
}

TEST(WorkflowRunReader, ReadsAFullRun) {
    auto run = WorkflowRun::fromJSON(JSON::parse(R"({
      "id": 30433642, "name": "CI", "workflow_id": 159038, "head_branch": "main", "head_sha": "acb5820",
      "event": "push", "status": "completed", "conclusion": "failure", "run_attempt": 2,
      "created_at": "2024-05-01T10:00:00Z", "run_started_at": "2024-05-01T10:02:00Z",
      "updated_at": "2024-05-01T10:12:30Z", "html_url": "https://github.com/acme/api/actions/runs/30433642",
      "actor": {"login": "ann"}, "triggering_actor": {"login": "bo"}})"),
                                     "api");
    ASSERT_TRUE(run);
    // The last field is "bo", not "ann": the triggering actor wins over the actor when both have a
    // login.
    EXPECT_EQ(*run, (WorkflowRun{30433642, "api", "CI", 159038, "main", "acb5820", "push", "completed", "failure", 2,
                                 at("2024-05-01T10:00:00Z"), at("2024-05-01T10:02:00Z"), at("2024-05-01T10:12:30Z"),
                                 URL::parse("https://github.com/acme/api/actions/runs/30433642"), "bo"}));
    EXPECT_TRUE(run->isCompleted());
    EXPECT_TRUE(run->isFailure());
    EXPECT_FALSE(run->isSuccess());
    // Measured from the start of the run, not its creation: 10:02:00 to 10:12:30 is 630 seconds,
    // where creation would have given 750.
    EXPECT_EQ(run->duration(), 630.0);
    EXPECT_EQ(run->queueWait(), std::nullopt);  // not the first attempt
}

TEST(WorkflowRunReader, MinimalRunTakesEveryDefault) {
    auto run = WorkflowRun::fromJSON(JSON::parse(R"({"id": 5, "created_at": "2024-05-01T10:00:00Z"})"), "api");
    ASSERT_TRUE(run);
    // Only the three fields set below differ from a default-constructed run, so the comparison
    // ties the reader's fallbacks to the member defaults.
    WorkflowRun expected;
    expected.id = 5;
    expected.repo = "api";
    expected.createdAt = at("2024-05-01T10:00:00Z");
    EXPECT_EQ(*run, expected);
    EXPECT_EQ(run->name, "workflow");
    EXPECT_EQ(run->status, "completed");
    EXPECT_EQ(run->attempt, 1);
    EXPECT_TRUE(run->isCompleted());
    // A missing conclusion is neither success nor failure, even though the status defaults to
    // "completed". Code that needs a failure must ask for it and not negate isSuccess.
    EXPECT_FALSE(run->isSuccess());
    EXPECT_FALSE(run->isFailure());
    EXPECT_FALSE(run->duration());
    EXPECT_FALSE(run->queueWait());

    // The id and the creation time are the only keys a run cannot do without. A date with no time
    // of day does not count as a creation time, and a null id counts as none.
    for (const char* item : {R"({"created_at": "2024-05-01T10:00:00Z"})", R"({"id": 5})",
                             R"({"id": 5, "created_at": "2024-05-01"})", R"({"id": null, "created_at": "2024-05-01T10:00:00Z"})",
                             R"("run")"}) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(WorkflowRun::fromJSON(JSON::parse(item), "api"));
    }
}

TEST(WorkflowRunReader, PartialRuns) {
    // Builds a run from the two required keys plus the given ones. It returns a value, so a fatal
    // assertion cannot be used inside; a failed read is recorded and a default run is handed back
    // to keep the test going.
    auto read = [](const std::string& extra) {
        auto run = WorkflowRun::fromJSON(
            JSON::parse(R"({"id": 5, "created_at": "2024-05-01T10:00:00Z", )" + extra + "}"), "api");
        EXPECT_TRUE(run) << extra;
        return run.value_or(WorkflowRun{});
    };
    // A malformed optional key costs only that field, never the whole run.
    EXPECT_FALSE(read(R"("html_url": 5)").url);
    EXPECT_FALSE(read(R"("html_url": "not a url")").url);
    EXPECT_FALSE(read(R"("run_started_at": "soon", "updated_at": 3)").startedAt);
    // The attempt given as the text "2" is not converted, so the default of 1 stands.
    EXPECT_EQ(read(R"("name": null, "workflow_id": "9", "run_attempt": "2")").attempt, 1);

    struct Actor {
        const char* fields;
        std::optional<std::string> actor;
    };
    // The login is looked up in the triggering actor first, then in the actor. If neither has a
    // string login the field stays empty, unlike in an event, where the actor becomes "unknown".
    for (const auto& c : {Actor{R"("triggering_actor": {"login": "bo"}, "actor": {"login": "ann"})", "bo"},
                          Actor{R"("triggering_actor": null, "actor": {"login": "ann"})", "ann"},
                          Actor{R"("triggering_actor": {"id": 1}, "actor": {"login": "ann"})", "ann"},
                          Actor{R"("actor": {"login": null})", std::nullopt},
                          Actor{R"("triggering_actor": "bo")", std::nullopt}}) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(read(c.fields).actor, c.actor);
    }
}

TEST(WorkflowRunDerived, ConclusionsDurationsAndQueueWaits) {
    struct Case {
        const char* name;
        const char* status;
        std::optional<std::string> conclusion;
        std::int64_t attempt;
        // Times of day on the date the run was created; an empty one leaves the field unset.
        const char* started;
        const char* updated;
        bool success, failure;
        std::optional<double> duration, queueWait;
    };
    // Every run is created at 10:00:00. A start at 10:01:00 and an update at 10:05:00 give a
    // duration of 240 and a queue wait of 60. Duration needs a completed run and an update later
    // than the start, so equal or reversed times give none. Queue wait needs only a start and a
    // first attempt, and a start before creation counts as 0, not as -60.
    const Case cases[] = {
        {"success", "completed", "success", 1, "10:01:00", "10:05:00", true, false, 240.0, 60.0},
        {"timed out", "completed", "timed_out", 1, "10:01:00", "10:01:30", false, true, 30.0, 60.0},
        {"startup failure", "completed", "startup_failure", 1, "", "", false, true, std::nullopt, std::nullopt},
        {"cancelled", "completed", "cancelled", 1, "", "", false, false, std::nullopt, std::nullopt},
        {"skipped", "completed", "skipped", 1, "", "", false, false, std::nullopt, std::nullopt},
        {"upper-case text is another text", "completed", "FAILURE", 1, "", "", false, false, std::nullopt,
         std::nullopt},
        {"no time between start and update", "completed", "success", 1, "10:01:00", "10:01:00", true, false,
         std::nullopt, 60.0},
        {"update before start", "completed", "success", 1, "10:02:00", "10:01:00", true, false, std::nullopt, 120.0},
        {"still running", "in_progress", std::nullopt, 1, "10:01:00", "10:05:00", false, false, std::nullopt, 60.0},
        {"second attempt", "completed", "success", 2, "10:01:00", "10:05:00", true, false, 240.0, std::nullopt},
        {"started before it was created", "completed", "success", 1, "09:59:00", "10:05:00", true, false, 360.0,
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkflowRun run;
        run.id = 1;
        run.repo = "api";
        run.status = c.status;
        run.conclusion = c.conclusion;
        run.attempt = c.attempt;
        run.createdAt = at("2024-05-01T10:00:00Z");
        // Tests the first character, since the table marks an absent time with empty text and not
        // with a null pointer.
        if (*c.started) run.startedAt = at((std::string("2024-05-01T") + c.started + "Z").c_str());
        if (*c.updated) run.updatedAt = at((std::string("2024-05-01T") + c.updated + "Z").c_str());
        EXPECT_EQ(run.isSuccess(), c.success);
        EXPECT_EQ(run.isFailure(), c.failure);
        EXPECT_EQ(run.duration(), c.duration);
        EXPECT_EQ(run.queueWait(), c.queueWait);
    }
}

TEST(ActivityCoding, RecordsRoundTrip) {
    const JSON runJSON = JSON::parse(R"({"id": 5, "created_at": "2024-05-01T10:00:00Z", "name": "CI"})");
    auto run = WorkflowRun::fromJSON(runJSON, "api");
    auto again = WorkflowRun::fromJSON(runJSON, "api");
    EXPECT_EQ(run, again);
    // Equal runs must hash equally, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<WorkflowRun>{}(*run), std::hash<WorkflowRun>{}(*again));
    // The repository is part of a run's identity: the same JSON read for "web" is another run.
    EXPECT_NE(run, WorkflowRun::fromJSON(runJSON, "web"));

    JSON encoded = run->encode();
    // Empty optionals are left out of the encoded object and not written as null. Of the run's 15
    // fields these 5 are unset, which leaves the 10 keys counted below.
    for (const char* key : {"conclusion", "startedAt", "updatedAt", "url", "actor"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(encoded.object().count(key), 0u);
    }
    EXPECT_EQ(encoded.object().size(), 10u);
    // Goes through serialized text, so dates and numbers must survive as JSON and not just as
    // in-memory values.
    EXPECT_EQ(WorkflowRun::decode(JSON::parse(encoded.serialized())), *run);

    // Fills the five optionals that were absent above, so that both forms of each are covered by a
    // round trip.
    WorkflowRun full = *run;
    full.conclusion = "success";
    full.startedAt = at("2024-05-01T10:01:00Z");
    full.updatedAt = at("2024-05-01T10:03:00Z");
    full.url = URL::parse("https://github.com/acme/api/actions/runs/5");
    full.actor = "ann";
    EXPECT_EQ(WorkflowRun::decode(full.encode()), full);
    // Unequal values may share a hash in general; here the check shows that at least one of the
    // five added fields feeds into it.
    EXPECT_NE(std::hash<WorkflowRun>{}(full), std::hash<WorkflowRun>{}(*run));

    ActivityEvent event{7, "api", "main", at("2024-05-01T10:00:00Z"), "push", "ann", "", "abc"};
    EXPECT_EQ(ActivityEvent::decode(JSON::parse(event.encode().serialized())), event);
    // Decoding is stricter than reading: fromJSON turns an absent "before" into empty text, while
    // decode throws. The event's own "before" is empty, so encode must still write the key for the
    // round trip above to work.
    JSON::Object missing = event.encode().object();
    missing.erase("before");
    EXPECT_THROW(ActivityEvent::decode(JSON(missing)), DecodingError);
}

}  // namespace activity_tests
}  // namespace ovellin
