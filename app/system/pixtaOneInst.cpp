// Single instance: parameter block, hand-over frame, runtime folder, lock and the sending side.
#include "pixtaOneInst.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Files.h"

// ---- Parameter block -------------------------------------------------------------------------

std::vector<uint8_t> BuildParamBlock(const std::vector<std::string>& Params)
{
    // The block is a run of zero-terminated strings followed by two more zeros; zero-filling the
    // vector supplies every terminator, so only the string bytes are copied. {"ab"} gives 5 bytes
    // a b 0 0 0; an empty list gives 3 zeros.
    size_t size = 2;
    for (const std::string& p : Params)
        size += p.size() + 1;
    if (Params.empty())
        size = 3;
    std::vector<uint8_t> block(size, 0);
    size_t pos = 0;
    for (const std::string& p : Params) {
        std::memcpy(block.data() + pos, p.data(), p.size());
        pos += p.size() + 1;
    }
    return block;
}

// Reads zero-terminated lines until the first empty one (a zero where a line would start) or until
// Size; a last line with no zero runs to Size. A null Block gives no lines.
std::vector<std::string> ParamBlockToLines(const uint8_t* Block, size_t Size)
{
    std::vector<std::string> lines;
    if (!Block)
        return lines;
    size_t pos = 0;
    while (pos < Size && Block[pos] != 0) {
        size_t end = pos;
        while (end < Size && Block[end] != 0)
            ++end;
        lines.emplace_back(reinterpret_cast<const char*>(Block + pos), end - pos);
        pos = end + 1;
    }
    return lines;
}

// Each line is followed by CR LF, so {"a","b"} gives "a\r\nb\r\n" and an empty block an empty
// string.
std::string ParamBlockToText(const uint8_t* Block, size_t Size)
{
    std::string text;
    for (const std::string& line : ParamBlockToLines(Block, Size)) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> MakeHandOverParams(const std::vector<std::string>& Params,
                                            const std::string& LaunchDir)
{
    std::vector<std::string> result;
    result.reserve(Params.size());
    for (const std::string& p : Params) {
        // Empty parameters, parameters starting with '-' or '?' and absolute paths pass as they
        // are; any other is joined to LaunchDir, so "img.jpg" launched in /home/u becomes
        // JoinPath("/home/u", "img.jpg"). With no LaunchDir, all pass unchanged.
        const bool passesUnchanged = p.empty() || p[0] == '-' || p[0] == '?' || p[0] == '/';
        result.push_back(passesUnchanged || LaunchDir.empty() ? p : JoinPath(LaunchDir, p));
    }
    return result;
}

THandOverTarget ChooseHandOverTarget(const std::vector<std::string>& Lines)
{
    THandOverTarget target;
    // Only the first MaxHandOverLines lines are looked at, and only absolute ones; the first that
    // passes FileExists sets File, or else one that passes DirectoryExists sets Folder with a
    // trailing delimiter, and the search ends, so at most one of the two is set.
    const size_t count = std::min(Lines.size(), static_cast<size_t>(MaxHandOverLines));
    for (size_t i = 0; i < count; ++i) {
        const std::string& line = Lines[i];
        if (line.empty() || line[0] != '/')
            continue;
        // Lexical normalisation removes "." and ".." steps without touching the file system, so
        // /a/b/../c.jpg is checked as /a/c.jpg.
        const std::string full = std::filesystem::path(line).lexically_normal().string();
        if (FileExists(full)) {
            target.File = full;
            break;
        }
        if (DirectoryExists(full)) {
            target.Folder = IncludeTrailingPathDelimiter(full);
            break;
        }
    }
    return target;
}

// ---- Frame -----------------------------------------------------------------------------------

std::vector<uint8_t> EncodeHandOverFrame(const std::vector<uint8_t>& Block)
{
    // The frame is the identifier bytes, then the block size as four little-endian bytes, then the
    // block: a 300-byte block has size bytes 2C 01 00 00.
    std::vector<uint8_t> frame(HandOverHeaderSize + Block.size());
    std::memcpy(frame.data(), SingleInstanceIdentifier, SingleInstanceIdentifierLength);
    const uint32_t size = static_cast<uint32_t>(Block.size());
    for (int i = 0; i < 4; ++i)
        frame[SingleInstanceIdentifierLength + i] = static_cast<uint8_t>(size >> (8 * i));
    std::copy(Block.begin(), Block.end(), frame.begin() + HandOverHeaderSize);
    return frame;
}

// 0 once the frame is complete or refused; otherwise the header bytes still missing or, after the
// header, the block bytes still missing.
size_t THandOverFrameReader::Wanted() const
{
    if (FState != fsNeedMore)
        return 0;
    if (FHeaderCount < HandOverHeaderSize)
        return HandOverHeaderSize - FHeaderCount;
    return FBlockSize - FBlock.size();
}

// Header bytes are taken one at a time, so the first byte that differs from the identifier refuses
// the frame at once; the block is then copied in bulk. Returns how many bytes of Data were used,
// so bytes after a complete or refused frame are left to the caller.
size_t THandOverFrameReader::Feed(const uint8_t* Data, size_t Count)
{
    size_t used = 0;
    while (used < Count && FState == fsNeedMore) {
        if (FHeaderCount < HandOverHeaderSize) {
            const uint8_t b = Data[used++];
            if (FHeaderCount < SingleInstanceIdentifierLength &&
                b != static_cast<uint8_t>(SingleInstanceIdentifier[FHeaderCount])) {
                FState = fsRefused;
                break;
            }
            FHeader[FHeaderCount++] = b;
            if (FHeaderCount == HandOverHeaderSize) {
                const uint8_t* s = FHeader + SingleInstanceIdentifierLength;
                FBlockSize = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                             uint32_t(s[3]) << 24;
                // A size over MaxParamBlockSize refuses the frame before any block byte is stored;
                // a size of zero completes it with no block.
                if (FBlockSize > MaxParamBlockSize)
                    FState = fsRefused;
                else if (FBlockSize == 0)
                    FState = fsComplete;
            }
        } else {
            const size_t take = std::min(Count - used, size_t(FBlockSize) - FBlock.size());
            FBlock.insert(FBlock.end(), Data + used, Data + used + take);
            used += take;
            if (FBlock.size() == FBlockSize)
                FState = fsComplete;
        }
    }
    return used;
}

// A refused or unfinished frame yields no lines.
std::vector<std::string> THandOverFrameReader::Lines() const
{
    if (FState != fsComplete)
        return {};
    return ParamBlockToLines(FBlock.data(), FBlock.size());
}

// ---- Runtime folder and lock -----------------------------------------------------------------

std::string SingleInstanceRuntimeDir(const char* XdgRuntimeDir, const char* TempDir, uid_t Uid)
{
    // An absolute XDG_RUNTIME_DIR is used as it is; otherwise a per-user folder named with Uid is
    // made in TMPDIR, if absolute, or in /tmp. An empty result means there is no usable folder.
    if (XdgRuntimeDir && XdgRuntimeDir[0] == '/')
        return XdgRuntimeDir;
    const std::string temp = TempDir && TempDir[0] == '/' ? TempDir : "/tmp";
    const std::string dir = IncludeTrailingPathDelimiter(temp) + "pixtalume-" + std::to_string(Uid);
    // EEXIST is accepted so that the folder from an earlier run is reused; the checks below decide
    // whether it may be.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // The temporary folder is shared: a name that someone else prepared (a link, a folder of
    // theirs, or one others may enter) would let them take or watch the hand-over.
    struct stat st {};
    // lstat does not follow a link, so a link in place of the folder fails S_ISDIR; the owner must
    // be Uid and every group and other permission bit must be clear.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != Uid ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string InstanceLockFileName(const std::string& RuntimeDir)
{
    return IncludeTrailingPathDelimiter(RuntimeDir) + SingleInstanceIdentifier + ".lock";
}

std::string InstanceSocketFileName(const std::string& RuntimeDir)
{
    return IncludeTrailingPathDelimiter(RuntimeDir) + SingleInstanceIdentifier + ".sock";
}

namespace {

// The address is zero-filled, so the path must leave one byte for the terminating zero: a path as
// long as sun_path fails.
bool FitsSocketAddress(const std::string& Path)
{
    return !Path.empty() && Path.size() < sizeof(sockaddr_un::sun_path);
}

}  // namespace

TInstanceLock::~TInstanceLock() { Release(); }

// Any lock held before is given up first. A non-blocking exclusive flock decides the role: on
// success the file stays open, as closing it drops the lock, and the role is irFirst; EWOULDBLOCK
// means another process holds it, irSecond; any other failure, or no folder, gives irUnguarded.
TInstanceRole TInstanceLock::Acquire(const std::string& RuntimeDir)
{
    Release();
    if (RuntimeDir.empty())
        return irUnguarded;
    const int fd = ::open(InstanceLockFileName(RuntimeDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return irUnguarded;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        FHandle = fd;
        return irFirst;
    }
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? irSecond : irUnguarded;
}

void TInstanceLock::Release()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

// ---- Sending side ----------------------------------------------------------------------------

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up so that poll never spins on a fraction.
int RemainingMs(TClock::time_point Deadline)
{
    const auto left = Deadline - TClock::now();
    if (left <= TClock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for Events on Fd until the deadline; false on timeout or error.
bool WaitFor(int Fd, short Events, TClock::time_point Deadline)
{
    // An interrupted poll is restarted with the time left recomputed, so signals cannot stretch
    // the wait past the deadline; a descriptor reporting an error or hang-up also counts as ready.
    for (;;) {
        pollfd p{Fd, Events, 0};
        const int rc = ::poll(&p, 1, RemainingMs(Deadline));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// Owns one descriptor and closes it when destroyed; it can be moved out of a function but not
// copied or move-assigned, so each descriptor is closed exactly once.
class TSocketHandle {
public:
    TSocketHandle() = default;
    explicit TSocketHandle(int Fd) : FFd(Fd) {}
    ~TSocketHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocketHandle(TSocketHandle&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
    TSocketHandle& operator=(TSocketHandle&&) = delete;
    int Get() const { return FFd; }

private:
    int FFd = -1;
};

TSocketHandle ConnectBefore(const sockaddr_un& Address, TClock::time_point Deadline)
{
    for (;;) {
        TSocketHandle s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (s.Get() >= 0) {
            if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0)
                return s;
            // A pending connect is finished once the socket turns writable, and SO_ERROR tells
            // whether it succeeded.
            if (errno == EINPROGRESS && WaitFor(s.Get(), POLLOUT, Deadline)) {
                int err = 0;
                socklen_t len = sizeof err;
                if (::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    return s;
            }
        }
        // No listener yet, a stale socket file, or a full backlog: try again shortly.
        const auto now = TClock::now();
        if (now >= Deadline)
            return TSocketHandle();
        // Retries every HandOverRetryMs, shortened to the time left so that the last sleep ends at
        // the deadline.
        std::this_thread::sleep_for(std::min<TClock::duration>(std::chrono::milliseconds(HandOverRetryMs),
                                                                Deadline - now));
    }
}

bool SendAllBefore(int Fd, const std::vector<uint8_t>& Data, TClock::time_point Deadline)
{
    size_t sent = 0;
    while (sent < Data.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(Fd, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full send buffer waits for room until the deadline; a return of zero, a timeout or any
        // other error ends the send as failed.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(Fd, POLLOUT, Deadline))
            continue;
        return false;
    }
    return true;
}

enum TAckOutcome { akAcknowledged, akClosed, akTimedOut };

TAckOutcome ReceiveAckBefore(int Fd, TClock::time_point Deadline)
{
    for (;;) {
        uint8_t b = 0;
        // One byte is the whole answer: the acknowledgement byte succeeds, and any other byte
        // counts as a closed connection.
        const ssize_t n = ::recv(Fd, &b, 1, 0);
        if (n == 1)
            return b == HandOverAck ? akAcknowledged : akClosed;
        if (n == 0)
            return akClosed;  // the running instance refused or dropped the connection
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (WaitFor(Fd, POLLIN, Deadline))
                continue;
            // An answer that came with the deadline still counts: the running instance has taken
            // the parameters, and this start must not open them a second time.
            return ::recv(Fd, &b, 1, MSG_DONTWAIT) == 1 && b == HandOverAck ? akAcknowledged : akTimedOut;
        }
        return akClosed;
    }
}

}  // namespace

bool HandOverToRunningInstance(const std::string& SocketPath, const std::vector<uint8_t>& Block,
                               int WaitMs)
{
    // The deadline is fixed first and covers connecting, sending and waiting for the answer across
    // all attempts; a negative WaitMs counts as zero, which still lets an attempt through if it
    // needs no waiting.
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(WaitMs, 0));
    if (!FitsSocketAddress(SocketPath) || Block.size() > MaxParamBlockSize)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, SocketPath.data(), SocketPath.size());

    const std::vector<uint8_t> frame = EncodeHandOverFrame(Block);
    // A connection that ends without an answer (the running instance was making room for another
    // peer, or refused a frame cut short) is tried again while the wait lasts.
    for (;;) {
        const TSocketHandle s = ConnectBefore(address, deadline);
        if (s.Get() < 0)
            return false;
        if (SendAllBefore(s.Get(), frame, deadline)) {
            const TAckOutcome outcome = ReceiveAckBefore(s.Get(), deadline);
            if (outcome == akAcknowledged)
                return true;
            // A timeout ends at once, as the deadline has passed; a closed connection or a failed
            // send is retried until the deadline.
            if (outcome == akTimedOut)
                return false;
        }
        const auto now = TClock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<TClock::duration>(std::chrono::milliseconds(HandOverRetryMs), deadline - now));
    }
}

// SO_PEERCRED gives the credentials of the process at the other end of a Unix socket; a failed
// call or an answer of the wrong size refuses the peer.
bool HandOverPeerAllowed(int SocketHandle, uid_t ExpectedUid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(SocketHandle, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ExpectedUid;
}

// ---- Guard -----------------------------------------------------------------------------------

namespace {
TInstanceLock GInstanceLock;
std::string GSocketPath;
}  // namespace

TSingleInstanceConfig MakeSingleInstanceConfig(const std::vector<std::string>& Params)
{
    TSingleInstanceConfig config;
    config.RuntimeDir = SingleInstanceRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"),
                                                 ::getuid());
    std::error_code ec;
    // If the current folder cannot be read, LaunchDir stays empty and relative parameters are
    // handed over unchanged.
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec)
        config.LaunchDir = cwd.string();
    config.Params = Params;
    return config;
}

TInstanceRole CheckSingleInstance(const TSingleInstanceConfig& Config)
{
    // A socket name too long for an address could never carry a hand-over: every later start
    // would end silently, so such a folder counts as no folder.
    if (Config.RuntimeDir.empty() || !FitsSocketAddress(InstanceSocketFileName(Config.RuntimeDir)))
        return irUnguarded;
    const TInstanceRole role = GInstanceLock.Acquire(Config.RuntimeDir);
    if (role == irFirst) {
        GSocketPath = InstanceSocketFileName(Config.RuntimeDir);
    } else if (role == irSecond) {
        // A second start exits with HandOverExitCode once its parameters are acknowledged; an
        // exception while building or sending is caught and counts as not handed over.
        bool handedOver = false;
        try {
            handedOver = HandOverToRunningInstance(InstanceSocketFileName(Config.RuntimeDir),
                                                   BuildParamBlock(MakeHandOverParams(Config.Params, Config.LaunchDir)),
                                                   Config.WaitMs);
        } catch (...) {
            // Nothing was taken: this start opens its parameters itself.
        }
        // Only a running instance that has taken the parameters lets this start end; otherwise
        // they would be lost, so the program starts on its own, without the guard.
        if (handedOver)
            std::exit(HandOverExitCode);
        // irSecond is never returned: the caller sees only irFirst or irUnguarded.
        return irUnguarded;
    }
    return role;
}

TInstanceRole InitSingleInstance(int argc, char** argv)
{
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i)
        params.emplace_back(argv[i]);
    return CheckSingleInstance(MakeSingleInstanceConfig(params));
}

// Empty unless the lock is held, so an unguarded run, or one after ReleaseSingleInstance, gets no
// socket path.
std::string SingleInstanceSocketPath() { return GInstanceLock.Held() ? GSocketPath : std::string(); }

void ReleaseSingleInstance()
{
    // Closing the lock file drops the lock, so a later start can become the first instance.
    GInstanceLock.Release();
    GSocketPath.clear();
}
