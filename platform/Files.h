// Files and paths: regular-file tests, path pieces with "/" as the separator, whole-file reads,
// and the one atomic writer through which every file the program writes goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Opens a regular file for reading without ever blocking on a FIFO; raises EFOpenError
// ("Cannot open file \"%s\". %s") for anything else. The caller closes the descriptor.
int OpenRegularFileForRead(const std::string& FileName);

// Reads a whole regular file; raises EFOpenError when it cannot be opened and EReadError when
// it is larger than MaxSize bytes or cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& FileName, int64_t MaxSize = INT64_C(1) << 31);

// Writes a file so that the target is either its old self or the complete new content:
// a temporary file in the target's folder is written, flushed to disk and renamed over the
// target, keeping the replaced file's permission bits. A symbolic link is replaced at its target.
// Failures raise EFCreateError (cannot create) or EWriteError (cannot write or rename), and leave
// the old file untouched.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const std::string& FileName);
    ~TAtomicFileWriter();  // discards the temporary file unless Commit succeeded
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    void Write(const void* Data, size_t Count);
    void Commit();
    // Permission bits the written file may have at most (the settings file, which names programs
    // that get started, is never group- or world-writable).
    unsigned ModeMask = 07777;
    const std::string& TargetName() const { return FTarget; }

private:
    std::string FTarget;
    std::string FTempName;
    int FHandle = -1;
    bool FCommitted = false;
};

// Convenience: the whole content at once, through TAtomicFileWriter.
void WriteFileAtomically(const std::string& FileName, const void* Data, size_t Count);
inline void WriteFileAtomically(const std::string& FileName, const std::vector<uint8_t>& Data)
{
    WriteFileAtomically(FileName, Data.data(), Data.size());
}
