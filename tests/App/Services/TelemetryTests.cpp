// The usage-statistics recorder against a real loopback HTTP server: what is
// queued, when pings and batches go, and what each answer does to the queue.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OvellinCore/HTTP/CurlTransport.h"
#include "Ovellin/Services/Telemetry.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "tests/Foundation/TestSupport.h"
#include "tests/fakes/RawHTTPServer.h"
#include "tests/fakes/RecordingHTTPServer.h"

namespace ovellin {
namespace {

using nlohmann::json;
using fakes::RecordingHTTPServer;
using testing::ScopedTimeZone;

// 2025-06-15T23:59:00Z
constexpr double lateEvening = 1'750'031'940;

// Runs the recorder on a manually advanced clock while its requests travel over real HTTP to a
// local server. A test prepares stored defaults and environment variables, builds the recorder
// with make(), triggers it through start(), flush(), track() or the clock, and calls settle()
// before it looks at the queue, the defaults or the received requests. The defaults outlive each
// recorder, so a second make() in the same test acts as a relaunch with the earlier state. Tests
// that need an answer held back close the server's gate before the request starts.
class TelemetryTest : public ::testing::Test {
protected:
    ScopedTimeZone zone{"UTC"};
    // One minute before midnight UTC, so small steps of the clock cross into the next UTC day.
    ManualRuntime runtime{dateFromSeconds(lateEvening)};
    RecordingHTTPServer server;
    Defaults defaults{std::nullopt};
    // The channel below is local, which may not send unless this variable is exactly "1"; without
    // it hardly any test here would see a request.
    std::map<std::string, std::string> variables{{"OVELLIN_TELEMETRY_FORCE", "1"}};
    InstallChannel channel = InstallChannel::local;
    std::vector<std::string> widgets;
    // Declared last so that it is destroyed first, while the variables, widgets and defaults that
    // it reaches are still alive.
    std::unique_ptr<Telemetry> telemetry;

    // An empty argument selects the recording server. The new recorder is fully constructed before
    // the assignment destroys the previous one, so it sees only what the old one had already
    // written to the defaults. References into the old queue are invalid afterwards.
    Telemetry& make(std::string endpoint = "") {
        variables["OVELLIN_TELEMETRY_ENDPOINT"] = endpoint.empty() ? server.baseURL() + "/_e/app" : endpoint;
        TelemetryEnvironment environment;
        environment.channel = channel;
        // Looks the name up at each call, so a test can change a variable under a living recorder.
        // The channel, by contrast, is copied when make() runs.
        environment.variable = [this](const char* name) -> std::optional<std::string> {
            auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        environment.osVersion = "6.1.0";
        environment.installedWidgetFamilies = [this] { return widgets; };
        telemetry = std::make_unique<Telemetry>(defaults, std::make_shared<CurlTransport>(), environment);
        return *telemetry;
    }

    // Today's ping counts as sent, so start() and becoming active only upload.
    void pingAlreadySentToday() {
        // Both marks are needed: without the first a first_launch ping would still be due, and
        // without the second the daily one. The day comes from the current manual clock, so the
        // mark goes stale once a test passes midnight UTC.
        defaults.setBool("Telemetry.FirstLaunchSent", true);
        defaults.setString("Telemetry.LastActiveDay", Telemetry::utcDayString(runtime.wallNow()));
    }

    // Waits twice because finishing one request can start another: a delivered ping may record a
    // snapshot and upload it. The idle run in between lets that follow-up begin. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void settle() {
        ASSERT_TRUE(runtime.runUntil([&] { return !telemetry->pingInFlight() && !telemetry->batchInFlight(); }));
        runtime.runUntilIdle();
        ASSERT_TRUE(runtime.runUntil([&] { return !telemetry->pingInFlight() && !telemetry->batchInFlight(); }));
    }

    // Numbered names show the order in the queue. Recording starts no upload here, even for 115
    // events, so a test decides when the batch goes.
    void recordEvents(int count) {
        for (int i = 0; i < count; ++i) telemetry->record("e" + std::to_string(i), json::object(), runtime.wallNow(), false);
    }

    std::vector<RecordingHTTPServer::Request> requestsTo(const std::string& path) {
        std::vector<RecordingHTTPServer::Request> found;
        for (auto& request : server.requests()) {
            // Compares the whole path, so pings to "/_e/app" are not mixed with batches to
            // "/_e/app/events".
            if (request.path == path) found.push_back(request);
        }
        return found;
    }

    static std::vector<std::string> uuids(const json& events) {
        std::vector<std::string> result;
        for (const auto& event : events) result.push_back(event["uuid"]);
        return result;
    }
    // Returns copies, oldest event first, which stay valid after the recorder is replaced.
    std::vector<std::string> queuedUUIDs() const { return uuids(json(telemetry->queue())); }
};

// MARK: - Batches

TEST_F(TelemetryTest, BatchAnswersDecideWhetherTheBatchLeavesTheQueue) {
    struct Case {
        int status;  // 0: the server closes the connection without an answer
        bool removed;
    };
    // Any 2xx removes the batch, and so do 400 and 404, since a batch that the server refuses
    // would otherwise be sent again ahead of newer events at each upload. Status 300, 429, 500 and
    // a dropped connection keep it for another try.
    const Case cases[] = {{200, true}, {204, true}, {299, true}, {300, false}, {400, true},
                          {404, true}, {429, false}, {500, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fakes::RawHTTPServer silent("");
        // Must come before make(), because the recorder loads the stored queue when it is built
        // and the previous case left 15 events there.
        defaults.remove("Telemetry.Queue");
        pingAlreadySentToday();
        make(c.status == 0 ? silent.baseURL() + "/_e/app" : "");
        // The server collects requests across all cases, so the check below counts from here.
        const std::size_t before = server.requests().size();
        recordEvents(115);
        const auto all = queuedUUIDs();
        // A batch holds at most 100 events and one upload sends one batch: of 115 events the
        // oldest 100 go and 15 wait.
        const std::vector<std::string> firstHundred(all.begin(), all.begin() + 100);
        if (c.status != 0) server.answerNext(c.status);
        telemetry->start(false);
        settle();
        EXPECT_EQ(telemetry->queue().size(), c.removed ? 15u : 115u);
        if (c.status != 0) {
            auto sent = server.requests();
            ASSERT_EQ(sent.size(), before + 1);
            const json body = json::parse(sent.back().body);
            EXPECT_EQ(sent.back().path, "/_e/app/events");
            EXPECT_EQ(sent.back().headers["content-type"], "application/json");
            EXPECT_EQ(uuids(body["events"]), firstHundred);
            EXPECT_EQ(body["app"], "ovellin");
            EXPECT_EQ(body["channel"], "local");
            EXPECT_EQ(body["os"], "6.1.0");
            EXPECT_EQ(body["install_id"], defaults.string("Telemetry.InstallID"));
        } else {
            // A queue of 115 would also result if nothing had been sent; this shows that the
            // request did reach the server.
            EXPECT_GE(silent.requestsAnswered(), 1u);
        }
        // The closed connection is left out because that recorder talks to the other server, so
        // this one has no request to compare.
        if (!c.removed && c.status != 0) {
            // The next upload sends the same oldest hundred again.
            telemetry->flush();
            settle();
            const json again = json::parse(server.requests().back().body);
            EXPECT_EQ(uuids(again["events"]), firstHundred);
            EXPECT_EQ(telemetry->queue().size(), 15u);
        }
        // The recorder has to go before the silent server, which is destroyed at the end of this
        // pass.
        telemetry.reset();
    }
}

TEST_F(TelemetryTest, QueueKeepsTheNewest300AndSurvivesARestart) {
    make();
    // One more than the limit: e0 is dropped as the oldest, leaving e1 to e300. Nothing is
    // uploaded, as start() is never called.
    recordEvents(301);
    ASSERT_EQ(telemetry->queue().size(), 300u);
    EXPECT_EQ(telemetry->queue().front()["event"], "e1");
    EXPECT_EQ(telemetry->queue().back()["event"], "e300");
    const json& event = telemetry->queue().back();
    EXPECT_EQ(event["ts"], "2025-06-15T23:59:00.000Z");
    EXPECT_TRUE(event["props"].is_object());
    const std::string uuid = event["uuid"];
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("ABCDEF"), std::string::npos);

    const auto kept = queuedUUIDs();
    make();
    // Equal identifiers mean the events were reloaded, not recorded anew. The second recorder is
    // built while the first still exists, so the queue must already be stored by then and cannot
    // wait for the destructor.
    EXPECT_EQ(queuedUUIDs(), kept);
}

TEST_F(TelemetryTest, AStoredQueueWithOneBadElementStartsEmpty) {
    // The number 3 is not an object, and it costs the whole queue, including the valid event
    // before it. The same text without it loads below, so the bad element is the cause.
    defaults.setJSONText("Telemetry.Queue", R"([{"event":"a","uuid":"1"},3])");
    EXPECT_TRUE(make().queue().empty());
    defaults.setJSONText("Telemetry.Queue", R"([{"event":"a","uuid":"1"}])");
    EXPECT_EQ(make().queue().size(), 1u);
}

TEST_F(TelemetryTest, TwentyTrackedEventsStartAnUploadNineteenDoNot) {
    pingAlreadySentToday();
    make();
    telemetry->start(false);
    // Finishes the start first, so that no request is in flight and the twenty events are the only
    // thing that can start an upload.
    settle();
    for (int i = 0; i < 19; ++i) telemetry->track("onboarding_step", {{"step", "org"}});
    EXPECT_FALSE(telemetry->batchInFlight());
    telemetry->track("onboarding_step", {{"step", "org"}});
    // Already true before the runtime runs again: the twentieth track() call itself marks the
    // batch as in flight.
    EXPECT_TRUE(telemetry->batchInFlight());
    settle();
    EXPECT_TRUE(telemetry->queue().empty());
    EXPECT_EQ(requestsTo("/_e/app/events").size(), 1u);
}

TEST_F(TelemetryTest, EventsRecordedDuringAnUploadSurviveItsDelivery) {
    pingAlreadySentToday();
    make();
    recordEvents(5);
    server.closeGate();
    telemetry->start(false);
    runtime.runUntilIdle();
    // The closed gate holds back the answer. Waiting until the request has arrived makes sure the
    // batch is fixed before the sixth event is recorded.
    server.waitForRequests(1);
    telemetry->track("demo_started");
    server.openGate();
    settle();
    // Delivery removes the five events that were sent, not whatever the queue holds when the
    // answer comes.
    ASSERT_EQ(telemetry->queue().size(), 1u);
    EXPECT_EQ(telemetry->queue().front()["event"], "demo_started");
}

TEST_F(TelemetryTest, TurningOffDuringAnUploadLeavesOnlyTheNotice) {
    pingAlreadySentToday();
    make();
    recordEvents(5);
    server.closeGate();
    telemetry->start(false);
    runtime.runUntilIdle();
    server.waitForRequests(1);
    // Gives the recorder a stored counter, so the check below can see that switching off deletes
    // it.
    telemetry->count("menu_opens", runtime.wallNow());
    telemetry->setEnabled(false);
    server.openGate();
    settle();
    // The five events are cleared by the switch, and the late answer to their upload must not take
    // the notice that now stands in their place. Removing the first five by position would lose
    // it.
    ASSERT_EQ(telemetry->queue().size(), 1u);
    EXPECT_EQ(telemetry->queue().front()["event"], "usage_statistics_changed");
    EXPECT_EQ(telemetry->queue().front()["props"], json({{"enabled", false}}));
    EXPECT_FALSE(defaults.contains("Telemetry.Counts"));
    EXPECT_EQ(defaults.boolValue("Telemetry.Enabled"), false);
    // While off nothing else is recorded, but the notice still goes out.
    telemetry->track("demo_started");
    // Only the notice is left to send, because the track() call just before this is ignored while
    // the switch is off.
    telemetry->flush();
    settle();
    EXPECT_TRUE(telemetry->queue().empty());
    EXPECT_EQ(json::parse(server.requests().back().body)["events"][0]["event"], "usage_statistics_changed");
}

TEST_F(TelemetryTest, AnUnserializableBatchIsDropped) {
    pingAlreadySentToday();
    make();
    // These bytes are not valid UTF-8, so the JSON library throws when it writes them out. The
    // batch can never become a request body, and keeping it would block everything queued behind
    // it.
    telemetry->record("bad", {{"text", std::string("\xff\xfe")}}, runtime.wallNow(), false);
    telemetry->start(false);
    settle();
    EXPECT_TRUE(telemetry->queue().empty());
    EXPECT_TRUE(server.requests().empty());
}

// MARK: - Pings

TEST_F(TelemetryTest, PingAnswersDecideWhetherThePingCountsAsSent) {
    // Stricter than for batches: only 2xx counts. A 400 or 404 drops a batch but leaves the ping
    // due, so it can be tried again.
    for (int status : {200, 204, 299, 300, 400, 404, 429, 500, 0}) {
        SCOPED_TRACE(status);
        // Clears both marks so that a first_launch ping is due in each pass, even after a
        // delivered one.
        defaults.remove("Telemetry.FirstLaunchSent");
        defaults.remove("Telemetry.LastActiveDay");
        fakes::RawHTTPServer silent("");
        make(status == 0 ? silent.baseURL() + "/_e/app" : "");
        if (status != 0) server.answerNext(status);
        telemetry->start(false);
        settle();
        const bool delivered = status >= 200 && status <= 299;
        EXPECT_EQ(defaults.boolValue("Telemetry.FirstLaunchSent").value_or(false), delivered);
        EXPECT_EQ(defaults.string("Telemetry.LastActiveDay").has_value(), delivered);
        if (status != 0) {
            // The last request is the ping itself: no event is queued and no snapshot source is
            // set, so no batch follows it.
            const auto request = server.requests().back();
            EXPECT_EQ(request.path, "/_e/app");
            EXPECT_EQ(request.headers.at("content-type"), "application/json");
            const json body = json::parse(request.body);
            EXPECT_EQ(body["event"], "first_launch");
            for (const char* key : {"install_id", "app", "version", "build", "channel", "os"}) {
                EXPECT_TRUE(body.contains(key)) << key;
            }
        }
        telemetry.reset();
    }
}

TEST_F(TelemetryTest, OnePingPerUTCDay) {
    make();
    telemetry->start(false);
    settle();
    ASSERT_EQ(requestsTo("/_e/app").size(), 1u);
    // The stored day is the UTC date of the delivered ping; later triggers are compared with it.
    EXPECT_EQ(defaults.string("Telemetry.LastActiveDay"), "2025-06-15");

    runtime.advance(30);  // 23:59:30: the same UTC day
    telemetry->applicationDidBecomeActive();
    settle();
    EXPECT_EQ(requestsTo("/_e/app").size(), 1u);

    runtime.advance(90);  // 00:01 the next day
    telemetry->applicationDidBecomeActive();
    settle();
    const auto pings = requestsTo("/_e/app");
    ASSERT_EQ(pings.size(), 2u);
    // The first launch is already marked as sent, so the new day's ping has the other name.
    EXPECT_EQ(json::parse(pings.back().body)["event"], "app_active");
    EXPECT_EQ(defaults.string("Telemetry.LastActiveDay"), "2025-06-16");
}

TEST_F(TelemetryTest, OnlyOnePingInFlight) {
    make();
    server.closeGate();
    telemetry->start(false);
    runtime.runUntilIdle();
    server.waitForRequests(1);
    telemetry->applicationDidBecomeActive();
    // The day is marked only on delivery, so with the answer held back it cannot stop this call or
    // the one before. The request in flight has to.
    telemetry->pingIfNeeded(runtime.wallNow());
    server.openGate();
    settle();
    EXPECT_EQ(requestsTo("/_e/app").size(), 1u);
}

TEST_F(TelemetryTest, AnExistingUserOfAFreshInstallStartsWithAppActive) {
    make();
    telemetry->start(true);
    settle();
    EXPECT_EQ(json::parse(requestsTo("/_e/app").back().body)["event"], "app_active");

    // A later launch (the install identifier exists) ignores the argument.
    defaults.remove("Telemetry.FirstLaunchSent");
    defaults.remove("Telemetry.LastActiveDay");
    // The install identifier stays in the defaults, which makes this a later launch. With the
    // first-launch mark removed, the same true argument now yields first_launch instead of
    // app_active.
    make();
    telemetry->start(true);
    settle();
    EXPECT_EQ(json::parse(requestsTo("/_e/app").back().body)["event"], "first_launch");
}

TEST_F(TelemetryTest, TimersPingEverySixHoursAndUploadEveryTenMinutes) {
    make();
    telemetry->start(false);
    settle();
    // A single event is far below the twenty that start an upload, so only the ten-minute timer
    // can send it.
    telemetry->record("e", json::object(), runtime.wallNow(), false);
    runtime.advance(600);
    settle();
    EXPECT_EQ(requestsTo("/_e/app/events").size(), 1u);
    // Completes six hours since the start: 600 and 21000 seconds make 21600. The clock then reads
    // 05:59 on the 16th, so the timer finds a ping due.
    runtime.advance(21600 - 600);
    settle();
    EXPECT_EQ(requestsTo("/_e/app").size(), 2u);  // a new UTC day by then
}

TEST_F(TelemetryTest, ADeliveredPingSendsTheSettingsSnapshotWithWidgets) {
    // More widgets than the event may list, with a distinct first one to show which end is kept:
    // the first 30 are sent, while widgets_count still reports all 45.
    widgets.assign(45, "systemSmall");
    widgets[0] = "accessoryCircular";
    make();
    // Set between make() and start(), since the delivered ping is what asks for the snapshot. The
    // widget fields are added to the object returned here.
    telemetry->settingsSnapshot = [] { return json{{"show_in_dock", true}}; };
    telemetry->start(false);
    settle();
    ASSERT_EQ(telemetry->queue().size(), 0u);  // the snapshot went out with the upload it started
    const auto batches = requestsTo("/_e/app/events");
    ASSERT_EQ(batches.size(), 1u);
    const json event = json::parse(batches[0].body)["events"][0];
    EXPECT_EQ(event["event"], "settings_snapshot");
    EXPECT_EQ(event["props"]["widgets"].size(), 30u);
    EXPECT_EQ(event["props"]["widgets"][0], "accessoryCircular");
    EXPECT_EQ(event["props"]["widgets_count"], 45);
    EXPECT_EQ(event["props"]["show_in_dock"], true);
}

// Without a settingsSnapshot function, a delivered ping records nothing, so no upload follows it.
TEST_F(TelemetryTest, AnEmptySnapshotSourceSendsNoSnapshot) {
    make();
    telemetry->start(false);
    settle();
    EXPECT_TRUE(requestsTo("/_e/app/events").empty());
    EXPECT_TRUE(telemetry->queue().empty());
}

// MARK: - Permission, switch and endpoint

TEST(TelemetrySending, OnlyADistributedBuildOrExactlyOneForces) {
    struct Case {
        InstallChannel channel;
        std::optional<std::string> force;
        bool allowed;
    };
    // The variable is compared as exact text, with no trimming or number parsing, so "01" and " 1"
    // do not count. It can only grant permission: a distributed channel sends even when it is "0".
    const Case cases[] = {
        {InstallChannel::local, std::nullopt, false}, {InstallChannel::local, "1", true},
        {InstallChannel::local, "0", false},          {InstallChannel::local, "01", false},
        {InstallChannel::local, " 1", false},         {InstallChannel::local, "1 ", false},
        {InstallChannel::local, "yes", false},        {InstallChannel::local, "", false},
        {InstallChannel::direct, std::nullopt, true}, {InstallChannel::appStore, std::nullopt, true},
        {InstallChannel::testFlight, "0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Telemetry::sendingAllowed(c.channel, c.force), c.allowed) << c.force.value_or("(unset)");
    }
}

TEST_F(TelemetryTest, ALocalBuildWithoutForceRecordsOnlyTheOffNotice) {
    variables.erase("OVELLIN_TELEMETRY_FORCE");
    make();
    telemetry->start(false);
    telemetry->track("demo_started");
    telemetry->count("menu_opens", runtime.wallNow());
    runtime.runUntilIdle();
    EXPECT_TRUE(telemetry->queue().empty());
    EXPECT_FALSE(defaults.contains("Telemetry.Counts"));
    telemetry->setEnabled(false);
    telemetry->flush();
    runtime.runUntilIdle();
    // The off notice is recorded although this build may not send, and flush() then leaves it in
    // the queue without a request.
    ASSERT_EQ(telemetry->queue().size(), 1u);
    EXPECT_TRUE(server.requests().empty());

    // Turning it on again records its notice only when sending is allowed.
    telemetry->setEnabled(true);
    // Still one event: switching on while sending is not allowed adds no notice.
    EXPECT_EQ(telemetry->queue().size(), 1u);
    // The recorder is not rebuilt; it sees the new value because its environment reads the map at
    // each lookup. The requests expected below depend on that.
    variables["OVELLIN_TELEMETRY_FORCE"] = "1";
    telemetry->setEnabled(false);
    telemetry->setEnabled(true);
    settle();
    const auto batches = requestsTo("/_e/app/events");
    ASSERT_FALSE(batches.empty());
}

TEST_F(TelemetryTest, TheStoredChoiceIsReadAndAbsentMeansOn) {
    EXPECT_TRUE(make().isEnabled());
    // A stored value of the wrong type is treated like a missing one, so the text "no" does not
    // switch statistics off; only a stored boolean false does.
    defaults.setString("Telemetry.Enabled", "no");
    EXPECT_TRUE(make().isEnabled());
    defaults.setBool("Telemetry.Enabled", false);
    EXPECT_FALSE(make().isEnabled());
}

TEST(TelemetryEndpoint, OverrideMustBeHTTPSOrLoopbackHTTP) {
    const std::string builtIn = Telemetry::builtInEndpoint().string();
    EXPECT_EQ(Telemetry::builtInEndpoint().scheme(), "https");
    EXPECT_EQ(Telemetry::builtInEndpoint().path(), "/_e/app");
    // A rejected override falls back to the built-in address instead of disabling sending. Plain
    // http is accepted for the three loopback forms, which is also what lets this fixture point
    // the recorder at its local server.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, builtIn},
        {"not a url", builtIn},
        {"https://stats.example.com/_e/app", "https://stats.example.com/_e/app"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"http://localhost:9/x", "http://localhost:9/x"},
        {"http://[::1]:9/x", "http://[::1]:9/x"},
        {"http://stats.example.com/_e/app", builtIn},
        // A name that merely starts like a loopback address is somebody else's host.
        {"http://127.evil.example/_e/app", builtIn},
        {"http://127.0.0.1.evil.example/_e/app", builtIn},
        {"ftp://stats.example.com/x", builtIn},
        {"file:///tmp/x", builtIn},
        {"mailto:someone@example.com", builtIn},
    };
    for (const auto& [override, expected] : cases) {
        EXPECT_EQ(Telemetry::endpointFor(override).string(), expected) << override.value_or("(unset)");
    }
}

// MARK: - Counters

TEST_F(TelemetryTest, CountsRollOverAtLocalMidnightIntoOneDailyUsageEvent) {
    // Replaces the fixture's UTC zone for this test, so that the local day and the UTC day differ:
    // counters must follow the local one.
    ScopedTimeZone berlin("Europe/Berlin");  // 23:59 UTC is 01:59 on the 16th here
    make();
    const Date first = runtime.wallNow();
    telemetry->count("menu_opens", first);
    telemetry->count("menu_opens", first);
    telemetry->count("snoozes", first);
    // Stored like the others, but absent from the event below, which has a fixed set of names.
    telemetry->count("custom", first);
    const json stored = json::parse(*defaults.jsonText("Telemetry.Counts"));
    EXPECT_EQ(stored["day"], "2025-06-16");
    EXPECT_EQ(stored["counts"]["menu_opens"], 2);
    EXPECT_TRUE(telemetry->queue().empty());

    // The day comes from the time passed in, not from the runtime's clock, which stands still
    // here. From 01:59, adding 22 hours gives 23:59 on the 16th, and 23 hours gives 00:59 on the
    // 17th.
    telemetry->count("refreshes", addingSeconds(first, 22 * 3600));  // 23:59 local, the same day
    EXPECT_TRUE(telemetry->queue().empty());
    const Date nextDay = addingSeconds(first, 23 * 3600);
    telemetry->count("item_opens", nextDay);
    // The old day is closed before the new count is added, so item_opens is 0 in this event and 1
    // in the fresh counters.
    ASSERT_EQ(telemetry->queue().size(), 1u);
    const json& event = telemetry->queue().front();
    EXPECT_EQ(event["event"], "daily_usage");
    // The event is stamped with local noon of the day it describes, not with the moment of the
    // roll-over. Berlin is two hours ahead of UTC in June.
    EXPECT_EQ(event["ts"], "2025-06-16T10:00:00.000Z");  // 12:00 in Berlin
    // Names that were never counted are filled in with 0 here, while the stored counters hold only
    // names that were.
    EXPECT_EQ(event["props"], json({{"day", "2025-06-16"},
                                    {"menu_opens", 2},
                                    {"item_opens", 0},
                                    {"widget_opens", 0},
                                    {"notification_opens", 0},
                                    {"watcher_lists", 0},
                                    {"refreshes", 1},
                                    {"snoozes", 1}}));
    const json now = json::parse(*defaults.jsonText("Telemetry.Counts"));
    EXPECT_EQ(now["day"], "2025-06-17");
    EXPECT_EQ(now["counts"], json({{"item_opens", 1}}));
}

TEST_F(TelemetryTest, AnUnreadableDayStampsTheRollOverWithItsOwnTime) {
    pingAlreadySentToday();
    make();
    // Written after make(), so the recorder must read the counters when it needs them. The text
    // differs from today's date, which forces a roll-over, but yields no noon to stamp it with.
    defaults.setJSONText("Telemetry.Counts", R"({"day":"someday-x","counts":{"snoozes":2}})");
    telemetry->start(false);  // the upload rolls the counters over first
    settle();
    const auto batches = requestsTo("/_e/app/events");
    ASSERT_EQ(batches.size(), 1u);
    const json event = json::parse(batches[0].body)["events"][0];
    EXPECT_EQ(event["event"], "daily_usage");
    // The current time takes the place of noon, while the props keep the unreadable day exactly as
    // stored.
    EXPECT_EQ(event["ts"], "2025-06-15T23:59:00.000Z");
    EXPECT_EQ(event["props"]["day"], "someday-x");
}

TEST(TelemetryDays, NoonNeedsThreeNumbers) {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(Telemetry::noon("2025-06-16"), dateFromSeconds(1'750'075'200));
    // The empty piece between the two hyphens is skipped, which still leaves three numbers. Two or
    // four pieces, or one that is not a number, give no date.
    EXPECT_EQ(Telemetry::noon("2025--06-16"), dateFromSeconds(1'750'075'200));
    EXPECT_FALSE(Telemetry::noon("2025-06"));
    EXPECT_FALSE(Telemetry::noon("2025-06-x"));
    EXPECT_FALSE(Telemetry::noon("2025-06-16-1"));
    EXPECT_EQ(Telemetry::utcDayString(dateFromSeconds(lateEvening)), "2025-06-15");
    // Milliseconds are cut off, not rounded: 250.9 becomes 250, where rounding would give 251.
    EXPECT_EQ(Telemetry::timestamp(dateFromSeconds(lateEvening + 0.2509)), "2025-06-15T23:59:00.250Z");
}

}  // namespace
}  // namespace ovellin
