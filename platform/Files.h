// Files and paths: regular-file tests, path pieces with "/" as the separator, whole-file reads,
// and the one atomic writer through which every file the program writes goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "FileIdentity.h"
#include "Settling.h"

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
