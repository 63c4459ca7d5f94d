// The hand-over receiver: same-user check, bounded frame reading with a timeout, acknowledgement.
#include "pixtaOneInstReceiver.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

THandOverReceiver::THandOverReceiver(const std::string& SocketPath, QObject* Parent)
    : QObject(Parent), ExpectedUid(::getuid()), FServer(new QLocalServer(this))
{
    if (SocketPath.empty())
        return;
    const QString name = QFile::decodeName(SocketPath.c_str());
    // Only the holder of the instance lock gets here, so a socket file already there was left
    // by an instance that ended without closing it.
    QLocalServer::removeServer(name);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(name))
        return;
    connect(FServer, &QLocalServer::newConnection, this, [this] { AcceptPending(); });
}

THandOverReceiver::~THandOverReceiver() { FServer->close(); }

bool THandOverReceiver::Listening() const { return FServer->isListening(); }

void THandOverReceiver::AcceptPending()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        if (!HandOverPeerAllowed(static_cast<int>(socket->socketDescriptor()), ExpectedUid)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Connections that have finished are on their way out and count no longer.
        for (auto it = FOpen.begin(); it != FOpen.end();)
            it = *it && (*it)->state() == QLocalSocket::ConnectedState ? it + 1 : FOpen.erase(it);
        if (FOpen.size() >= static_cast<size_t>(MaxConnections)) {
            QLocalSocket* oldest = FOpen.front();
            FOpen.pop_front();
            oldest->abort();
            oldest->deleteLater();
        }
        FOpen.emplace_back(socket);
        socket->setReadBufferSize(64 * 1024);

        auto reader = std::make_shared<THandOverFrameReader>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] { ReadFrom(socket, *reader); });
        // A peer that goes before its frame is complete hands nothing over.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        timer->start(ReadTimeoutMs);
        ReadFrom(socket, *reader);
    }
}

void THandOverReceiver::ReadFrom(QLocalSocket* Socket, THandOverFrameReader& Reader)
{
    // A connection is finished once; late signals of a socket on its way out change nothing.
    if (Reader.State() != fsNeedMore)
        return;
    char buffer[16 * 1024];
    while (Reader.State() == fsNeedMore && Socket->bytesAvailable() > 0) {
        const qint64 want = std::min<qint64>({qint64(sizeof buffer), qint64(Reader.Wanted()),
                                              Socket->bytesAvailable()});
        const qint64 got = Socket->read(buffer, want);
        if (got <= 0)
            break;
        Reader.Feed(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(got));
    }
    if (Reader.State() == fsNeedMore)
        return;

    std::vector<std::string> lines;
    bool answered = false;
    if (Reader.State() == fsComplete) {
        lines = Reader.Lines();
        // Answered straight on the descriptor: a sender that has already given up (its wait is
        // over) is gone, the answer fails, and its late frame is not taken, just as the second
        // instance reported.
        const qintptr fd = Socket->socketDescriptor();
        const uint8_t ack = HandOverAck;
        answered = fd >= 0 && ::send(static_cast<int>(fd), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    }
    Socket->abort();
    Socket->deleteLater();
    if (answered)
        QMetaObject::invokeMethod(
            this, [this, lines = std::move(lines)] {
                if (OnHandOver)
                    OnHandOver(lines);
            },
            Qt::QueuedConnection);
}
