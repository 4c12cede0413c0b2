/*
 * Builds notification requests and passes them to the notification center, and receives the clicks
 * back through the activation handler it installs there. What a click does depends on the request
 * alone: its address decides whether anything opens, and its identifier whether the click is
 * counted, so no table of shown notifications is kept. Without a center the notify methods do
 * nothing.
 */
#include "Ovellin/Services/Notifier.h"

#include <charconv>

#include "Platform/Foundation/L10n.h"

namespace ovellin {
namespace {

// The body has up to two lines: the subtitle, then the chips joined by a middle dot. Empty parts
// are left out, so no blank line appears. The thread identifier is the watcher kind, the same for
// all alerts of one watcher.
NotificationRequest alertRequest(WatcherKind kind, const WatchItem& item) {
    NotificationRequest request;
    request.identifier = std::string(WatcherKinds::rawValue(kind)) + ":" + item.id;
    request.title = L10n::format("%@: %@", "Notification title: watcher name, colon, item title (e.g. a pull request title)",
                                 {WatcherKinds::title(kind), item.title});
    std::vector<std::string> lines;
    if (item.subtitle && !item.subtitle->empty()) lines.push_back(*item.subtitle);
    std::string chips;
    for (const auto& chip : item.chips) {
        if (!chips.empty()) chips += " \u00b7 ";
        chips += chip.text;
    }
    if (!chips.empty()) lines.push_back(chips);
    for (const auto& line : lines) {
        if (!request.body.empty()) request.body += '\n';
        request.body += line;
    }
    request.sound = item.severity == Severity::critical ? NotificationSound::critical : NotificationSound::standard;
    request.threadIdentifier = std::string(WatcherKinds::rawValue(kind));
    if (item.url) request.url = item.url->string();
    return request;
}

}  // namespace

Notifier::Notifier(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    if (dependencies_.center) {
        // The handler holds a bare `this`, which is why the class cannot be copied and why the
        // destructor takes the handler away.
        dependencies_.center->setActivationHandler([this](const NotificationRequest& clicked) { didReceive(clicked); });
    }
}

// The center is shared and may outlive this object; a click arriving later would otherwise call
// into a destroyed Notifier.
Notifier::~Notifier() {
    if (dependencies_.center) dependencies_.center->setActivationHandler(nullptr);
}

std::string Notifier::summaryIdentifier(Date now) {
    char buffer[64];
    // to_chars writes no terminating zero, so the text is cut at result.ptr. A whole number comes
    // out without a point and gets ".0"; 1700000000.25 gives "batch-1700000000.25".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970(now), std::chars_format::fixed);
    std::string seconds(buffer, result.ptr);
    if (seconds.find('.') == std::string::npos) seconds += ".0";
    return "batch-" + seconds;
}

void Notifier::notify(const std::vector<Alert>& alerts) {
    if (alerts.empty() || !dependencies_.center) return;
    if (alerts.size() <= 4) {
        for (const auto& [kind, item] : alerts) dependencies_.center->add(alertRequest(kind, item));
        return;
    }
    NotificationRequest summary;
    summary.identifier = summaryIdentifier(dependencies_.clock());
    summary.title = L10n::format("Ovellin: %lld new alerts",
                                 "Notification title summarizing a burst of alerts (always more than 4)",
                                 {static_cast<long long>(alerts.size())});
    // More than four alerts are present here, so three titles exist. They are the first three in
    // the caller's order.
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) summary.body += '\n';
        summary.body += alerts[i].second.title;
    }
    dependencies_.center->add(summary);
}

void Notifier::notifyAccessApproved(const std::string& org) {
    if (!dependencies_.center) return;
    NotificationRequest request;
    request.identifier = "access-" + org;
    request.title = L10n::format("Ovellin can read %@ now", "Notification title; the argument is a GitHub organization login",
                                 {org});
    request.body = L10n::text("Access was approved. The first refresh is running.");
    dependencies_.center->add(request);
}

void Notifier::notifyUpdateAvailable(const std::string& version, const std::string& downloadPage) {
    if (!dependencies_.center) return;
    NotificationRequest request;
    request.identifier = updateIdentifier;
    request.title = L10n::format("Ovellin %@ is available", "Notification title; the argument is the new version number",
                                 {version});
    request.body = L10n::text("Open its download page to get it.",
                              "Notification body of an available update; the page opens only on a click");
    // Stored as plain text; didReceive() checks it at the click.
    request.url = downloadPage;
    request.actionTitle = L10n::text("Download\u2026", "Notification button: opens the new version's download page");
    dependencies_.center->add(request);
}

void Notifier::didReceive(const NotificationRequest& clicked) {
    // Summaries and access notifications carry no address, so clicking them ends here and is not
    // counted.
    if (!clicked.url) return;
    const auto url = URL::parse(*clicked.url);
    // The scheme exactly as written: "https", nothing else.
    if (!url || clicked.url->compare(0, 6, "https:") != 0) return;
    // Update offers are left out so that the counter reflects alerts alone.
    if (dependencies_.count && clicked.identifier != updateIdentifier)
        dependencies_.count("notification_opens", dependencies_.clock());
    if (dependencies_.openLink) dependencies_.openLink(*url);
}

}  // namespace ovellin
