// Folder listings with entry kinds and folder identities.
#include "FolderScan.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

#include "Files.h"

namespace {

// Compares character by character after passing each through tolower, so "abc" and "ABC" tie and
// "abc" sorts before "ABD"; a name that is a prefix of another sorts first.
bool LessIgnoringCase(const std::string& A, const std::string& B)
{
    return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
        return std::tolower(static_cast<unsigned char>(X)) < std::tolower(static_cast<unsigned char>(Y));
    });
}

}  // namespace

bool GetFileIdentity(const std::string& Path, TFileIdentity& Id)
{
    struct stat st {};
    // stat follows symbolic links, so a link and the folder it names give the same device and
    // inode pair; on failure Id is left untouched.
    if (::stat(Path.c_str(), &st) != 0)
        return false;
    Id.Device = static_cast<uint64_t>(st.st_dev);
    Id.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

std::vector<TFolderEntry> ListFolder(const std::string& Dir)
{
    std::vector<TFolderEntry> entries;
    DIR* dir = ::opendir(Dir.c_str());
    if (dir == nullptr)
        return entries;
    const std::string prefix = IncludeTrailingPathDelimiter(Dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Every other name is kept, hidden ones included.
        if (name == "." || name == "..")
            continue;
        TFolderEntry entry;
        entry.Name = name;
        // d_type comes with the entry at no cost, but it names a link rather than its target, and
        // some file systems leave it DT_UNKNOWN. Those entries need a stat of the full path, and a
        // failed stat or a broken link counts as not a folder.
        if (e->d_type == DT_DIR) {
            entry.IsDirectory = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            entry.IsDirectory = ::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Byte order first, then a stable case-blind sort: ties keep the byte order, not the directory's.
    std::sort(entries.begin(), entries.end(), [](const TFolderEntry& A, const TFolderEntry& B) { return A.Name < B.Name; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TFolderEntry& A, const TFolderEntry& B) { return LessIgnoringCase(A.Name, B.Name); });
    return entries;
}
