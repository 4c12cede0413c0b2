// The anonymous usage-statistics recorder: events in a persisted queue (at
// most 300, oldest dropped first), seven per-day counters rolled over at
// local midnight, a daily ping (per UTC day) and batch uploads of at most 100
// events, one ping and one batch in flight at a time. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "OvellinCore/HTTP/HTTPSession.h"
#include "OvellinCore/HTTP/HTTPTransport.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/Runtime/Task.h"
#include "Platform/System/Defaults.h"
#include "Ovellin/Services/UsageEvents.h"

namespace ovellin {

// What the recorder learns from the process: its install channel and
// environment variables, the system version and the installed widgets.
struct TelemetryEnvironment {
    InstallChannel channel = InstallChannels::current();
    std::function<std::optional<std::string>(const char* name)> variable = processVariable;
    std::string osVersion = systemVersion();
    // One family name per installed widget (widgetFamilyName), any order.
    std::function<std::vector<std::string>()> installedWidgetFamilies = [] { return std::vector<std::string>{}; };

    static std::optional<std::string> processVariable(const char* name);
    static std::string systemVersion();
};

class Telemetry {
public:
    using Environment = TelemetryEnvironment;

    static constexpr std::size_t maxQueued = 300;
    static constexpr std::size_t maxBatch = 100;
    static constexpr std::size_t flushThreshold = 20;
    static constexpr std::size_t maxWidgetNames = 30;
    static constexpr double pingInterval = 21600;
    static constexpr double flushInterval = 600;
    static constexpr double pingTimeout = 10;
    static constexpr double batchTimeout = 15;

    Telemetry(Defaults& defaults, std::shared_ptr<HTTPTransport> transport, Environment environment = {});
    ~Telemetry();
    Telemetry(const Telemetry&) = delete;
    Telemetry& operator=(const Telemetry&) = delete;

    // The one recorder, over the standard defaults and a curl transport.
    static Telemetry& shared();

    // The user's switch; turning it on or off runs the switch's steps.
    bool isEnabled() const { return enabled_.get(); }
    void setEnabled(bool enabled);
    Observable<bool>& enabled() { return enabled_; }

    // Sending is allowed for every channel but a local build, which may be
    // forced with OVELLIN_TELEMETRY_FORCE set to exactly "1".
    bool isSendingAllowed() const;
    static bool sendingAllowed(InstallChannel channel, const std::optional<std::string>& force);
    // OVELLIN_TELEMETRY_ENDPOINT when it is an absolute https address with a
    // host (plain http only to a loopback host), else the built-in endpoint.
    const URL& endpoint() const { return endpoint_; }
    static URL endpointFor(const std::optional<std::string>& override);
    static const URL& builtInEndpoint();

    // Source of the "settings_snapshot" properties; an empty object sends none.
    std::function<nlohmann::json()> settingsSnapshot = [] { return nlohmann::json::object(); };

    // Records an event when on and allowed; 20 or more queued start an upload.
    void track(std::string_view name, nlohmann::json props = nlohmann::json::object());
    // Counts one use of a per-day counter at `at`, when on and allowed.
    void count(std::string_view name, Date at);
    // Appends an event record (when on, or forced) and saves the queue.
    void record(std::string_view name, nlohmann::json props, Date at, bool force);
    // Starts one batch upload when started, allowed and none is in flight.
    void flush();
    // Sends the daily ping when due.
    void pingIfNeeded(Date now);
    // Makes pings and uploads live: pings now, then every 6 hours; uploads every 10 minutes.
    void start(bool existingUser);
    // The application became active (pings when due) or resigned active (uploads).
    void applicationDidBecomeActive();
    void applicationDidResignActive();

    const std::vector<nlohmann::json>& queue() const { return queue_; }
    bool pingInFlight() const { return inFlight_; }
    bool batchInFlight() const { return batchInFlight_; }
    nlohmann::json basePayload();
    std::string installID();

    // Day strings "YYYY-MM-DD": local (counters) and UTC (the daily ping).
    static std::string localDayString(Date date);
    static std::string utcDayString(Date date);
    // 12:00 local time of a day string; nothing unless it has three numbers.
    static std::optional<Date> noon(std::string_view day);
    // The stored queue, or nothing when it is not an array of objects.
    static std::optional<std::vector<nlohmann::json>> decodeQueue(const nlohmann::json& stored);
    // "2025-03-01T09:30:00.250Z"
    static std::string timestamp(Date date);

    // How one request ended: its HTTP status (0 without one) or a transport failure.
    struct Outcome {
        int status = 0;
        std::optional<std::string> error;
    };

private:
    void enabledDidChange(bool previous);
    void rollOverCounts(Date now);
    void sendSettingsSnapshot();
    void saveQueue();
    void finishBatch(const Outcome& outcome, const std::set<std::string>& sent);
    void finishPing(const Outcome& outcome, const std::string& event, const std::string& day);
    Date now() const;

    Observable<bool> enabled_{true};
    Defaults& defaults_;
    std::shared_ptr<HTTPSession> session_;
    Environment environment_;
    URL endpoint_;
    Logger logger_{"app.ovellin.mac", "Telemetry"};
    bool inFlight_ = false;
    bool batchInFlight_ = false;
    bool started_ = false;
    std::vector<nlohmann::json> queue_;
    SharedTask<void> timer_;
    SharedTask<void> flushTimer_;
    // Completions and timers hold the recorder through this, weakly.
    std::shared_ptr<Telemetry*> self_;
};

}  // namespace ovellin
