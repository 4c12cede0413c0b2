// What any program on the accessibility bus hears from this one: the
// AT-SPI object events (text changes, states, names) that Qt's bridge sends
// there, as a screen reader's listener receives them. Only in a process
// whose bridge is on (runOnTheAccessibilityBridge()): the listener connects
// to the session's accessibility bus and asks its registry for every object
// event, as Orca does, and the bridge sends them from then on. It keeps
// only what this process's bridge sent: other programs on the bus number
// their objects the same way, and one of theirs may share a path with one
// of this process's.
#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAccessibleInterface;
class QLineEdit;

namespace ovellin::testing {

class AtSpiListener : public QObject {
    Q_OBJECT
public:
    // One signal as it came: "TextChanged" "insert" 0 1 "g", "StateChanged"
    // "checked" 1 0, "PropertyChange" "accessible-name" ...
    struct Signal {
        QString member;
        QString path;  // of the object it is about
        QString kind;
        int detail1 = 0;
        int detail2 = 0;
        QString text;  // the string it carries, if any (a text change's text)
    };

    AtSpiListener();
    ~AtSpiListener() override;
    AtSpiListener(const AtSpiListener&) = delete;
    AtSpiListener& operator=(const AtSpiListener&) = delete;

    // Listens from now on, once the bridge sends events; else why it cannot.
    // With `windows`, also to windows' activation ("Activate", "Deactivate",
    // and the state "active" beside them), which the bridge sends only then.
    std::optional<std::string> start(bool windows = false);

    // Every signal heard so far, in order.
    std::vector<Signal> heard;

    // Runs the event loop until what was heard satisfies `enough`, for at
    // most half a minute. The bridge sends on one connection, in order: what
    // the program sent before the awaited signal has been heard by then.
    bool hearUntil(const std::function<bool(const std::vector<Signal>&)>& enough);

    // The signals of `member` about `iface` (any object when null).
    std::vector<Signal> about(const QString& member, QAccessibleInterface* iface = nullptr) const;
    // The path the bridge gives `iface`.
    static QString pathOf(QAccessibleInterface* iface);

public Q_SLOTS:
    void received(const QDBusMessage& message);

private:
    QString name_;
    std::optional<QDBusConnection> bus_;
    // A field never shown whose text changes the listener sends until it
    // hears one: then the bridge sends to it. They leave no record.
    std::unique_ptr<QLineEdit> marker_;
    QString markerPath_;
    // The bridge's own name on the bus, once a mark came from it.
    QString bridge_;
};

}  // namespace ovellin::testing
