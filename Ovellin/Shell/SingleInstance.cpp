#include "Ovellin/Shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& instanceLog() {
    static const Logger logger("app.ovellin", "SingleInstance");
    return logger;
}

constexpr int connectTimeoutMs = 2000;
// The running copy's answer to a hand-over: it took the links.
constexpr char handOverAnswer[] = "ok\n";

// A folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

// Whether the copy at the other end closed the connection: it stopped
// waiting for the answer before this copy read its hand-over.
bool peerGaveUp(qintptr descriptor) {
    char next = 0;
    return descriptor >= 0 && ::recv(static_cast<int>(descriptor), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

std::optional<std::filesystem::path> SingleInstance::socketFolder(const std::optional<std::string>& runtimeDirectory,
                                                                  const std::filesystem::path& temporary) {
    if (runtimeDirectory && !runtimeDirectory->empty()) {
        const std::filesystem::path runtime(*runtimeDirectory);
        if (runtime.is_absolute() && isPrivateFolder(runtime)) return runtime;
        instanceLog().notice("XDG_RUNTIME_DIR is not a private folder of this user; using a folder of its own instead.");
    }
    const std::filesystem::path folder = temporary / ("ovellin-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        instanceLog().error("Cannot make " + folder.string() + ": " + std::strerror(errno) +
                    "; links cannot be handed between copies.");
        return std::nullopt;
    }
    if (isPrivateFolder(folder)) return folder;
    instanceLog().error(folder.string() + " is not a private folder of this user; links cannot be handed between copies.");
    return std::nullopt;
}

std::optional<std::filesystem::path> SingleInstance::socketFolder() {
    std::optional<std::string> runtime;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime = value;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return socketFolder(runtime, temporary);
}

QString SingleInstance::serverName(const std::filesystem::path& folder, const std::filesystem::path& storeRoot) {
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(storeRoot.lexically_normal().string()),
                                                       QCryptographicHash::Sha256);
    const std::string name = "ovellin-" + digest.toHex().left(16).toStdString();
    return QString::fromStdString((folder / name).string());
}

std::filesystem::path SingleInstance::storeLockFile(const std::filesystem::path& storeRoot) {
    return storeRoot / "running.lock";
}

SingleInstance::SingleInstance(QString name, std::filesystem::path storeLock, QObject* parent)
    : QObject(parent),
      isTrustedUser([](uid_t user) { return user == ::geteuid(); }),
      name_(std::move(name)),
      storeLock_(std::move(storeLock)) {}

SingleInstance::~SingleInstance() {
    stopListening();
    if (storeLockFD_ >= 0) ::close(storeLockFD_);  // releases the lock
}

// The store's lock, without waiting: the copy that holds it runs. The file
// is never inherited by a child (which would keep the lock after this copy
// ends); a store this user may only read is locked through a read-only
// descriptor, which flock(2) allows.
SingleInstance::StoreLock SingleInstance::lockStore() {
    try {
        Files::createDirectories(storeLock_.parent_path(), 0700);  // as the store makes its folder
    } catch (const std::exception&) {
        // A store that cannot be made has no lock to open either: said below.
    }
    int fd = ::open(storeLock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fd = ::open(storeLock_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        instanceLog().notice("Cannot open " + storeLock_.string() + ": " + std::strerror(errno) +
                             "; only the socket keeps a second copy from running.");
        return StoreLock::unavailable;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return StoreLock::heldByAnother;
        instanceLog().notice("Cannot lock " + storeLock_.string() + ": " + std::strerror(error) +
                             "; only the socket keeps a second copy from running.");
        return StoreLock::unavailable;
    }
    storeLockFD_ = fd;
    return StoreLock::taken;
}

// The kernel's word on who is at the other end, never the peer's own.
bool SingleInstance::trusts(qintptr descriptor) const {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return isTrustedUser && isTrustedUser(peer.uid);
}

SingleInstance::HandOff SingleInstance::handOff(const std::vector<std::string>& links) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(connectTimeoutMs)) return HandOff::noListener;
    if (!trusts(socket.socketDescriptor())) {
        instanceLog().warning("The process listening at " + name_.toStdString() +
                              " is not a copy of this user's; nothing was handed to it.");
        socket.abort();
        return HandOff::untrusted;
    }
    QByteArray message;
    for (const std::string& link : links) {
        if (link.find('\n') != std::string::npos || qint64(link.size()) > maxLinkBytes) continue;
        message += QByteArray::fromStdString(link + "\n");
    }
    message += '\n';  // the end of the hand-over
    socket.write(message);
    // Bytes in the socket are not links taken: only the running copy's
    // answer says it took them. A copy that is ending closes the connection.
    const auto deadline = std::chrono::steady_clock::now() + answerPatience;
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState) return HandOff::dropped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return HandOff::noAnswer;
        if (!socket.waitForReadyRead(static_cast<int>(left.count())) &&
            socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine())
            return HandOff::noAnswer;
    }
    const bool taken = socket.readLine(64) == QByteArray(handOverAnswer);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(connectTimeoutMs);
    return taken ? HandOff::handed : HandOff::dropped;
}

SingleInstance::StoreLock SingleInstance::awaitStoreLock() {
    const long tries = lockRetrySeconds > 0 ? std::max(1L, std::lround(lockPatienceSeconds / lockRetrySeconds)) : 1;
    for (long tried = 0; tried < tries; ++tried) {
        sleeper->sleep(lockRetrySeconds, {});
        const StoreLock store = lockStore();
        if (store != StoreLock::heldByAnother) return store;
    }
    return StoreLock::heldByAnother;
}

bool SingleInstance::claim(const std::vector<std::string>& links) {
    handedOver_ = false;
    // One copy at a time from here until it listens: a copy started at the
    // same moment waits, then finds this one listening; and a socket that
    // nobody answers on was left by a copy that ended without closing it,
    // never one that another copy is about to listen on.
    std::optional<Files::AdvisoryLock> turn;
    if (!name_.isEmpty()) {
        try {
            turn.emplace(std::filesystem::path(name_.toStdString() + ".lock"));
        } catch (const std::exception& error) {
            instanceLog().error(std::string("Copies started together may both run: ") + error.what());
        }
    }
    const auto notReached = [&](const char* why) {
        instanceLog().error(std::string("Another copy of Ovellin runs on this store and could not be reached") +
                            (links.empty() ? "" : "; the links were not opened") + " (" + why + ").");
        return false;
    };
    StoreLock store = storeLock_.empty() ? StoreLock::unavailable : lockStore();
    if (store == StoreLock::heldByAnother) {
        // Another copy runs on this store: it takes the links, or nobody does.
        if (name_.isEmpty()) return notReached("there is no private folder for the socket");
        const HandOff handed = handOff(links);
        if (handed == HandOff::handed) {
            handedOver_ = true;
            return false;
        }
        if (handed == HandOff::noAnswer) return notReached("it did not answer");
        if (handed == HandOff::untrusted) return notReached("another user's process listens on its socket");
        // Not listening, or closing the connection unanswered: that copy is
        // ending, and lets go of the store once it has.
        store = awaitStoreLock();
        if (store == StoreLock::heldByAnother) return notReached("it does not listen and kept the store");
    }
    if (name_.isEmpty()) return true;  // no safe place for the socket: run without one
    switch (handOff(links)) {
    case HandOff::handed: handedOver_ = true; return false;
    case HandOff::untrusted: return true;  // run alone; the socket is not ours to remove
    case HandOff::noListener: return listen();
    case HandOff::dropped: return notReached("it closed the connection unanswered");
    case HandOff::noAnswer: return notReached("it did not answer");
    }
    return false;
}

void SingleInstance::stopListening() {
    if (!server_) return;
    server_->close();  // removes the socket
    delete server_;    // with the connections it took: their copies get no answer
    server_ = nullptr;
}

bool SingleInstance::listen() {
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // Only this user may connect; the folder already keeps others out.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(name_)) {
        connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
        return true;
    }
    instanceLog().error("Could not listen for other copies: " + server_->errorString().toStdString());
    delete server_;
    server_ = nullptr;
    return true;  // run alone rather than not at all
}

// A hand-over is the links, one a line, then an empty line. Its links are
// taken together once that line comes, then answered: a connection that
// ends before it opens nothing.
void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!trusts(socket->socketDescriptor())) {
            instanceLog().warning("Refused a connection to the single-instance socket from a process of another user.");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto links = std::make_shared<std::vector<std::string>>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, links] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine(maxLinkBytes + 2);
                if (!line.endsWith('\n')) {
                    socket->abort();  // over-long line: drop this peer
                    return;
                }
                line.chop(1);
                if (!line.isEmpty()) {
                    links->push_back(line.toStdString());
                    continue;
                }
                const std::vector<std::string> handed = std::exchange(*links, {});
                if (socket->state() != QLocalSocket::ConnectedState || peerGaveUp(socket->socketDescriptor())) {
                    // It told its user that nothing was opened.
                    socket->abort();
                    return;
                }
                if (handed.empty() && onReopen) onReopen();
                for (const std::string& link : handed)
                    if (onLink) onLink(link);
                socket->write(handOverAnswer);
                socket->flush();
            }
            if (socket->bytesAvailable() > maxLinkBytes) socket->abort();
        });
    }
}

}  // namespace ovellin
