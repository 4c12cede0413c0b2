// Turns new alert items, an approved organization access and an offered
// update into user notifications, and answers clicks: one that carries an
// https address opens it (an alert's also counts "notification_opens").
// Runs on the UI thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/Notifications.h"

namespace ovellin {

class Notifier {
public:
    using Alert = std::pair<WatcherKind, WatchItem>;

    struct Dependencies {
        std::shared_ptr<NotificationCenter> center;
        // Opens an address in the browser.
        std::function<void(const URL&)> openLink;
        // Counts a per-day usage counter at a time.
        std::function<void(std::string_view counter, Date at)> count;
        Clock clock = systemClock();
    };

    // Becomes the center's activation handler for its lifetime.
    explicit Notifier(Dependencies dependencies);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // One notification per alert for 1 to 4 alerts, one summary for 5 or
    // more, nothing for none. An alert's identifier is its kind and its
    // item id ("myActions:<id>"), since item ids are unique only within one
    // watcher.
    void notify(const std::vector<Alert>& alerts);
    // "access-<org>".
    void notifyAccessApproved(const std::string& org);
    // A newer version of the application ("update-available", so a later
    // offer replaces an earlier one), with a button that opens its download
    // page; nothing opens unless the user clicks.
    void notifyUpdateAvailable(const std::string& version, const std::string& downloadPage);
    // The click: opens the request's address when it is https, and counts
    // "notification_opens" for an alert; does nothing otherwise.
    void didReceive(const NotificationRequest& clicked);

    static constexpr const char* updateIdentifier = "update-available";

    // "batch-" and the time as seconds since 1970 in the shortest decimal
    // form that reads back the same, always with a fraction ("batch-1700000000.0").
    static std::string summaryIdentifier(Date now);

private:
    Dependencies dependencies_;
};

}  // namespace ovellin
