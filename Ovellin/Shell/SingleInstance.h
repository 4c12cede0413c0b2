// One running copy per user and store: the first copy listens on a local
// socket named after the user and the store; a later copy hands its links
// to it over that socket and exits.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;

namespace ovellin {

class SingleInstance : public QObject {
public:
    // "ovellin-<user id>-<16 hex digits of the store path's SHA-256>".
    static QString serverName(const std::filesystem::path& storeRoot);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy is now the one instance (listening; links from
    // later copies reach `onLink`). False when another copy runs: `links`
    // were handed to it, one a line, and this copy should exit.
    bool claim(const std::vector<std::string>& links);

    // Called on the main thread with each link another copy handed over.
    std::function<void(const std::string& link)> onLink;

    // The longest link accepted from another copy; longer lines are dropped.
    static constexpr qint64 maxLinkBytes = 8192;

private:
    bool handOff(const std::vector<std::string>& links);
    void accept();

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ovellin
