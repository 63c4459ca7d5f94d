// Helpers shared by the test programs: temporary folders and start-up of the program's modules.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How long a test waits for what is bound to come (another thread's or program's step, an event)
// before it calls the wait a failure: only a fault runs it out, never a loaded machine. Tests wait
// on conditions; this only ends a wait that would otherwise never end.
constexpr int TestPatienceMs = 60000;

// Whether this program is built with the address sanitizer, whose allocator stands in for the C
// library's and which watches the memory it is told of.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif

// Waits until Done holds, looking again every millisecond; false when it did not within Ms. For
// waits that need no events of this thread (QTest::qWaitFor handles them while it waits).
bool WaitUntil(const std::function<bool()>& Done, int Ms = TestPatienceMs);

// A private XDG_RUNTIME_DIR, so tests never meet a running viewer's lock or socket.
void PrepareTestRuntimeDir();
// The start-up steps of the program's own modules that tests rely on (picture formats, gamma table).
void InitTestProcess();
// Hooks that test programs of later subsystems add to the start-up (for instance format registration).
using TInitHook = void (*)();
bool AddTestInitHook(TInitHook Hook);

// A fresh folder that is removed with everything in it when the object goes (Path() is empty when
// it could not be made): in the temporary folder, or "<Parent>/<Prefix><owner>-XXXXXX" with Prefix
// one of the scratch names of ScratchFileSystem.h. Named after its owner, one that a killed test
// leaves is taken away by the next test program.
class TTempDir {
public:
    TTempDir();
    TTempDir(const std::string& Parent, const char* Prefix);
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Path + "/" + Name.
    std::string File(const std::string& Name) const;

private:
    std::string FPath;
};

// An environment variable set for the object's life, then restored (or removed when it was unset).
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const std::string& Value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;
    // What the variable held before, empty when it was unset.
    const std::string& Old() const { return FOld; }

private:
    std::string FName, FOld;
    bool FHad = false;
};

// The bytes of a text, as a file holds them.
inline std::vector<uint8_t> TextBytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

// Whether a program can be found on the PATH.
bool HaveProgram(const std::string& Name);

// Another program's rewrite of Path in place, as a tool that corrects metadata in place does: Bytes
// written at At, then the last write (with BothTimes the access time too) set back as it was. False
// when a step failed or the file system did not keep the file's size and last write as they were.
bool RewriteInPlaceKeepingTimes(const std::string& Path, size_t At, const std::vector<uint8_t>& Bytes,
                                bool BothTimes = false);

// The bytes the calling thread has had handed by read calls so far (the kernel's count, whatever
// the file or stream); -1 where the kernel does not tell.
long long ThreadBytesRead();

// What the kernel is asked for the pages of the mapping that holds Address, as its entry in
// /proc/self/smaps tells: "hg" huge pages, "nh" no huge pages, "" neither (or no mapping there).
std::string HugePageAdvice(const void* Address);
// Whether this kernel takes that advice and tells it in /proc/self/smaps (it is built with
// transparent huge pages), whatever it is set to do with it now.
bool KernelTellsHugePageAdvice();
// The access the mapping that holds Address allows, as /proc/self/maps tells it ("rw-p", "---p";
// "" where nothing is mapped there).
std::string MappingAccess(const void* Address);

// A file that another program is still writing, as a copy into the folder does (cp, a file
// manager): through its own descriptor, the first Part bytes at once and the rest only when the
// test lets the writer go on (Finish), in place, never renamed. ByPieces: the copier instead opens
// the file by its name for each piece, appends it and closes it again (as some download and sync
// tools do), so that between its pieces no program has the file open.
class TGrowingFile {
public:
    TGrowingFile(const std::string& Path, std::vector<uint8_t> Whole, size_t Part, bool ByPieces = false);
    ~TGrowingFile();
    TGrowingFile(const TGrowingFile&) = delete;
    TGrowingFile& operator=(const TGrowingFile&) = delete;
    // Writes the next Count bytes (at most the rest); the last piece closes the file.
    void WritePiece(size_t Count);
    // Writes the rest and closes the file; once.
    void Finish() { WritePiece(FWhole.size()); }
    bool Finished() const { return FWritten == FWhole.size(); }
    // What the file holds once the writer has finished.
    const std::vector<uint8_t>& Whole() const { return FWhole; }

private:
    std::string FPath;
    std::vector<uint8_t> FWhole;
    size_t FWritten = 0;
    int FFd = -1;
};

// The clock by which the program tells whether a file has stood still long enough to be taken (the
// settling moment), as a test sets it: it starts at the real time, which the file system's times
// follow, and moves only when the program waits, by as much as the program asked for; OnWait runs at
// each wait, on the waiting thread (another program's next step). Every other test runs with the
// clock an hour ahead, so that the files it has just written count as long settled; this one puts
// that back when it goes.
// OnRealTime: the clock is the real one, and the program's waits pass at once, each standing for the
// time it asked for (Waited): a file that another program writes on while the program waits for it,
// or for another one, stays changed a moment ago however long the program has waited, as it does
// when that program writes on in real time. A file that stops changing then never stands still long
// enough, so such a test is about the bound and about what happens during a wait.
class TSettlingClock {
public:
    explicit TSettlingClock(bool OnRealTime = false);
    ~TSettlingClock();
    TSettlingClock(const TSettlingClock&) = delete;
    TSettlingClock& operator=(const TSettlingClock&) = delete;
    std::function<void()> OnWait;
    // Moves the clock on, as time passing without the program waiting.
    void Advance(int64_t Nanos) { FNow += Nanos; }
    // How often the program waited, and the time it waited in all.
    int Waits() const { return FWaits; }
    int64_t Waited() const { return FWaited; }

private:
    std::atomic<int64_t> FNow{0};
    std::atomic<int> FWaits{0};
    std::atomic<int64_t> FWaited{0};
};
// The clock of every test that sets none: an hour ahead of the real one.
void UseSettledClock();
