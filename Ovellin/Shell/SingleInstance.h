// One running copy per user and store: the first copy listens on a local
// socket in a folder only this user may enter, named after the store; a later
// copy hands its links to it over that socket and exits. Each side asks the
// kernel who the other is and deals only with a copy of the same user.
// Copies started together take turns (a lock file beside the socket), so
// exactly one of them listens.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;

namespace ovellin {

class SingleInstance : public QObject {
public:
    // The folder for the socket: `runtimeDirectory` ($XDG_RUNTIME_DIR) when
    // it is an absolute path to a real folder of this user that nobody else
    // may enter; otherwise `<temporary>/ovellin-<user id>`, made with mode
    // 0700 when missing and then checked alike (owner, mode 0700, not a link).
    // Nothing when neither is safe.
    static std::optional<std::filesystem::path> socketFolder(const std::optional<std::string>& runtimeDirectory,
                                                             const std::filesystem::path& temporary);
    // The same from the environment and the system's temporary folder.
    static std::optional<std::filesystem::path> socketFolder();
    // "<folder>/ovellin-<16 hex digits of the store path's SHA-256>".
    static QString serverName(const std::filesystem::path& folder, const std::filesystem::path& storeRoot);

    // `path`: the socket's path; empty: this copy runs alone.
    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy should run: it now listens (links from later copies
    // reach `onLink`), or it has to run alone (no safe folder, no socket, or
    // the socket belongs to another user's process). False when another copy
    // of this user runs: `links` were handed to it, one a line, and this copy
    // should exit.
    bool claim(const std::vector<std::string>& links);

    // Called on the main thread with each link another copy handed over.
    std::function<void(const std::string& link)> onLink;
    // Called on the main thread when another copy started without links
    // handed itself over: the user opened the application again.
    std::function<void()> onReopen;

    // Whether a peer of this user id may be dealt with, on either side of the
    // socket; by default only this process's own user.
    std::function<bool(uid_t user)> isTrustedUser;

    // The longest link accepted from another copy; longer lines are dropped.
    static constexpr qint64 maxLinkBytes = 8192;

private:
    enum class HandOff { handed, noListener, untrusted };
    HandOff handOff(const std::vector<std::string>& links);
    void accept();
    bool trusts(qintptr descriptor) const;

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ovellin
