// User notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session D-Bus). A request whose
// identifier is already shown replaces that notification; clicking one that
// carries an address hands the request back to the activation handler. All
// calls and callbacks happen on the UI thread; posting never reports failure.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusConnection;

namespace ovellin {

enum class NotificationSound { standard, critical };

struct NotificationRequest {
    std::string identifier;
    std::string title;  // plain text
    std::string body;   // plain text; escaped where the server reads markup
    NotificationSound sound = NotificationSound::standard;
    // Groups related notifications; the freedesktop protocol has no threads,
    // so the desktop backend does not send it.
    std::optional<std::string> threadIdentifier;
    // The address a click is about (the request's only user info).
    std::optional<std::string> url;
    // With an address: a button of this title that does what the click does.
    std::optional<std::string> actionTitle;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

class NotificationCenter {
public:
    using ActivationHandler = std::function<void(const NotificationRequest& clicked)>;

    virtual ~NotificationCenter() = default;
    virtual void add(const NotificationRequest& request) = 0;
    // Called when the user clicks a shown notification that carries a url.
    virtual void setActivationHandler(ActivationHandler handler) = 0;
};

// The freedesktop backend over QtDBus. It asks the server's capabilities
// once (again after the server changes), escapes '&', '<' and '>' in the
// body only for a server with "body-markup", offers the default action (and
// the request's titled action, key "open") only on a server with "actions", plays "dialog-warning" for a critical sound
// and "message-new-instant" otherwise, and keeps identifier → server id so
// a repeated identifier replaces its notification until the server reports
// it closed. Needs a running Qt event loop for clicks and closings.
class DesktopNotificationCenter final : public NotificationCenter {
public:
    DesktopNotificationCenter();  // on the session bus
    explicit DesktopNotificationCenter(const QDBusConnection& connection);
    ~DesktopNotificationCenter() override;
    DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
    DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

    void add(const NotificationRequest& request) override;
    void setActivationHandler(ActivationHandler handler) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ovellin
