/*
 * Reports usage over two independent paths: a ping, acknowledged once per UTC day, posted to the
 * endpoint itself, and batches of queued events posted to its "events" path. Events and daily
 * counters are kept in the defaults, so they outlast a restart, and an event leaves the queue
 * after an answer has settled its batch. Requests run on a worker pool and come back through
 * finishBatch() and finishPing(); one flag per path keeps a second request from overlapping the
 * first. Tasks hold a weak pointer to `self_`, not the object. Nothing is sent before start().
 */
#include "Ovellin/Services/Telemetry.h"

#include <sys/utsname.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/Widgets/Qt/WidgetCenter.h"

#ifndef OVELLIN_TELEMETRY_ENDPOINT
#define OVELLIN_TELEMETRY_ENDPOINT "https://usage.ovellin.app/_e/app"
#endif

namespace ovellin {

namespace {

constexpr const char* enabledKey = "Telemetry.Enabled";
constexpr const char* queueKey = "Telemetry.Queue";
constexpr const char* countsKey = "Telemetry.Counts";
constexpr const char* installIDKey = "Telemetry.InstallID";
constexpr const char* firstLaunchSentKey = "Telemetry.FirstLaunchSent";
constexpr const char* lastActiveDayKey = "Telemetry.LastActiveDay";

// The counters a "daily_usage" event carries. count() stores other names as well, but
// rollOverCounts() does not report them, so a new counter has to be added here.
constexpr std::array<const char*, 7> counterNames{"menu_opens",    "item_opens", "widget_opens", "notification_opens",
                                                  "watcher_lists", "refreshes",  "snoozes"};

std::string dayString(int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::string randomUUID() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator(), low = generator();
    high = (high & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    low = (low & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;    // RFC 4122 variant
    char text[37];
    // Groups of 8, 4, 4, 4 and 12 digits: 36 characters with the dashes, plus the terminating
    // zero.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

std::optional<nlohmann::json> storedJSON(const Defaults& defaults, const char* key) {
    auto text = defaults.jsonText(key);
    if (!text) return std::nullopt;
    // Parsing without exceptions: damaged stored text is treated like an absent value, so it
    // cannot stop the application from starting.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The "counts" of a counters record as name -> integer, or nothing when it is
// not such a dictionary.
std::optional<std::map<std::string, std::int64_t>> countsOf(const nlohmann::json& record) {
    auto found = record.find("counts");
    if (found == record.end() || !found->is_object()) return std::nullopt;
    std::map<std::string, std::int64_t> counts;
    for (auto& [name, value] : found->items()) {
        // One value that is not an integer voids the whole set, not just its own entry.
        if (!value.is_number_integer()) return std::nullopt;
        counts[name] = value.get<std::int64_t>();
    }
    return counts;
}

// Performs the request on the worker pool; resumes with how it ended.
auto send(std::shared_ptr<HTTPSession> session, HTTPRequest request) {
    // The task owns the request and shares the session, so both stay valid even if the Telemetry
    // object goes away meanwhile.
    return runBlocking([session = std::move(session), request = std::move(request)](
                           std::stop_token token) -> Telemetry::Outcome {
        try {
            return {session->perform(request, token).status, std::nullopt};
        } catch (const CancellationError&) {
            // Cancellation is passed on; other exceptions become an outcome with status 0 and a
            // text, so finishBatch() and finishPing() see a failed connection as an ordinary
            // result.
            throw;
        } catch (const std::exception& error) {
            return {0, std::string(error.what())};
        }
    });
}

}  // namespace

std::optional<std::string> TelemetryEnvironment::processVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// `endpoint_` is computed from `environment_`, so the class must declare `environment_` first.
Telemetry::Telemetry(Defaults& defaults, std::shared_ptr<HTTPTransport> transport, Environment environment)
    : defaults_(defaults),
      session_(std::make_shared<HTTPSession>(std::move(transport))),
      environment_(std::move(environment)),
      endpoint_(endpointFor(environment_.variable("OVELLIN_TELEMETRY_ENDPOINT"))),
      self_(std::make_shared<Telemetry*>(this)) {
    // Set directly and not through setEnabled(), so that loading the stored choice neither writes
    // it back nor records a change. Without a stored choice, statistics are on.
    enabled_.set(defaults_.boolValue(enabledKey).value_or(true));
    // Events left unsent by an earlier run are taken up again; a stored queue of the wrong shape
    // leaves the queue empty.
    if (auto stored = storedJSON(defaults_, queueKey)) {
        if (auto decoded = decodeQueue(*stored)) queue_ = std::move(*decoded);
    }
}

Telemetry::~Telemetry() {
    *self_ = nullptr;
    // By now the shared pointer's target is null, so a task that still gets a lock on `self_` sees
    // that and ends without touching this object.
    timer_.cancel();
    flushTimer_.cancel();
}

// Created on first use and kept until the process ends, so its destructor does not run during
// static destruction.
Telemetry& Telemetry::shared() {
    static Telemetry* instance = [] {
        Environment environment;
        // The widgets placed on the desktop, as the widget host keeps them.
        environment.installedWidgetFamilies = [] {
            const std::filesystem::path directory = QCoreApplication::applicationDirPath().toStdString();
            std::vector<std::string> names;
            for (const std::string& family :
                 widgethost::WidgetCenter(directory / widgethost::WidgetCenter::hostProgramName,
                                          SharedStore::shared().root())
                     .currentFamilies())
                names.push_back(widgetFamilyName(family));
            return names;
        };
        return new Telemetry(Defaults::standard(), std::make_shared<CurlTransport>(), std::move(environment));
    }();
    return *instance;
}

Date Telemetry::now() const { return Runtime::current().wallNow(); }

// MARK: - Permission and endpoint

bool Telemetry::sendingAllowed(InstallChannel channel, const std::optional<std::string>& force) {
    if (channel != InstallChannel::local) return true;
    // A local build sends when the variable is exactly "1"; "true" or an empty value does not
    // count.
    return force && *force == "1";
}

bool Telemetry::isSendingAllowed() const {
    return sendingAllowed(environment_.channel, environment_.variable("OVELLIN_TELEMETRY_FORCE"));
}

const URL& Telemetry::builtInEndpoint() {
    // The result is dereferenced directly, so a build that sets its own endpoint must give a
    // parseable URL.
    static const URL url = *URL::parse(OVELLIN_TELEMETRY_ENDPOINT);
    return url;
}

URL Telemetry::endpointFor(const std::optional<std::string>& override) {
    // An override that acceptedAddress() rejects is ignored without a message, and the built-in
    // endpoint is used.
    if (override)
        if (std::optional<URL> url = GitHubHosts::acceptedAddress(*override)) return *url;
    return builtInEndpoint();
}

// MARK: - Days and times

std::string Telemetry::localDayString(Date date) {
    // Daily counters follow the user's local day, while the ping uses the UTC day below; the two
    // can differ around midnight and must not be compared.
    const LocalDay day = localDay(date);
    return dayString(day.year, day.month, day.day);
}

std::string Telemetry::utcDayString(Date date) {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(date)};
    return dayString(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// Splits at the dashes, skips pieces that are empty or not all digits, and needs exactly three
// numbers. "2024-03-05" gives 2024, 3 and 5, hence tm_year 124 and tm_mon 2; "2024-03" gives
// nothing.
std::optional<Date> Telemetry::noon(std::string_view day) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= day.size()) {
        std::size_t end = day.find('-', start);
        if (end == std::string_view::npos) end = day.size();
        const std::string_view piece = day.substr(start, end - start);
        if (!piece.empty()) {
            int value = 0;
            // Nine digits at most, so the value stays below the largest int.
            bool digits = piece.size() <= 9;
            for (char c : piece) {
                if (c < '0' || c > '9') digits = false;
                else value = value * 10 + (c - '0');
            }
            if (digits) numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    std::tm parts{};
    parts.tm_year = numbers[0] - 1900;
    parts.tm_mon = numbers[1] - 1;
    parts.tm_mday = numbers[2];
    // Noon local time keeps the result within the named day when clocks are shifted by an hour,
    // and -1 below lets mktime find out whether summer time applies.
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return dateFromSeconds(static_cast<double>(seconds));
}

std::string Telemetry::timestamp(Date date) {
    using namespace std::chrono;
    // Rounded down to the millisecond, then split into a UTC date and the time since that
    // midnight. 1700000000.25 gives "2023-11-14T22:13:20.250Z".
    const auto millis = floor<milliseconds>(date);
    const auto day = floor<days>(millis);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{millis - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// Takes the leading numbers of the kernel release and stops at the first character that is neither
// a digit nor a dot between numbers: "6.8.0-45-generic" gives "6.8.0" and "6.8" gives "6.8.0" as
// well. If uname fails, the result is "0.0.0".
std::string TelemetryEnvironment::systemVersion() {
    int numbers[3] = {0, 0, 0};
    utsname name{};
    if (uname(&name) == 0) {
        const char* at = name.release;
        for (int& number : numbers) {
            if (*at < '0' || *at > '9') break;
            while (*at >= '0' && *at <= '9') number = number * 10 + (*at++ - '0');
            if (*at != '.') break;
            ++at;
        }
    }
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

// All or nothing: a single element that is not an object rejects the stored queue, so the code
// that calls find() on events can rely on objects.
std::optional<std::vector<nlohmann::json>> Telemetry::decodeQueue(const nlohmann::json& stored) {
    if (!stored.is_array()) return std::nullopt;
    std::vector<nlohmann::json> queue;
    for (const auto& element : stored) {
        if (!element.is_object()) return std::nullopt;
        queue.push_back(element);
    }
    return queue;
}

// MARK: - Recording

void Telemetry::setEnabled(bool enabled) {
    const bool previous = enabled_.get();
    // Setting the same value again records no event and starts no request.
    if (previous == enabled) return;
    enabled_.set(enabled);
    enabledDidChange(previous);
}

// Runs after `enabled_` has changed. Switching on records the change by the normal way and pings.
// Switching off discards the queued events and the day's counters first, then queues one last
// event that reports the change itself.
void Telemetry::enabledDidChange(bool previous) {
    const bool enabled = enabled_.get();
    if (enabled == previous) return;
    defaults_.setBool(enabledKey, enabled);
    if (enabled) {
        track("usage_statistics_changed", {{"enabled", true}});
        pingIfNeeded(now());
        return;
    }
    cancelPendingSettingChanges();
    queue_.clear();
    saveQueue();
    defaults_.remove(countsKey);
    // Forced, because the permission is already off and record() would otherwise drop it. flush()
    // does not test the permission, so this event can still go out; if it cannot be sent now, it
    // stays in the stored queue for a later flush.
    record("usage_statistics_changed", {{"enabled", false}}, now(), true);
    flush();
}

// The normal way in: drops the event when statistics are off or this build may not send, and
// starts a batch early once the threshold is reached.
void Telemetry::track(std::string_view name, nlohmann::json props) {
    if (!isEnabled() || !isSendingAllowed()) return;
    record(name, std::move(props), now(), false);
    if (queue_.size() >= flushThreshold) flush();
}

// `at` need not be the present: rollOverCounts() dates its event on the day it reports. With
// `force` the event is queued even while statistics are off.
void Telemetry::record(std::string_view name, nlohmann::json props, Date at, bool force) {
    if (!force && !isEnabled()) return;
    // The uuid is what finishBatch() later uses to find the sent events in the queue again.
    queue_.push_back(nlohmann::json{{"event", std::string(name)},
                                    {"ts", timestamp(at)},
                                    {"props", std::move(props)},
                                    {"uuid", randomUUID()}});
    // Above the limit the oldest events go first, which bounds the stored queue during a long time
    // offline.
    if (queue_.size() > maxQueued) queue_.erase(queue_.begin(), queue_.end() - maxQueued);
    saveQueue();
}

void Telemetry::saveQueue() {
    // An empty queue is stored as no value at all.
    if (queue_.empty()) {
        defaults_.remove(queueKey);
        return;
    }
    // Text that is not UTF-8 is stored replaced; the upload drops such a batch.
    defaults_.setJSONText(queueKey, nlohmann::json(queue_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Telemetry::count(std::string_view name, Date at) {
    if (!isEnabled() || !isSendingAllowed()) return;
    // Must come before the increment, or the first count of a new day would land in the old day's
    // record. With 4 refreshes stored for 2024-03-05, a refresh on the 6th first queues a
    // "daily_usage" with 4 and then starts the new record at 1.
    rollOverCounts(at);
    nlohmann::json record = storedJSON(defaults_, countsKey).value_or(nlohmann::json::object());
    if (!record.is_object()) record = nlohmann::json::object();
    // A damaged set of counts starts again from nothing; a name not yet present begins at 0.
    auto counts = countsOf(record).value_or(std::map<std::string, std::int64_t>{});
    counts[std::string(name)] += 1;
    record["day"] = localDayString(at);
    record["counts"] = counts;
    defaults_.setJSONText(countsKey, record.dump());
}

void Telemetry::rollOverCounts(Date now) {
    auto stored = storedJSON(defaults_, countsKey);
    if (!stored || !stored->is_object()) return;
    auto day = stored->find("day");
    if (day == stored->end() || !day->is_string()) return;
    const std::string recordDay = day->get<std::string>();
    // Any other day rolls the record over, also an earlier one after the clock or time zone was
    // changed.
    if (recordDay == localDayString(now)) return;
    // Removed before the event is recorded, so a day is not reported twice. With statistics off
    // the record is simply dropped.
    defaults_.remove(countsKey);
    if (!isEnabled()) return;
    auto counts = countsOf(*stored);
    if (!counts || counts->empty()) return;
    nlohmann::json props = nlohmann::json::object();
    props["day"] = recordDay;
    for (const char* counter : counterNames) {
        auto found = counts->find(counter);
        // Counters that were not touched are reported as 0, so the event has the same fields on
        // each day.
        props[counter] = found == counts->end() ? 0 : found->second;
    }
    record("daily_usage", std::move(props), noon(recordDay).value_or(now), false);
}

// MARK: - Sending

nlohmann::json Telemetry::basePayload() {
    return nlohmann::json{{"install_id", installID()},
                          {"app", "ovellin"},
                          {"version", appShortVersion()},
                          {"build", appBuildNumber()},
                          {"channel", std::string(InstallChannels::rawValue(environment_.channel))},
                          {"os", environment_.osVersion}};
}

// Made and stored at the first payload. start() reads its absence as a sign that this installation
// has not reported before.
std::string Telemetry::installID() {
    if (auto stored = defaults_.string(installIDKey)) return *stored;
    std::string id = randomUUID();
    defaults_.setString(installIDKey, id);
    return id;
}

// Sends the front of the queue as one batch and leaves the events in place until finishBatch() has
// the answer. A failure or a quit in between loses nothing; the same events go out again with the
// same uuids. The permission is deliberately not part of the test, since the event that reports
// switching off has to pass.
void Telemetry::flush() {
    if (!started_ || !isSendingAllowed() || batchInFlight_) return;
    // Comes before the test for an empty queue because it may add a finished day's "daily_usage"
    // event, which then goes out with this batch.
    rollOverCounts(now());
    if (queue_.empty()) return;
    const std::size_t size = std::min(queue_.size(), maxBatch);
    nlohmann::json body = basePayload();
    body["events"] = nlohmann::json::array();
    for (std::size_t i = 0; i < size; ++i) body["events"].push_back(queue_[i]);
    std::string text;
    try {
        // Strict serialization throws on text that is not UTF-8. The batch is then dropped, since
        // the same events at the front would fail again at the next flush and hold back those
        // behind them.
        text = body.dump();
    } catch (const nlohmann::json::exception&) {
        logger_.error("Usage events not serializable; dropped " + std::to_string(size));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(size));
        saveQueue();
        return;
    }
    HTTPRequest request;
    request.method = "POST";
    request.url = endpoint_.appendingPath("events");
    request.headers.add("Content-Type", "application/json");
    request.timeout = batchTimeout;
    request.body = std::move(text);
    batchInFlight_ = true;
    // Remembered by uuid and not by position: while the request runs, record() may trim the front
    // of the queue, or switching off may clear it.
    std::set<std::string> sent;
    for (std::size_t i = 0; i < size; ++i) {
        auto uuid = queue_[i].find("uuid");
        if (uuid != queue_[i].end() && uuid->is_string()) sent.insert(uuid->get<std::string>());
    }
    // Captures no `this`, only a weak pointer and its own data. The object may be destroyed during
    // the wait, which is why it is looked up again after co_await; if it is gone, the stored queue
    // is left as it was.
    spawn([weak = std::weak_ptr<Telemetry*>(self_), session = session_, request = std::move(request),
           sent = std::move(sent)]() -> Task<void> {
        const Outcome outcome = co_await send(session, request);
        auto self = weak.lock();
        if (!self || !*self) co_return;
        (*self)->finishBatch(outcome, sent);
    });
}

void Telemetry::finishBatch(const Outcome& outcome, const std::set<std::string>& sent) {
    batchInFlight_ = false;
    const int status = outcome.status;
    // Apart from 429, a 4xx answer also settles the batch: the server has refused these events and
    // repeating them would not help. So 204 and 400 remove them, while 429, 500 and a failed
    // connection keep them for a later flush.
    const bool accepted = (status >= 200 && status <= 299) || (status >= 400 && status <= 499 && status != 429);
    if (outcome.error || !accepted) {
        logger_.notice("Usage events not sent: status=" + std::to_string(status) + " " + outcome.error.value_or(""));
        return;
    }
    const std::size_t before = queue_.size();
    // Events recorded while the request was under way are not in `sent` and stay.
    std::erase_if(queue_, [&](const nlohmann::json& event) {
        auto uuid = event.find("uuid");
        return uuid != event.end() && uuid->is_string() && sent.count(uuid->get<std::string>());
    });
    saveQueue();
    logger_.info("Usage events sent: " + std::to_string(before - queue_.size()) + " status=" + std::to_string(status));
    // A long queue is worked off batch by batch this way. The flag was cleared above, so flush()
    // can start the next request.
    if (queue_.size() >= flushThreshold) flush();
}

void Telemetry::pingIfNeeded(Date now) {
    if (!started_ || !isEnabled() || !isSendingAllowed() || inFlight_) return;
    // Comes before the day test, so queued events are sent even when today's ping is already done.
    flush();
    const std::string day = utcDayString(now);
    std::string event = "first_launch";
    // "first_launch" has no day limit: it is tried on each call until it succeeds. From then on
    // "app_active" is sent when the last acknowledged UTC day is not today; a successful
    // "first_launch" counts for its day too.
    if (defaults_.boolValue(firstLaunchSentKey).value_or(false)) {
        if (defaults_.string(lastActiveDayKey) == day) return;
        event = "app_active";
    }
    nlohmann::json body = basePayload();
    body["event"] = event;
    HTTPRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.add("Content-Type", "application/json");
    request.timeout = pingTimeout;
    // Bytes that are not UTF-8 are replaced here, so the ping does not fail to serialize as a
    // batch may.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    inFlight_ = true;
    // The day is captured with the request, so an answer that arrives after midnight marks the day
    // the ping was made for.
    spawn([weak = std::weak_ptr<Telemetry*>(self_), session = session_, request = std::move(request), event,
           day]() -> Task<void> {
        const Outcome outcome = co_await send(session, request);
        auto self = weak.lock();
        if (!self || !*self) co_return;
        (*self)->finishPing(outcome, event, day);
    });
}

void Telemetry::finishPing(const Outcome& outcome, const std::string& event, const std::string& day) {
    inFlight_ = false;
    // Stricter than for batches: a 4xx answer is a failure too. The stored markers stay unchanged,
    // so the next pingIfNeeded() tries again.
    if (outcome.error || outcome.status < 200 || outcome.status > 299) {
        logger_.notice(event + " not sent: status=" + std::to_string(outcome.status) + " " + outcome.error.value_or(""));
        return;
    }
    if (event == "first_launch") defaults_.setBool(firstLaunchSentKey, true);
    defaults_.setString(lastActiveDayKey, day);
    logger_.info(event + " sent");
    // Tied to a successful ping, so the settings are reported along with the day's first
    // acknowledged contact and not on each timer tick.
    sendSettingsSnapshot();
}

void Telemetry::sendSettingsSnapshot() {
    nlohmann::json props = settingsSnapshot ? settingsSnapshot() : nlohmann::json::object();
    // Without a callback, or with nothing to report, no event is made and the widgets are not
    // looked up.
    if (!props.is_object() || props.empty()) return;
    spawn([weak = std::weak_ptr<Telemetry*>(self_), props = std::move(props)]() mutable -> Task<void> {
        auto self = weak.lock();
        if (!self || !*self) co_return;
        // No suspension follows, so this reference stays valid to the end of the task.
        Telemetry& telemetry = **self;
        std::vector<std::string> names;
        if (telemetry.environment_.installedWidgetFamilies) names = telemetry.environment_.installedWidgetFamilies();
        std::sort(names.begin(), names.end());
        // Counted before the list is cut, so "widgets_count" gives the real number even when
        // "widgets" holds just the alphabetically first names.
        const std::size_t total = names.size();
        if (names.size() > maxWidgetNames) names.resize(maxWidgetNames);
        props["widgets"] = names;
        props["widgets_count"] = total;
        telemetry.track("settings_snapshot", std::move(props));
        telemetry.flush();
        co_return;
    });
}

void Telemetry::start(bool existingUser) {
    // Has to be tested before the first ping, whose payload creates the install id. Someone who
    // used the application before it had an id is marked as already launched, so their first ping
    // is "app_active" and not "first_launch".
    if (!defaults_.contains(installIDKey) && existingUser) defaults_.setBool(firstLaunchSentKey, true);
    // Set before the ping below, which would otherwise return at once.
    started_ = true;
    pingIfNeeded(now());
    auto weak = std::weak_ptr<Telemetry*>(self_);
    // Sleeps first, as the ping has just been tried. The object is looked up anew after each
    // sleep, and the handle is kept so that the destructor can cancel the loop.
    timer_ = spawn([weak]() -> Task<void> {
        for (;;) {
            co_await sleepFor(pingInterval);
            auto self = weak.lock();
            if (!self || !*self) co_return;
            (*self)->pingIfNeeded((*self)->now());
        }
    });
    // Separate from the ping timer because its interval is its own and flush() has no day limit.
    flushTimer_ = spawn([weak]() -> Task<void> {
        for (;;) {
            co_await sleepFor(flushInterval);
            auto self = weak.lock();
            if (!self || !*self) co_return;
            (*self)->flush();
        }
    });
}

// Catches a change of day without waiting for the timer; on a day already acknowledged it amounts
// to a flush.
void Telemetry::applicationDidBecomeActive() { pingIfNeeded(now()); }

// Sends what has gathered when the application goes to the background, whether or not the
// threshold was reached.
void Telemetry::applicationDidResignActive() { flush(); }

}  // namespace ovellin
