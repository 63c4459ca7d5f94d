// Files and paths: regular-file tests, path pieces with "/" as the separator, whole-file reads,
// and the one atomic writer through which every file the program writes goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

// True only for an existing regular file (folders, FIFOs and devices are not files).
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Dir);
// Size in bytes of a regular file, -1 when it is not one.
int64_t FileSizeOf(const std::string& FileName);

// The extension with its dot (".jpg"), taken after the last "." that follows the last "/".
std::string ExtractFileExt(const std::string& FileName);
std::string ExtractFileName(const std::string& FileName);
// The folder part with its trailing "/".
std::string ExtractFilePath(const std::string& FileName);
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
std::string IncludeTrailingPathDelimiter(const std::string& Dir);
// Joins a folder and a name explicitly; an absolute Name stands alone.
std::string JoinPath(const std::string& Dir, const std::string& Name);
// The path with every link, "." and ".." resolved; "" (errno set) when it leads nowhere.
std::string RealPathOf(const std::string& Path);

// A file or folder as a folder entry held it at one moment: its device and inode (a link's own, not
// what it points to). Only for comparisons within one moment, while the file is held open: a card's
// numbers are made up anew once the system drops the file from memory (see TFileSeen).
struct TFileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileId&) const = default;
};
TFileId FileIdOf(const struct stat& St);

// ---- Telling one file from another over time ----
//
// A file seen once (listed, read) is told from every other by what its file system keeps of it. Where
// the file system keeps inode numbers (ext4, btrfs, xfs, tmpfs ...): by device, inode number and
// birth, so that a number freed and given to a later file names another file. Where it does not,
// numbers are never compared: FAT and exFAT have none on disk, the kernel makes them up whenever it
// reads an entry again (after it dropped its caches, or on another reader); a FUSE driver may do the
// same (exfat-fuse and fusefat do, as every driver without its own numbers does), and the kernel cannot
// tell which do, so every FUSE mount counts as one that makes them up. There a file is the same when
// the same name in the same folder holds a file of the same kind, size and last write, and a folder is
// the same when the same path, walked without following a link, reaches it on a mount of the same type
// showing the same part of its file system at the same place. A card put back into a reader is thus
// the same card when its files are the same by this rule.

struct TFileTime {
    int64_t Sec = 0;
    uint32_t Nsec = 0;
    bool operator==(const TFileTime&) const = default;
};

struct TFileSeen {
    bool operator==(const TFileSeen&) const = default;
    bool NumbersKept = true;  // the file system keeps inode numbers (KeepsInodeNumbers)
    mode_t Type = 0;          // the S_IFMT bits
    dev_t Device = 0;
    ino_t Inode = 0;
    TFileTime Born;           // birth, else the last change of the inode where the birth is not kept
    bool BirthKept = true;    // Born is the birth
    int64_t Size = 0;
    TFileTime Written;        // last write
    TFileTime Changed;        // last change of the file or its inode (ctime): no program sets it back,
                              // but on cards the system may make it up (see IsFileAsRead)
};

// A 64-bit hash (XXH3) of bytes in the order they are added: what a file held as it was read.
class TBytesHash {
public:
    TBytesHash();
    ~TBytesHash();
    TBytesHash(const TBytesHash&) = delete;
    TBytesHash& operator=(const TBytesHash&) = delete;
    void Add(const void* Data, size_t Count);
    uint64_t Value() const;

private:
    void* FState;
};
// The hash TBytesHash gives of these bytes added at once.
uint64_t HashOfBytes(const void* Data, size_t Count);
// The hash of every byte of the open file Fd (open for reading), read from its start to its end
// whatever its position; false when it cannot be read or does not hold Size bytes.
bool HashOfFile(int Fd, int64_t Size, uint64_t& Hash);

// Whether the file system that holds the open file Fd keeps its inode numbers (see above), told by
// its magic number; true when the system does not answer.
bool KeepsInodeNumbers(int Fd);
// The entry Name of the open folder Dir as it is now (a link's own, not what it leads to; "" for Dir
// itself, which may be any open file), NumbersKept being what KeepsInodeNumbers says of Dir; false
// (errno set) when it cannot be examined. Fresh: asked of the file system itself, not of what the
// system holds of it in memory: a network file system's or a FUSE driver's status may lag seconds
// behind a file another machine or program is writing there (local file systems have no other).
bool SeeFile(int Dir, const char* Name, bool NumbersKept, TFileSeen& Seen, bool Fresh = false);
// Tests: the call by which files are looked at (statx), put in the system's place; empty asks the
// system. A test plays a file system whose status in memory lags behind the file with it.
using TStatusLook = std::function<int(int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out)>;
void SetStatusLook(TStatusLook Look);
// The one rule by which the program tells whether a file it finds under a name is the file Then it
// saw under that name before; every such question goes through here. It tells files apart, not
// versions of one: a file written in place since is still the same file (whoever also needs it
// unchanged compares its size and last write besides).
bool IsSameFileAsSeen(const TFileSeen& Then, const TFileSeen& Now);

// A folder as it was seen: by its numbers where they are kept, else by its mount and its real path.
struct TFolderSeen {
    TFileSeen Folder;
    std::string RealPath;  // the path that reached it, no link, "." or ".." in it
    std::string Mount;     // the mount's type, the part of its file system shown and where: what a remount keeps
};
// The open folder Folder (O_PATH is enough), reached by RealPath without following a link; "" takes
// the path the system gives for the descriptor. False (errno set) when it cannot be examined.
bool SeeFolder(int Folder, const std::string& RealPath, TFolderSeen& Seen);
// The rule of IsSameFileAsSeen for folders; where numbers are kept but no birth, by the numbers alone.
bool IsSameFolderAsSeen(const TFolderSeen& Then, const TFolderSeen& Now);

// The mount that holds the open file Fd, as the kernel numbers mounts; false when it does not tell.
bool MountIdOf(int Fd, uint64_t& Id);

// What a listing showed of a file: the folder it was read in and the file's entry there.
struct TListedFile {
    TFolderSeen Folder;
    TFileSeen Entry;
};

// Whether Now, found at RealPath (the file's full real path, which tells files apart where numbers are
// made up), is the file Then, or the file the atomic writer put in its place under its name (a save
// gives the name a new file), at any remove: what a listing showed is still what it shows after the
// program's own saves.
bool IsFileOrItsRewrite(const TFileSeen& Then, const TFileSeen& Now, const std::string& RealPath);

// A file as a command read it: which file it was (by the rule of IsSameFileAsSeen), its size and last
// write to the nanosecond, its last change where numbers are kept, and the bytes it held (their
// hash, taken from the bytes the reader read). A command that replaces the file it read has the
// atomic writer compare this with the file under the name just before the rename: a copy still
// being written into the folder, or a new version another program put in its place or wrote into
// it, is then left alone instead of being replaced by the result of what was read before.
struct TFileStamp {
    bool Known = false;  // taken from a file; a stamp that is not known expects nothing
    bool Steady = true;  // false: the file changed while it was read, so no file is the one read
    // The atomic writer's own new file, as its commit left it: no other program had it open, so it
    // needs no settling moment (see WhyStillWritten) as long as it is the file as read.
    bool Own = false;
    bool Hashed = false;  // Bytes holds the hash of what was read
    uint64_t Bytes = 0;   // HashOfBytes of every byte of the file as it was read
    TFileSeen File;
};
// The stamp of a file as SeeFile saw it (no bytes).
TFileStamp StampOfSeen(const TFileSeen& Seen);
// The stamp of an open file (O_PATH is enough), asked of the file system itself (SeeFile's Fresh);
// not known when the system cannot tell it. No bytes.
TFileStamp FileStampOfFd(int Fd);
// The stamp of the file a path leads to (links followed, as an open for reading follows them).
TFileStamp FileStampOfPath(const std::string& Path);
// The stamp of the file a path leads to with its bytes, read here: unsteady when it changed while
// it was read, not known when it cannot be read.
TFileStamp FileStampWithBytes(const std::string& Path);
// The stamp of a read through the descriptor Fd (open for reading), stamped Before the read, of
// bytes whose hash is Bytes (the whole file's, as HashOfBytes gives it): Before with those bytes,
// made unsteady when the file is not as it was before (IsFileAsRead against the file now), or
// when the file could not be told.
TFileStamp StampOfRead(const TFileStamp& Before, uint64_t Bytes, int Fd);
// Whether the file Now (under the name, just before it is replaced), open for reading as Fd, is
// still the file that was read as Read: the same file, holding the same bytes, from a steady read.
// The same file: by the program's one rule (IsSameFileAsSeen, so that a card's file whose number
// the system made up anew is still itself), where the change time stands in for a birth the file
// system does not keep, by its numbers. The same bytes: where numbers are kept, a file whose size,
// last write and last change are all as read holds them, and nothing more is looked at (the common
// case). When only its last change moved (its mode, owner, links, extended attributes or access time
// were changed, or a tool rewrote it in place and set its last write back), and on cards (FAT, exFAT,
// FUSE), where the change time the system reports is none of the file's own (exfat-fuse and fusefat
// give the last write, which a tool sets back with it), whenever size and last write are as read, the
// bytes decide: they are read through Fd and compared with the bytes read (by their hash). Without
// Fd (-1), or without the bytes read, they cannot, and the file is not as read. This is the one place
// where that is decided; every command that replaces, moves or copies a file it read asks it here.
bool IsFileAsRead(const TFileStamp& Read, const TFileStamp& Now, int Fd);
// Tests and benchmarks: SetBytesCheck(false) leaves the bytes out, as the program did before it
// compared them: no hash is taken, and a moved change time (on cards: nothing) decides; true (the
// default) puts them back.
void SetBytesCheck(bool On);
bool BytesCheck();
// Why a command left a file alone that changed after it read it, as logs and boxes say it.
extern const char* const FileChangedReason;  // "it changed on disk since it was read"
// Whether another process has the open file Fd open for writing, as a copy into the folder that
// pauses between its blocks has: a file that has not changed since it was read may still be only
// part of what is coming. Told by a read lease, which the system refuses then; false where it
// cannot tell (a file of another owner without the right to lease it, a file system without
// leases). Fd must be open for reading only.
bool IsBeingWritten(int Fd);
extern const char* const FileBeingWrittenReason;  // "another program is still writing it"
// Tests: the answer the system gives to the read lease on Fd (0 granted, else its errno), as for a
// file of another owner (EACCES) or on a file system without leases; empty asks the system.
void SetLeaseAnswer(std::function<int(int Fd)> Answer);

// Where no lease tells (refused for another reason than a writer, not given by the file system, or
// a copier that opens the file by name for each piece and closes it in between, which no lease
// sees), a file whose last write is recent may still be arriving. Such a file has to stand still,
// in what a writer moves (its size and last write, and where it was read, its bytes), for this
// settling moment before a command replaces, moves or copies it; a command waits for that at most
// SettlingBound, and otherwise leaves the file alone. A change of status alone (mode, owner, links,
// extended attributes, access time) is no writer's: it neither starts nor prolongs the wait. A file
// whose times lie ahead of the clock (a camera's clock set wrong, a server's running ahead) tells
// nothing by them: it is watched until it has been seen still for the settling moment.
constexpr int64_t SettlingMoment = INT64_C(2000000000);  // nanoseconds
constexpr int64_t SettlingBound = INT64_C(5000000000);
extern const char* const FileMayBeWrittenReason;  // "another program may still be writing it"
// Why the open file Fd (open for reading only) must be left alone as one another program may still
// be writing, or "" when it may be taken: the lease says a writer holds it; it is no longer the file
// as read as AsRead (IsFileAsRead, when that is known); or it did not stand still for the settling
// moment within the bound. A file last written longer ago than the settling moment (the common case)
// answers at once, as does the writer's own file (AsRead.Own) that is still as it left it, and a file
// that earlier looks (a command's glance, its read) found as it is now at least the settling moment
// ago (see GlanceAtFiles). Path names the file to the thread's waiter (TSettlingWaiter) while it is
// waited for.
std::string WhyStillWritten(int Fd, const TFileStamp& AsRead, const std::string& Path = {});
// The same without asking the lease: only the settling moment, and the change since AsRead.
std::string WaitUntilStill(int Fd, const TFileStamp& AsRead, const std::string& Path = {});
// Whether a file whose status is St may have been written within the settling moment, so that a
// command has to look closer (WaitUntilStill) before it moves it: false, without a system call, for
// the common file written long ago. Told by the later of its change and last write, which may only
// make it look closer than it needs to (a change of status alone is then let go by that look).
bool MayHaveChangedAMomentAgo(const struct stat& St);
// Tests and benchmarks: the clock the settling moment is measured by (nanoseconds of the real-time
// clock, which the file system's times use) and the wait between looks; empty restores the system's.
// SetSettlingCheck(false) leaves out the settling moment (the lease is still asked), to measure what
// it costs; true (the default) puts it back.
void SetSettlingClock(std::function<int64_t()> Now, std::function<void(int64_t Nanos)> Wait);
void SetSettlingCheck(bool On);

// The settling moment remembers, for the whole process, since when a file has stood still: of a file
// whose last write lies within the moment or ahead of the clock, the size and last write a look found
// and the first moment (by the settling clock) a look found them. A later look that finds them again
// counts the file as still since that moment, so that the photos of one command, glanced at before it
// works on the first, settle together: 200 photos from a card whose times lie ahead cost one settling
// moment in all, not one each. A look that finds another size or last write starts the file's moment
// anew; a change of status alone does not. The file is told by the program's one rule (its numbers, and
// its birth where that is kept; on cards and FUSE mounts its real path). The memory is bounded, and
// forgotten whenever the settling clock is set anew.
// The glance of a command at the files it is about to work on: one status look each (links followed,
// as the commands open them), a closer look only at a file that may have been written a moment ago.
// Files that cannot be looked at are passed over.
void GlanceAtFiles(const std::vector<std::string>& Paths);
// Tests and benchmarks: SetSettlingMemory(false) forgets every file and remembers none, as the
// settling moment did before it remembered; true (the default) remembers again.
void SetSettlingMemory(bool On);

// Who waits on a thread for files to stand still. Between two looks at a file (at most a tenth of a
// second apart) the wait passes its time through the waiter of its thread: the window's thread has
// one that keeps the event loop running meanwhile, tells the user which file it waits for and why,
// and ends the wait when the user stops the command. A thread without one sleeps between looks.
class TSettlingWaiter {
public:
    virtual ~TSettlingWaiter() = default;
    // A wait for the file at Path begins (the first look found it changed a moment ago); Reason is
    // why it is waited for (FileMayBeWrittenReason).
    virtual void WaitBegins(const std::string& Path, const std::string& Reason) = 0;
    // Lets Nanos of settling time pass (through PassSettlingTime). False ends the wait: the file is
    // then left alone, as after the bound.
    virtual bool Pass(int64_t Nanos) = 0;
    // The wait that began last is over, however it ended.
    virtual void WaitEnds() = 0;
};
// Lets Nanos of settling time pass: by the tests' clock when they set a wait (SetSettlingClock; Spend
// then runs with 0, to do at once what is pending), else by Spend, which takes that long of real time
// (empty: the thread sleeps).
void PassSettlingTime(int64_t Nanos, const std::function<void(int64_t Nanos)>& Spend);
// Waiter is the calling thread's waiter while this lives; the one before comes back after.
class TSettlingWaiterScope {
public:
    explicit TSettlingWaiterScope(TSettlingWaiter* Waiter);
    ~TSettlingWaiterScope();
    TSettlingWaiterScope(const TSettlingWaiterScope&) = delete;
    TSettlingWaiterScope& operator=(const TSettlingWaiterScope&) = delete;

private:
    TSettlingWaiter* FBefore;
    TSettlingWaiter* FMine;
};

// The bound of one command: the time all its waits for files to stand still may take together, on
// whatever thread each runs. Ten photos that never stand still cost a batch the bound once, not ten
// times; once it is spent, a file still changing a moment ago is left at the first look.
class TSettlingBudget {
public:
    explicit TSettlingBudget(int64_t Bound = SettlingBound) : FLeft(Bound) {}
    int64_t Left() const { return FLeft.load(); }
    void Spend(int64_t Nanos);

private:
    std::atomic<int64_t> FLeft;
};
// The waits of the calling thread draw on Budget while this lives (the one before comes back after);
// a wait outside every budget has the whole bound of its own.
class TSettlingBudgetScope {
public:
    explicit TSettlingBudgetScope(TSettlingBudget* Budget);
    ~TSettlingBudgetScope();
    TSettlingBudgetScope(const TSettlingBudgetScope&) = delete;
    TSettlingBudgetScope& operator=(const TSettlingBudgetScope&) = delete;

private:
    TSettlingBudget* FBefore;
};
// For readers that open the file by its name themselves (the picture classes): runs Read with the
// file under that name held open here from before to after it, and answers the stamp of what it
// read, unsteady when the file changed or another file took the name in the meantime.
TFileStamp StampAroundRead(const std::string& FileName, const std::function<void()>& Read);

// An open descriptor that is closed when it goes (errno kept as it was), or none (-1).
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
    TFd& operator=(TFd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            FFd = Other.FFd;
            Other.FFd = -1;
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Closes the descriptor now.
    void Reset();

private:
    int FFd = -1;
};

// Opens a regular file for reading without ever blocking on a FIFO; raises EFOpenError
// ("Cannot open file \"%s\". %s") for anything else. The caller closes the descriptor.
int OpenRegularFileForRead(const std::string& FileName);

// Reads a whole regular file; raises EFOpenError when it cannot be opened and EReadError when
// it is larger than MaxSize bytes or cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& FileName, int64_t MaxSize = INT64_C(1) << 31);

// A regular file read only at the places asked for (a signature, a photo's segments), without the
// kernel's read-ahead: from a card or a cold disk that would fetch a hundred kilobytes and more of
// every file, and mark pages whose later reading fetches more again. Opens as
// OpenRegularFileForRead does, raising as it does; the file is closed when this goes.
class TRandomReadFile {
public:
    explicit TRandomReadFile(const std::string& FileName);
    TRandomReadFile(const TRandomReadFile&) = delete;
    TRandomReadFile& operator=(const TRandomReadFile&) = delete;

    // The file's size in bytes, -1 when it cannot be told.
    int64_t Size() const;
    // Reads up to Count bytes from Offset into Buffer and answers how many it read: fewer only
    // at the file's end or when reading fails.
    size_t ReadAt(int64_t Offset, void* Buffer, size_t Count) const;
    // The open file's stamp now.
    TFileStamp Stamp() const { return FileStampOfFd(FFd.Get()); }
    int Handle() const { return FFd.Get(); }

private:
    TFd FFd;
};

// Writes a file so that the target is either its old self or the complete new content:
// the new content goes to a temporary file in the target's folder, is flushed to disk and then
// renamed over the target. The replaced file's mode, owner, group and extended attributes (user
// attributes, access control lists) are carried over where the file system and the process's
// rights allow; a file system without extended attributes does not fail the write. A symbolic
// link is replaced at its target; a hard link is broken (the name gets a new file).
// Where the file system allows, the temporary has no name until the write is complete, so a
// write killed half-way leaves nothing behind; elsewhere it has a short name of fixed length
// starting with TemporaryPrefix, and such leftovers are removed once stale (see
// RemoveStaleTemporaries) when the folder is next written or listed.
// Failures raise EFCreateError (cannot create) or EWriteError (cannot write or rename), and leave
// the old file untouched; a write told to replace only the file a command read raises EFileChanged
// when another is there.
class TAtomicFileWriter {
public:
    // Named: the temporary gets its name at once, as on file systems that refuse unnamed files.
    enum class TTemporary { Unnamed, Named };

    explicit TAtomicFileWriter(const std::string& FileName, TTemporary Kind = TTemporary::Unnamed);
    ~TAtomicFileWriter();  // discards the temporary file unless Commit succeeded
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    void Write(const void* Data, size_t Count);
    void Commit();
    // Commit for a write that replaces a file a command read. Replaced, when given and known, is that
    // file as it was read (checked as ExpectTarget asks); after the commit it holds WrittenStamp, so
    // that the program's own save is the file as read for its next one.
    void Commit(TFileStamp* Replaced);
    // Commit replaces only this file: just before the rename it opens the file under the target's
    // name at the folder it holds open, compares it with AsRead (IsFileAsRead) and raises
    // EFileChanged, the target left as it is, when it is another file, changed since, or another
    // program is or may still be writing it (WhyStillWritten). A name that holds nothing any more
    // is written.
    void ExpectTarget(const TFileStamp& AsRead)
    {
        FExpectTarget = true;
        FExpected = AsRead;
    }
    // The written file's stamp, once Commit succeeded, taken after every change the commit made to
    // it (attributes, the rename), so that it is the file as read for the program's next save.
    const TFileStamp& WrittenStamp() const { return FWritten; }
    // The written file takes mode, owner, group and extended attributes from this open file (a
    // copy's source) instead of from the file it replaces. The descriptor must stay open until
    // Commit.
    void TakeAttributesFrom(int Fd) { FAttributeSource = Fd; }
    // Permission bits the written file may have at most (the settings file, which names programs
    // that get started, is never group- or world-writable).
    unsigned ModeMask = 07777;
    // Called by Commit once the complete file lies on disk under a temporary name, just before it
    // replaces the target: the moment a crash is most delicate, so tests stop there.
    std::function<void()> OnBeforeRename;
    const std::string& TargetName() const { return FTarget; }

private:
    void CopyAttributes();
    void LinkTemporary();
    // Raises EFileChanged unless the target is absent or the file expected (see ExpectTarget);
    // Replaced, Present and Replacing come from the look before and are made the look's own.
    void CheckTarget(TFileSeen& Replaced, bool& Present, bool& Replacing) const;
    std::string FTarget;
    std::string FTargetName;  // without its folder
    std::string FTempName;    // without its folder; empty while the temporary has no name
    int FFolder = -1;
    int FHandle = -1;
    int FAttributeSource = -1;
    bool FCommitted = false;
    bool FExpectTarget = false;
    TFileStamp FExpected;
    TFileStamp FWritten;
    TBytesHash FBytes;  // of everything written
};

// Tests: a gate every commit passes once the complete file lies on disk under a temporary name,
// before the writer's OnBeforeRename and its check of the target: the moment between a command's
// read and the replacement, where another program may change the file. Any thread's commit runs it;
// empty (the default) runs nothing.
void SetCommitGate(std::function<void(const std::string& Target)> Gate);

// Every temporary name of the writer starts with this and has the same length.
extern const char* const TemporaryPrefix;
// A temporary of the writer not written for this long belongs to no running write.
constexpr int StaleTemporaryAge = 10 * 60;  // seconds
// Removes the writer's temporaries in Dir that were not written for MaxAge seconds (left behind by a
// write that was killed); never fails, never touches other files.
void RemoveStaleTemporaries(const std::string& Dir, int MaxAge = StaleTemporaryAge);

// Convenience: the whole content at once, through TAtomicFileWriter; Replaced as Commit takes it.
void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Count, TFileStamp* Replaced = nullptr);
inline void WriteFileAtomically(const std::string& FileName, const std::vector<uint8_t>& Data,
                                TFileStamp* Replaced = nullptr)
{
    WriteFileAtomically(FileName, Data.data(), Data.size(), Replaced);
}
