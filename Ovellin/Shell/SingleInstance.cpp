#include "Ovellin/Shell/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& log() {
    static const Logger logger("app.ovellin", "SingleInstance");
    return logger;
}

constexpr int handOffTimeoutMs = 2000;

}  // namespace

QString SingleInstance::serverName(const std::filesystem::path& storeRoot) {
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(storeRoot.lexically_normal().string()),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("ovellin-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest.toHex().left(16)));
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOff(const std::vector<std::string>& links) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(handOffTimeoutMs)) return false;
    for (const std::string& link : links) {
        if (link.find('\n') != std::string::npos || qint64(link.size()) > maxLinkBytes) continue;
        socket.write(QByteArray::fromStdString(link + "\n"));
    }
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(handOffTimeoutMs)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(handOffTimeoutMs);
    return true;
}

bool SingleInstance::claim(const std::vector<std::string>& links) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (handOff(links)) return false;
        server_ = new QLocalServer(this);
        // Only this user may connect.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (server_->listen(name_)) {
            connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
            return true;
        }
        if (server_->serverError() == QAbstractSocket::AddressInUseError) {
            // Either a copy started at the same moment (the next hand-off
            // reaches it) or a copy that crashed left its socket behind.
            delete server_;
            server_ = nullptr;
            if (attempt == 0 && !handOff(links)) QLocalServer::removeServer(name_);
            else if (attempt == 0) return false;
            continue;
        }
        log().error("Could not listen for other copies: " + server_->errorString().toStdString());
        delete server_;
        server_ = nullptr;
        return true;  // run alone rather than not at all
    }
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine(maxLinkBytes + 2);
                if (!line.endsWith('\n')) {
                    socket->abort();  // over-long line: drop this peer
                    return;
                }
                line.chop(1);
                if (!line.isEmpty() && onLink) onLink(line.toStdString());
            }
            if (socket->bytesAvailable() > maxLinkBytes) socket->abort();
        });
    }
}

}  // namespace ovellin
