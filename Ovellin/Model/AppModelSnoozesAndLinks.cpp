// What the windows call for single items: the snapshots as shown (snoozed
// items left out), the count of the user's own action items, snoozes, the
// links the application opens, and the open-at-login switch.
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& linksLog() {
    static const Logger logger("app.ovellin", "Links");
    return logger;
}

// The scheme as written in the address, without ':'.
std::string_view writtenScheme(const URL& url) {
    std::string_view text = url.string();
    return text.substr(0, text.find(':'));
}

// An absolute https address with a host: the only kind handed to the browser.
bool isWebAddress(const URL& url) { return writtenScheme(url) == "https" && !url.host().empty(); }

}  // namespace

std::optional<WatcherSnapshot> AppModel::visibleSnapshot(WatcherKind kind) const {
    auto found = snapshots->find(kind);
    if (found == snapshots->end()) return std::nullopt;
    return found->second.removingSnoozed(snoozed.get());
}

int AppModel::myActionsAlertCount() const {
    std::optional<WatcherSnapshot> visible = visibleSnapshot(WatcherKind::myActions);
    if (!visible) return 0;
    return int(std::count_if(visible->items.begin(), visible->items.end(),
                             [](const WatchItem& item) { return item.severity >= Severity::notice; }));
}

void AppModel::snooze(const WatchItem& item, double hours) {
    const Date at = now();
    try {
        store.snooze(item.id, hours * 3600, at);
    } catch (...) {
        // The item stays visible: the set below is read back from the file.
    }
    count("snoozes");
    snoozed.set(store.activeSnoozeIDs(now()));
    reloadWidgets();
}

void AppModel::clearSnoozes() {
    JSON::Object props;
    props["count"] = JSON(static_cast<long long>(snoozed->size()));
    track("snoozes_cleared", JSON(std::move(props)));
    try {
        store.clearSnoozes();
    } catch (const std::exception& error) {
        // The snoozes shown below are read back from the file, so they stay on show.
        linksLog().error(std::string("Could not clear the snoozes: ") + error.what());
    }
    snoozed.set(store.activeSnoozeIDs(now()));
    reloadWidgets();
}

void AppModel::reloadSnoozes() { snoozed.set(store.activeSnoozeIDs(now())); }

void AppModel::handle(const URL& url) {
    auto open = [this](const URL& address) {
        if (deps_.desktop.openURL) deps_.desktop.openURL(address);
    };
    if (writtenScheme(url) == "ovellin") {
        count("widget_opens");
        const std::string host = url.host();
        if (host == "access") {
            showOnboarding();
            return;
        }
        const std::vector<URL::QueryItem> items = url.queryItems();
        auto first = [&](std::string_view name) -> const std::string* {
            auto found = std::find_if(items.begin(), items.end(), [&](const URL::QueryItem& i) { return i.first == name; });
            return found == items.end() ? nullptr : &found->second;
        };
        if (host == "watcher") {
            if (const std::string* kind = first("kind")) {
                if (std::optional<WatcherKind> chosen = WatcherKinds::fromRaw(*kind)) {
                    showAll(*chosen);
                    return;
                }
            }
        }
        if (const std::string* address = first("url"); address && !address->empty()) {
            if (std::optional<URL> target = URL::parse(*address); target && isWebAddress(*target)) open(*target);
        }
        return;
    }
    // An item address. Anything but a web address could start a program
    // (a file, a desktop entry, another handler), so it is refused.
    if (!isWebAddress(url)) {
        linksLog().warning("Refused to open an address that is not an https address.");
        return;
    }
    count("item_opens");
    open(url);
}

void AppModel::setOpenAtLogin(bool on) {
    try {
        if (on) loginItem().registerItem();
        else loginItem().unregisterItem();
    } catch (const std::exception& error) {
        authError.set(L10n::format("Open at login: %@",
                                   "Error shown when registering the login item fails; the argument is the system error",
                                   {std::string(error.what())}));
    }
    refreshLoginItemStatus();
    JSON::Object props;
    props["setting"] = JSON("open_at_login");
    props["value"] = JSON(on);
    track("setting_changed", JSON(std::move(props)));
}

void AppModel::count(std::string_view counter) {
    if (deps_.usage.count) deps_.usage.count(counter, now());
}

}  // namespace ovellin
