// Hand-over between the sender and the receiver, refusals, slow peers, and real starts of the guard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestUtil.h"
#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TLines = std::vector<std::string>;

// Runs the event loop until Done holds; false when it did not within the wait.
template <class TDone>
bool PumpUntil(TDone Done, int TimeoutMs = TestPatienceMs)
{
    return QTest::qWaitFor(Done, TimeoutMs);
}

// The sender blocks, and the receiver needs this thread's event loop: send from a second thread.
// The sender's wait is the test's patience unless a case is about the wait running out.
bool SendWhilePumping(const std::string& Path, const TBytes& Block, int WaitMs = TestPatienceMs)
{
    std::atomic<bool> done{false};
    bool result = false;
    std::thread sender([&] {
        result = HandOverToRunningInstance(Path, Block, WaitMs);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, WaitMs + TestPatienceMs);
    sender.join();
    return result;
}

// Counts the connections the receiver has taken on and those it has let go: each is a socket of
// its server from its acceptance to its deletion.
class TConnectionWatch : public QObject {
public:
    explicit TConnectionWatch(THandOverReceiver& Receiver) : FServer(Receiver.findChild<QLocalServer*>())
    {
        if (FServer)
            FServer->installEventFilter(this);
    }
    ~TConnectionWatch() override
    {
        if (FServer)
            FServer->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::ChildAdded)
            ++Taken;
        else if (E->type() == QEvent::ChildRemoved)
            ++Gone;
        return false;
    }
    int Taken = 0;
    int Gone = 0;

private:
    QPointer<QLocalServer> FServer;
};

sockaddr_un Address(const std::string& Path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, Path.data(), Path.size());
    return a;
}

// A socket file with no one listening, as a crashed instance leaves it.
void MakeStaleSocket(const std::string& Path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const sockaddr_un a = Address(Path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

// A hand-made peer that sends exactly what a test gives it.
class TRawPeer {
public:
    explicit TRawPeer(const std::string& Path)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = Address(Path);
        if (::connect(FFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TRawPeer() { Close(); }
    bool Connected() const { return FFd >= 0; }
    void Send(const TBytes& Data) { ASSERT_EQ(::send(FFd, Data.data(), Data.size(), MSG_NOSIGNAL), ssize_t(Data.size())); }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    enum TAnswer { anNone, anAck, anClosed };
    // What the receiver has answered so far, without waiting.
    TAnswer Poll()
    {
        uint8_t b = 0;
        const ssize_t n = ::recv(FFd, &b, 1, MSG_DONTWAIT);
        if (n == 1)
            return b == HandOverAck ? anAck : anNone;
        return n == 0 ? anClosed : anNone;
    }
    TAnswer WaitAnswer(int TimeoutMs = TestPatienceMs)
    {
        TAnswer a = anNone;
        PumpUntil([&] { return (a = Poll()) != anNone; }, TimeoutMs);
        return a;
    }

private:
    int FFd = -1;
};

class HandOverReceiverTest : public ::testing::Test {
protected:
    std::string Path() const { return InstanceSocketFileName(Runtime.Path()); }
    // A receiver that records every hand-over.
    std::unique_ptr<THandOverReceiver> Listen()
    {
        auto r = std::make_unique<THandOverReceiver>(Path());
        r->OnHandOver = [this](const TLines& Lines) { Received.push_back(Lines); };
        return r;
    }
    TTempDir Runtime;
    std::vector<TLines> Received;
};

TEST_F(HandOverReceiverTest, SenderAndReceiverAgree)
{
    const auto receiver = Listen();
    ASSERT_TRUE(receiver->Listening());
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is for its user only";

    const TLines lines = {"/p/a.jpg", "-low", "/q/x\r\ny.png"};
    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock(lines)));
    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock({})));
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 2; }));
    EXPECT_EQ(Received[0], lines);
    EXPECT_EQ(Received[1], TLines{});
}

TEST_F(HandOverReceiverTest, StaleSocketFileIsReplaced)
{
    MakeStaleSocket(Path());
    const auto receiver = Listen();
    ASSERT_TRUE(receiver->Listening());
    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock({"/x"})));
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
}

TEST_F(HandOverReceiverTest, NoSocketNoListening)
{
    THandOverReceiver receiver("");
    EXPECT_FALSE(receiver.Listening());
}

TEST_F(HandOverReceiverTest, RefusedFramesHandNothingOver)
{
    TBytes wrongIdentifier = EncodeHandOverFrame(BuildParamBlock({"/x"}));
    wrongIdentifier[3] ^= 0x20;
    TBytes oversize = EncodeHandOverFrame({});
    const uint32_t size = MaxParamBlockSize + 1;
    std::memcpy(&oversize[16], &size, 4);  // little-endian host
    const TBytes valid = EncodeHandOverFrame(BuildParamBlock({"/x"}));
    const TBytes truncated(valid.begin(), valid.end() - 1);

    struct TCase {
        const char* Name;
        TBytes Data;
        bool ForeignUid;
        bool PeerLeaves;  // the peer closes right after sending
    } cases[] = {
        {"wrong identifier", wrongIdentifier, false, false},
        {"size above the bound", oversize, false, false},
        {"another user's hand-over", valid, true, false},
        {"truncated frame", truncated, false, true},
        {"sender already gave up", valid, false, true},
    };
    for (const TCase& c : cases) {
        Received.clear();
        const auto receiver = Listen();
        TConnectionWatch watch(*receiver);
        if (c.ForeignUid)
            receiver->ExpectedUid = ::getuid() + 1;
        TRawPeer peer(Path());
        ASSERT_TRUE(peer.Connected()) << c.Name;
        peer.Send(c.Data);
        if (c.PeerLeaves) {
            peer.Close();
            // Let go by the receiver: what it made of the frame is decided.
            EXPECT_TRUE(PumpUntil([&] { return watch.Taken == 1 && watch.Gone == 1; })) << c.Name;
        } else {
            EXPECT_EQ(peer.WaitAnswer(), TRawPeer::anClosed) << c.Name;
        }
        QCoreApplication::processEvents();  // a frame taken would be handed over now
        EXPECT_TRUE(Received.empty()) << c.Name;
    }
}

TEST_F(HandOverReceiverTest, ForeignUserMakesTheSenderGiveUp)
{
    const auto receiver = Listen();
    receiver->ExpectedUid = ::getuid() + 1;
    EXPECT_FALSE(SendWhilePumping(Path(), BuildParamBlock({"/x"}), 3000));
    QCoreApplication::processEvents();  // a frame taken would be handed over now
    EXPECT_TRUE(Received.empty());
}

TEST_F(HandOverReceiverTest, SlowPeerNeitherBlocksOthersNorStaysForever)
{
    const auto receiver = Listen();
    TConnectionWatch watch(*receiver);
    const TBytes frame = EncodeHandOverFrame(BuildParamBlock({"/late"}));
    const TBytes part(frame.begin(), frame.begin() + 5);
    // A peer that sent part of its frame is taken on, and still waited for while the next start
    // is served: its deadline lies beyond the test.
    receiver->ReadTimeoutMs = 10 * TestPatienceMs;
    TRawPeer slow(Path());
    ASSERT_TRUE(slow.Connected());
    slow.Send(part);
    ASSERT_TRUE(PumpUntil([&] { return watch.Taken == 1; }));

    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock({"/x"})));
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0], TLines{"/x"});
    EXPECT_EQ(slow.Poll(), TRawPeer::anNone) << "the slow peer is still waited for";

    // Once its deadline has passed, such a peer is dropped and nothing of it is taken.
    receiver->ReadTimeoutMs = 300;
    TRawPeer slower(Path());
    ASSERT_TRUE(slower.Connected());
    slower.Send(part);
    EXPECT_EQ(slower.WaitAnswer(), TRawPeer::anClosed);
    QCoreApplication::processEvents();
    EXPECT_EQ(Received.size(), 1u);
}

TEST_F(HandOverReceiverTest, IdlePeersNeverKeepASecondStartOut)
{
    // Peers that connect and send nothing, more than the receiver serves at once.
    const auto receiver = Listen();
    TConnectionWatch watch(*receiver);
    receiver->ReadTimeoutMs = 10 * TestPatienceMs;
    std::vector<std::unique_ptr<TRawPeer>> idle;
    for (int i = 0; i < 2 * THandOverReceiver::MaxConnections; ++i) {
        idle.push_back(std::make_unique<TRawPeer>(Path()));
        ASSERT_TRUE(idle.back()->Connected());
        ASSERT_TRUE(PumpUntil([&] { return watch.Taken == i + 1; }));
    }
    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock({"/y"})));
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0], TLines{"/y"});

    // With the usual deadline a peer that sends nothing is dropped soon.
    const auto usual = Listen();
    TRawPeer silent(Path());
    ASSERT_TRUE(silent.Connected());
    EXPECT_EQ(silent.WaitAnswer(), TRawPeer::anClosed);
}

TEST_F(HandOverReceiverTest, SenderTriesAgainWhenAConnectionEndsUnanswered)
{
    // A running instance that drops the first connection without an answer (as when it makes
    // room for another peer) and answers the next one.
    QLocalServer server;
    QLocalServer::removeServer(QString::fromStdString(Path()));
    ASSERT_TRUE(server.listen(QString::fromStdString(Path())));
    const TBytes frame = EncodeHandOverFrame(BuildParamBlock({"/z"}));
    int connections = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            if (++connections == 1) {
                s->abort();
                s->deleteLater();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, &frame] {
                if (s->bytesAvailable() < qint64(frame.size()))
                    return;
                s->readAll();
                const char ack = static_cast<char>(HandOverAck);
                s->write(&ack, 1);
                s->flush();
            });
        }
    });
    EXPECT_TRUE(SendWhilePumping(Path(), BuildParamBlock({"/z"})));
    EXPECT_EQ(connections, 2);
}

TEST_F(HandOverReceiverTest, SenderWithoutListenerGivesUpAfterTheWait)
{
    for (bool stale : {false, true}) {
        if (stale)
            MakeStaleSocket(Path());
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(HandOverToRunningInstance(Path(), BuildParamBlock({"/x"}), 200));
        EXPECT_GE(timer.elapsed(), 200) << "it retried for the whole wait";
    }
    EXPECT_FALSE(HandOverToRunningInstance(Path(), TBytes(MaxParamBlockSize + 1, 0), 5000))
        << "a block the receiver would refuse is not sent";
}

// ---- Real starts ---------------------------------------------------------------------------

class SingleInstanceProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<QProcess> Start(const QStringList& Args, const std::string& RuntimeDir,
                                    const std::string& WorkDir = "/")
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(RuntimeDir));
        env.remove("DISPLAY");  // the guard needs no display
        env.remove("WAYLAND_DISPLAY");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(WorkDir));
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(PIXTA_INSTANCE_HELPER, Args);
        EXPECT_TRUE(p->waitForStarted(TestPatienceMs));
        return p;
    }
    // Reads the process's output until a line equal to Line arrives.
    static bool WaitForLine(QProcess& P, const QString& Line, int TimeoutMs = TestPatienceMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < TimeoutMs) {
            while (P.canReadLine())
                if (QString::fromUtf8(P.readLine()).trimmed() == Line)
                    return true;
            if (!P.waitForReadyRead(100) && P.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    static QStringList Lines(QProcess& P)
    {
        return QString::fromUtf8(P.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    static void ExpectExit(QProcess& P, int Code)
    {
        ASSERT_TRUE(P.waitForFinished(TestPatienceMs));
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(P.exitCode(), Code) << P.readAllStandardError().toStdString();
    }
    TTempDir Runtime;
    // The wait of a second start that is to reach the first.
    const QString Patience = QString::number(TestPatienceMs);
};

TEST_F(SingleInstanceProcessTest, SecondStartHandsOverItsParametersAndExits183)
{
    TTempDir launch;
    ASSERT_EQ(::mkdir(launch.File("sub").c_str(), 0700), 0);
    auto first = Start({"first", "now"}, Runtime.Path());
    ASSERT_TRUE(WaitForLine(*first, "READY"));

    auto second = Start({"second", Patience, "a.jpg", "-low", "sub", "?x", "/nope"}, Runtime.Path(), launch.Path());
    ExpectExit(*second, HandOverExitCode);

    ExpectExit(*first, 0);
    const QString l = QString::fromStdString(launch.Path());
    EXPECT_EQ(Lines(*first), (QStringList{"COUNT 5", "LINE " + l + "/a.jpg", "LINE -low", "LINE " + l + "/sub",
                                          "LINE ?x", "LINE /nope"}));
}

TEST_F(SingleInstanceProcessTest, FirstInstanceStillStartingUpIsWaitedFor)
{
    // A crashed instance's socket is still there; the new first instance listens only once its
    // start-up work is done, and the second start is under way before that.
    MakeStaleSocket(InstanceSocketFileName(Runtime.Path()));
    auto first = Start({"first", "gated"}, Runtime.Path());
    ASSERT_TRUE(WaitForLine(*first, "LOCKED"));

    auto second = Start({"second", Patience, "/x"}, Runtime.Path());
    first->write("\n");  // the start-up work ends
    ASSERT_TRUE(first->waitForBytesWritten(TestPatienceMs));
    ExpectExit(*second, HandOverExitCode);
    ExpectExit(*first, 0);
    EXPECT_EQ(Lines(*first), (QStringList{"READY", "COUNT 1", "LINE /x"}));
}

TEST_F(SingleInstanceProcessTest, IdlePeersDoNotSwallowASecondStart)
{
    auto first = Start({"first", "now"}, Runtime.Path());
    ASSERT_TRUE(WaitForLine(*first, "READY"));
    std::vector<std::unique_ptr<TRawPeer>> idle;
    for (int i = 0; i < THandOverReceiver::MaxConnections; ++i) {
        idle.push_back(std::make_unique<TRawPeer>(InstanceSocketFileName(Runtime.Path())));
        ASSERT_TRUE(idle.back()->Connected());
    }
    auto second = Start({"second", Patience, "/x"}, Runtime.Path());
    ExpectExit(*second, HandOverExitCode);
    ExpectExit(*first, 0);
    EXPECT_EQ(Lines(*first), (QStringList{"COUNT 1", "LINE /x"}));
}

TEST_F(SingleInstanceProcessTest, WithoutAnAnswerTheSecondStartRunsOnItsOwnAfterTheWait)
{
    TInstanceLock holder;  // an instance that took the lock but never answers
    ASSERT_EQ(holder.Acquire(Runtime.Path()), irFirst);
    MakeStaleSocket(InstanceSocketFileName(Runtime.Path()));

    QElapsedTimer timer;
    timer.start();
    auto second = Start({"second", "300", "/x"}, Runtime.Path());
    // Its parameters were taken by no one: it goes on as a program of its own, without the guard.
    ExpectExit(*second, 2);
    EXPECT_EQ(Lines(*second), QStringList{QString("ROLE %1").arg(int(irUnguarded))});
    EXPECT_GE(timer.elapsed(), 300);
}

TEST_F(SingleInstanceProcessTest, WithoutAUsableRuntimeFolderTheProgramRunsUnguarded)
{
    auto p = Start({"second", "300", "/x"}, Runtime.File("missing"));
    ExpectExit(*p, 2);
    EXPECT_EQ(Lines(*p), QStringList{QString("ROLE %1").arg(int(irUnguarded))});
}

}  // namespace
