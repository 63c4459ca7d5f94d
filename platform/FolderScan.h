// Folder listings for walks over folder trees: every entry with its kind in a fixed order, and the
// identity of a folder, which lets a walk recognise a folder it has already entered through a link.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

struct TFolderEntry {
    std::string Name;
    bool IsDirectory = false;  // after following a symbolic link
};

struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend auto operator<=>(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of what Path names (links followed); False when it cannot be examined.
bool GetFileIdentity(const std::string& Path, TFileIdentity& Id);

// Every entry of a folder except "." and "..", hidden ones included, sorted by name without regard to
// (ASCII) case; names that differ only in case keep their byte order, so the order never depends on
// the file system's. Empty when the folder cannot be read.
std::vector<TFolderEntry> ListFolder(const std::string& Dir);
