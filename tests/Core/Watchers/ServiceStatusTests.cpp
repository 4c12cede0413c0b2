// Reading GitHub Actions' state from the status page's components document,
// its stored form, and fetching the document from a real local server.
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Watchers/ServiceStatus.h"
#include "Platform/Foundation/Cancellation.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using testing::url;

TEST(ServiceStatusParse, TheFirstComponentNamedActionsDecides) {
    const struct {
        const char* name;
        const char* document;
        std::optional<ServiceStatus> expected;
    } cases[] = {
        {"among other components, null description",
         R"({"components":[{"name":"Git Operations","status":"major_outage"},
                           {"name":"Actions","status":"partial_outage","description":null},
                           {"name":"Pages","status":"operational"}]})",
         ServiceStatus{"partial_outage", std::nullopt}},
        {"with a description",
         R"({"components":[{"name":"Actions","status":"operational","description":"Workflows"}]})",
         ServiceStatus{"operational", "Workflows"}},
        {"a description that is not a text",
         R"({"components":[{"name":"Actions","status":"degraded_performance","description":5}]})",
         ServiceStatus{"degraded_performance", std::nullopt}},
        {"texts as the program shows outside text",
         R"({"components":[{"name":"Actions","status":"major_outage\u202e","description":"Down\u001b[2J\nsince \u2066noon\u2069"}]})",
         ServiceStatus{"major_outage", "Down[2J since noon"}},
        {"only the first Actions counts",
         R"({"components":[{"name":"Actions","status":"operational"},{"name":"Actions","status":"major_outage"}]})",
         ServiceStatus{"operational", std::nullopt}},
        {"a first Actions without a text status ends the search",
         R"({"components":[{"name":"Actions","status":3},{"name":"Actions","status":"major_outage"}]})", std::nullopt},
        {"a first Actions without status", R"({"components":[{"name":"Actions"},{"name":"Actions","status":"x"}]})",
         std::nullopt},
        {"names compare exactly",
         R"({"components":[{"name":"actions","status":"x"},{"name":" Actions","status":"y"}]})", std::nullopt},
        {"elements that are not objects are skipped",
         R"({"components":[1,"Actions",null,[{"name":"Actions"}],{"name":7},{"name":"Actions","status":"major_outage"}]})",
         ServiceStatus{"major_outage", std::nullopt}},
        {"no components", R"({"page":{}})", std::nullopt},
        {"components is an object", R"({"components":{"name":"Actions","status":"operational"}})", std::nullopt},
        {"empty components", R"({"components":[]})", std::nullopt},
        {"an array", R"([{"name":"Actions","status":"operational"}])", std::nullopt},
        {"a text", R"("Actions")", std::nullopt},
        {"null", "null", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceStatus::parse(JSON::parse(c.document)), c.expected) << c.name;
    }
}

TEST(ServiceStatusCoding, DescriptionIsLeftOutWhenAbsentAndActionsIsRequired) {
    EXPECT_EQ(ServiceStatus({"operational", std::nullopt}).encode().serialized(), R"({"actions":"operational"})");
    const ServiceStatus full{"major_outage", "Down"};
    EXPECT_EQ(full.encode().serialized(), R"({"actions":"major_outage","description":"Down"})");
    EXPECT_EQ(ServiceStatus::decode(full.encode()), full);
    EXPECT_EQ(ServiceStatus::decode(JSON::parse(R"({"actions":"x","description":null})")),
              (ServiceStatus{"x", std::nullopt}));
    EXPECT_THROW(ServiceStatus::decode(JSON::parse(R"({"description":"Down"})")), DecodingError);

    // Equal values hash alike; an absent description differs from an empty one.
    const std::hash<ServiceStatus> hash;
    EXPECT_EQ(hash(full), hash(ServiceStatus{"major_outage", "Down"}));
    EXPECT_NE((ServiceStatus{"x", std::nullopt}), (ServiceStatus{"x", ""}));
}

TEST(ServiceStatusAddresses, TheStatusPage) {
    EXPECT_EQ(ServiceStatus::componentsURL().scheme(), "https");
    EXPECT_EQ(ServiceStatus::componentsURL().host(), ServiceStatus::homePage().host());
    EXPECT_EQ(ServiceStatus::componentsURL().path(), "/api/v2/components.json");
    EXPECT_EQ(ServiceStatus::host(), "githubstatus.com");
}

class ServiceStatusFetch : public testing::FakeGitHubTest {};

TEST_F(ServiceStatusFetch, ReadsTheDocumentWithoutCredentials) {
    github.answer("GET", "/api/v2/components.json", FakeResponse::fixture("status/components.json"));
    const auto status = ServiceStatus::fetch(*client, url(github.url("/api/v2/components.json")));
    EXPECT_EQ(status,
              (ServiceStatus{"operational", std::string("Workflows, Compute and Orchestration for GitHub Actions")}));
    const auto requests = github.requests("/api/v2/components.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(ServiceStatusFetch, AnyFailureGivesNoStatus) {
    github.answer("GET", "/html", FakeResponse::raw("<html>maintenance</html>", 503, "text/html"));
    github.answer("GET", "/other", FakeResponse::json({{"components", {{{"name", "Pages"}, {"status", "x"}}}}}));
    github.answer("GET", "/outage", FakeResponse::json({{"components", {{{"name", "Actions"}, {"status", "major_outage"}}}}}, 503));
    EXPECT_EQ(ServiceStatus::fetch(*client, url(github.url("/html"))), std::nullopt);
    EXPECT_EQ(ServiceStatus::fetch(*client, url(github.url("/other"))), std::nullopt);
    // The status page's own answer status is not looked at: a document is read.
    EXPECT_EQ(ServiceStatus::fetch(*client, url(github.url("/outage"))), (ServiceStatus{"major_outage", std::nullopt}));

    // Nobody listens on a port of a server that has ended.
    std::string closed;
    {
        fakes::FakeGitHub gone;
        closed = gone.url("/api/v2/components.json");
    }
    EXPECT_EQ(ServiceStatus::fetch(*client, url(closed)), std::nullopt);
}

TEST_F(ServiceStatusFetch, CancellationIsPassedOn) {
    github.answer("GET", "/api/v2/components.json", FakeResponse::fixture("status/components.json"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ServiceStatus::fetch(*client, url(github.url("/api/v2/components.json")), stop.get_token()),
                 CancellationError);
}

}  // namespace
}  // namespace ovellin
