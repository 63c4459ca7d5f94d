// Single instance: the guard a second start runs before any window exists (lock, hand-over of its
// parameters to the running instance, exit code 183) and the wire format both sides share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Names the lock file and the hand-over socket, and opens every hand-over frame.
inline constexpr char SingleInstanceIdentifier[] = "Pixt4Lum3q2oo9zw";
inline constexpr size_t SingleInstanceIdentifierLength = sizeof(SingleInstanceIdentifier) - 1;
// A second instance ends with this code once the running instance has taken its parameters.
inline constexpr int HandOverExitCode = 183;
// How long a second instance tries to reach the running one, and how often it retries to connect.
inline constexpr int HandOverWaitMs = 5000;
inline constexpr int HandOverRetryMs = 50;
// The running instance looks at no more lines than this.
inline constexpr int MaxHandOverLines = 251;
// Largest parameter block either side accepts: a command line is far smaller, and the bound keeps
// a hostile peer from making the receiver allocate at will.
inline constexpr uint32_t MaxParamBlockSize = 1u << 20;
// Identifier plus the little-endian 32-bit block size.
inline constexpr size_t HandOverHeaderSize = SingleInstanceIdentifierLength + 4;
// The one byte the running instance answers with once it has taken a hand-over.
inline constexpr uint8_t HandOverAck = 0x06;

// ---- Parameter block -------------------------------------------------------------------------

// Each parameter followed by one NUL, then two further NULs; no parameters give three NULs.
std::vector<uint8_t> BuildParamBlock(const std::vector<std::string>& Params);
// One parameter per line, each ended by CR LF, up to the first empty string. Reading never goes
// past Size; a last string that the block cuts off before its NUL still counts.
std::string ParamBlockToText(const uint8_t* Block, size_t Size);
// The same strings as ParamBlockToText, without the line ends, so that a name holding CR or LF
// (legal on this platform) arrives whole.
std::vector<std::string> ParamBlockToLines(const uint8_t* Block, size_t Size);

// The parameters as the running instance should see them: relative names are joined to the folder
// the second instance was started from, because the running instance never resolves names against
// its own current folder. Options ("-..."), ignored parameters ("?...") and empty ones pass unchanged.
std::vector<std::string> MakeHandOverParams(const std::vector<std::string>& Params,
                                            const std::string& LaunchDir);

// What the running instance opens: the first of at most MaxHandOverLines lines that names an
// existing file (File, full path) or else an existing folder (Folder, full path with a trailing
// "/"); both empty when no line qualifies. Relative lines name nothing: only absolute names are
// meaningful between two processes with different current folders.
struct THandOverTarget {
    std::string File;
    std::string Folder;
};
THandOverTarget ChooseHandOverTarget(const std::vector<std::string>& Lines);

// ---- Frame -----------------------------------------------------------------------------------

// Identifier, little-endian u32 size, block.
std::vector<uint8_t> EncodeHandOverFrame(const std::vector<uint8_t>& Block);

enum TFrameState { fsNeedMore, fsComplete, fsRefused };

// Decodes one frame from bytes as they arrive. It never asks for more than the frame still needs,
// refuses a wrong identifier at its first wrong byte and a size above MaxParamBlockSize before
// reading the block. A frame whose bytes stop early simply stays fsNeedMore.
class THandOverFrameReader {
public:
    // How many more bytes the frame needs (0 once complete or refused).
    size_t Wanted() const;
    // Takes at most Wanted() of the Count bytes; returns how many it took.
    size_t Feed(const uint8_t* Data, size_t Count);
    TFrameState State() const { return FState; }
    // The block's strings (valid once complete).
    std::vector<std::string> Lines() const;

private:
    TFrameState FState = fsNeedMore;
    uint8_t FHeader[HandOverHeaderSize] = {};
    size_t FHeaderCount = 0;
    uint32_t FBlockSize = 0;
    std::vector<uint8_t> FBlock;
};

// ---- Guard -----------------------------------------------------------------------------------

enum TInstanceRole {
    irFirst,      // this process holds the lock and should receive hand-overs
    irSecond,     // another instance holds the lock
    irUnguarded,  // no usable runtime folder or lock: the program runs without the guard
};

// The folder that holds the lock and the socket: XdgRuntimeDir when it is an absolute path, else a
// private folder "pixtalume-<uid>" under TempDir ("/tmp" when null or not absolute), created 0700
// and accepted only when lstat shows a real folder owned by Uid that no one else may enter.
// Empty when there is none: the program then runs without the guard.
std::string SingleInstanceRuntimeDir(const char* XdgRuntimeDir, const char* TempDir, uid_t Uid);
std::string InstanceLockFileName(const std::string& RuntimeDir);
std::string InstanceSocketFileName(const std::string& RuntimeDir);

// An exclusive flock on the lock file. The kernel drops it with the process, so a crashed
// instance leaves no stale lock; the descriptor is close-on-exec so that programs the viewer
// starts do not keep it alive.
class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // irSecond only when the lock is busy (EWOULDBLOCK); any other failure gives irUnguarded.
    TInstanceRole Acquire(const std::string& RuntimeDir);
    void Release();
    bool Held() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};

// Sends one frame to the socket and waits for the acknowledgement, all within WaitMs measured
// on the steady clock; connecting is retried every HandOverRetryMs (the running instance may not
// listen yet, or a stale socket file may be left), and so is a connection that ends without an
// answer. Plain POSIX, so it works without a display. True only when the running instance
// acknowledged the block.
bool HandOverToRunningInstance(const std::string& SocketPath, const std::vector<uint8_t>& Block,
                               int WaitMs = HandOverWaitMs);

struct TSingleInstanceConfig {
    std::string RuntimeDir;  // empty: run without the guard
    std::string LaunchDir;   // the folder the program was started from
    std::vector<std::string> Params;
    int WaitMs = HandOverWaitMs;
};
// The configuration of this process: runtime folder from the environment, the current folder as
// launch folder, and the given parameters.
TSingleInstanceConfig MakeSingleInstanceConfig(const std::vector<std::string>& Params);

// Takes the lock. A second instance hands its parameters over and ends with HandOverExitCode
// (std::exit) once the running instance has acknowledged them; when none did within the wait, it
// answers irUnguarded and the program starts on its own with its parameters. Otherwise returns the
// role of this process.
TInstanceRole CheckSingleInstance(const TSingleInstanceConfig& Config);
// The guard main() runs first, before QApplication exists: CheckSingleInstance with the command
// line's parameters (argv[1] on).
TInstanceRole InitSingleInstance(int argc, char** argv);
// The socket the receiver should listen on: set while this process holds the guard's lock.
std::string SingleInstanceSocketPath();
// Drops the lock. Call it after the receiver is gone: once the lock is free another instance may
// take over the socket name, and a receiver closing later would remove that instance's socket.
void ReleaseSingleInstance();

// Whether the peer of a connected local socket runs as ExpectedUid (SO_PEERCRED). False when
// the credentials cannot be read.
bool HandOverPeerAllowed(int SocketHandle, uid_t ExpectedUid);
