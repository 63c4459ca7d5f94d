// Telling one file from another over time, and a file as a command read it: which file it is, its
// status and the hash of its bytes, compared in one place before anything replaces, moves or copies it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

struct stat;
struct statx;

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

// For readers that open the file by its name themselves (the picture classes): runs Read with the
// file under that name held open here from before to after it, and answers the stamp of what it
// read, unsteady when the file changed or another file took the name in the meantime.
TFileStamp StampAroundRead(const std::string& FileName, const std::function<void()>& Read);
