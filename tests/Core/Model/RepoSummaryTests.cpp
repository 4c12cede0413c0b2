/*
 * Checks how a RepoSummary is written to JSON, read back, compared and hashed. The coding tests
 * compare the serialized text or the decoded record with the original, and a table of hand-written
 * documents must either decode to one fixed record or throw DecodingError. The last test separates
 * the identity given by id() from equality.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/RepoSummary.h"

namespace ovellin {
namespace {

using namespace std::chrono;

// Whole seconds, because the stored text carries no fraction: a time with milliseconds could not
// come back equal.
const Date kPushed = Date{sys_days{year{2025} / 2 / 28}} + hours{23} + minutes{59} + seconds{59};

TEST(RepoSummaryCoding, AbsentOptionalsAreLeftOut) {
    const RepoSummary bare{"api", false, true, std::nullopt, std::nullopt};
    const JSON json = bare.encode();
    // Comparing the whole text also fixes the key order and shows that an empty optional gives no
    // key, not a null.
    EXPECT_EQ(json.serialized(), R"({"isArchived":true,"isPrivate":false,"name":"api"})");
    EXPECT_EQ(RepoSummary::decode(json), bare);
}

TEST(RepoSummaryCoding, FullRecordRoundTrips) {
    const RepoSummary full{"web", true, false, kPushed, "The storefront"};
    const JSON json = JSON::parse(full.encode().serialized(true));
    EXPECT_EQ(json["pushedAt"].stringValue(), "2025-02-28T23:59:59Z");
    EXPECT_EQ(RepoSummary::decode(json), full);
}

TEST(RepoSummaryCoding, RequiredAndOptionalKeys) {
    struct Case {
        const char* json;
        bool reads;
    };
    // The two accepted rows share one expected record, so null, a missing optional and an unknown
    // key must all lead to the same result.
    for (const auto& c : {
             Case{R"({"name": "api", "isPrivate": false, "isArchived": false, "pushedAt": null, "description": null})",
                  true},
             Case{R"({"name": "api", "isPrivate": false, "isArchived": false, "other": 1})", true},
             Case{R"({"isPrivate": false, "isArchived": false})", false},
             Case{R"({"name": null, "isPrivate": false, "isArchived": false})", false},
             Case{R"({"name": "api", "isArchived": false})", false},
             Case{R"({"name": "api", "isPrivate": "no", "isArchived": false})", false},
             Case{R"({"name": "api", "isPrivate": false})", false},
             Case{R"({"name": "api", "isPrivate": false, "isArchived": 0})", false},
             Case{R"({"name": "api", "isPrivate": false, "isArchived": false, "pushedAt": "2025-02-28"})", false},
             Case{R"({"name": "api", "isPrivate": false, "isArchived": false, "pushedAt": "2025-02-28T23:59:59.120Z"})",
                  false},
             Case{R"({"name": "api", "isPrivate": false, "isArchived": false, "description": ["x"]})", false},
             Case{R"("api")", false},
         }) {
        const JSON json = JSON::parse(c.json);
        if (c.reads) {
            EXPECT_EQ(RepoSummary::decode(json), (RepoSummary{"api", false, false, std::nullopt, std::nullopt}))
                << c.json;
        } else {
            EXPECT_THROW(RepoSummary::decode(json), DecodingError) << c.json;
        }
    }
}

TEST(RepoSummary, IdentityIsTheNameButEqualityIsEveryField) {
    const RepoSummary live{"api", false, false, kPushed, "API"};
    RepoSummary archived = live;
    archived.isArchived = true;
    EXPECT_EQ(live.id(), archived.id());
    EXPECT_NE(live, archived);

    RepoSummary undescribed = live;
    undescribed.description.reset();
    EXPECT_NE(live, undescribed);

    // Four values go in and three stay: the second live is a duplicate, while the other two share
    // its name but differ in one field.
    const std::unordered_set<RepoSummary> set{live, archived, undescribed, live};
    EXPECT_EQ(set.size(), 3u);
    // Equal records must hash alike, or a set could hold the same record twice.
    EXPECT_EQ(std::hash<RepoSummary>{}(live), std::hash<RepoSummary>{}(RepoSummary(live)));
}

}  // namespace
}  // namespace ovellin
