// Small file systems of their own for tests that fill a disk, make a folder read-only or need one
// without extended attributes, and the folder checks those tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A fresh folder with a file system of Type mounted on it (needs the right to mount, normally root);
// unmounted and removed when the object goes.
class TScratchMount {
public:
    TScratchMount(const char* Type, const char* Options)
    {
        char templ[] = "/tmp/pixta-mount-XXXXXX";
        if (!::mkdtemp(templ)) {
            FReason = std::strerror(errno);
            return;
        }
        FPath = templ;
        if (::mount(Type, FPath.c_str(), Type, MS_NOSUID | MS_NODEV, Options) == 0)
            FMounted = true;
        else
            FReason = std::string("mount -t ") + Type + ": " + std::strerror(errno);
    }
    ~TScratchMount()
    {
        if (FMounted && ::umount(FPath.c_str()) != 0)
            ::umount2(FPath.c_str(), MNT_DETACH);
        if (!FPath.empty())
            ::rmdir(FPath.c_str());
    }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Reason() const { return FReason; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }
    const std::string& Path() const { return FPath; }
    bool MakeReadOnly() const
    {
        return ::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string FPath;
    std::string FReason;
    bool FMounted = false;
};

// The names a folder holds, sorted.
inline std::vector<std::string> FolderNames(const std::string& Dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(Dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Dates a file's last write an hour back, as a leftover of a write killed long ago would be.
inline void AgeByAnHour(const std::string& FileName)
{
    const struct timespec old = {::time(nullptr) - 3600, 0};
    const struct timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, FileName.c_str(), times, AT_SYMLINK_NOFOLLOW);
}
