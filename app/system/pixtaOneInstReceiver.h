// The running instance's side of the hand-over: a local server that takes frames from later starts
// by the same user and passes their lines on, without ever waiting on a peer.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "pixtaOneInst.h"

class QLocalServer;
class QLocalSocket;

class THandOverReceiver : public QObject {
public:
    // Listens on SocketPath (by default the socket of the guard this process holds; nothing when
    // empty). Create it after the application object, and destroy it before ReleaseSingleInstance.
    explicit THandOverReceiver(const std::string& SocketPath = SingleInstanceSocketPath(),
                               QObject* Parent = nullptr);
    ~THandOverReceiver() override;

    bool Listening() const;

    // Runs on the GUI thread with the handed-over lines in order, after the sender has been
    // answered and outside the socket's own signal handling.
    std::function<void(const std::vector<std::string>&)> OnHandOver;
    // How long one connection may take to deliver its whole frame before it is dropped. A second
    // start sends its frame at once, so only a peer that sends nothing stays this long.
    int ReadTimeoutMs = 1000;
    // The user whose hand-overs are taken (this process's own user).
    uid_t ExpectedUid;
    // Connections served at once. A new one makes room by dropping the oldest, which has had the
    // longest to send its frame: peers that connect and send nothing never keep a second start out.
    static constexpr int MaxConnections = 8;

private:
    void AcceptPending();
    void ReadFrom(QLocalSocket* Socket, THandOverFrameReader& Reader);

    QLocalServer* FServer;
    std::deque<QPointer<QLocalSocket>> FOpen;  // oldest first
};
