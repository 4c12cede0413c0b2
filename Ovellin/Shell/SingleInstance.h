// One running copy per user and store: the copy that holds an exclusive lock
// on a file inside the store runs, and listens on a local socket in a folder
// only this user may enter, named after the store; a later copy hands its
// links to it over that socket and exits once the running copy says it took
// them, or says it could not and exits. The running copy stops listening as
// its teardown begins and lets go of the lock last, so a copy that finds it
// ending waits for the lock and runs in its place. Each side asks the kernel
// who the other is and deals only with a copy of the same user. Copies
// started together take turns (a lock file beside the socket), so exactly
// one of them listens.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Platform/Foundation/Cancellation.h"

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

    // The file inside the store whose lock the running copy holds.
    static std::filesystem::path storeLockFile(const std::filesystem::path& storeRoot);

    // `path`: the socket's path; empty: no socket. `storeLock`: the store's
    // lock file (storeLockFile()); empty: the socket alone decides.
    explicit SingleInstance(QString path, std::filesystem::path storeLock = {}, QObject* parent = nullptr);
    // Stops listening, then lets go of the store's lock.
    ~SingleInstance() override;

    // True when this copy should run: it holds the store's lock (or the lock
    // cannot be had on this file system) and listens when it can (links from
    // later copies reach `onLink`). Where the copy holding the lock is ending
    // (nobody listens, or it closes the connection unanswered), this copy
    // waits up to `lockPatienceSeconds` for the lock and runs in its place. False
    // when another copy runs on the store: `links` were handed to it and it
    // said it took them (handedOver() is true), or they could not be (no
    // safe folder, no answer within `answerPatience`, the listener is another
    // user's, or the lock stayed held), which is logged; either way this copy
    // should exit.
    bool claim(const std::vector<std::string>& links);
    // After a false claim(): whether the running copy took the links.
    bool handedOver() const { return handedOver_; }

    // The start of this copy's teardown: links are no longer taken, and a
    // connection not yet answered is closed. The lock stays until the end.
    void stopListening();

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

    // How long a later copy waits for the running copy to say it took the
    // links. The running copy answers once its own start-up is over, which
    // two copies started at once on a busy machine can take several seconds.
    std::chrono::milliseconds answerPatience{15000};
    // How long a copy that found the running copy ending waits for the
    // store's lock, trying again every `lockRetrySeconds` on `sleeper`.
    double lockPatienceSeconds = 10;
    double lockRetrySeconds = 0.1;
    std::shared_ptr<Sleeper> sleeper = realSleeper();

private:
    // handed: the listener said it took the links. noListener: nobody
    // listens. dropped: the listener closed the connection without saying
    // so (it is ending, or refused this copy). noAnswer: it said nothing
    // within answerPatience.
    enum class HandOff { handed, noListener, dropped, noAnswer, untrusted };
    enum class StoreLock { taken, heldByAnother, unavailable };
    HandOff handOff(const std::vector<std::string>& links);
    StoreLock lockStore();
    // Tries the store's lock until it is taken or lockPatienceSeconds passed.
    StoreLock awaitStoreLock();
    bool listen();
    void accept();
    bool trusts(qintptr descriptor) const;

    QString name_;
    std::filesystem::path storeLock_;
    int storeLockFD_ = -1;  // open, and locked, while this copy runs
    bool handedOver_ = false;
    QLocalServer* server_ = nullptr;
};

}  // namespace ovellin
