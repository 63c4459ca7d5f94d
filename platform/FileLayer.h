// What the files of the file layer (Files, FileIdentity, Settling) share among themselves and with
// no one else: the status look behind the tests' seam, and what one of them notes for another.
#pragma once

#include <cstdint>
#include <string>

#include "FileIdentity.h"

namespace filelayer {

// The status look (statx), or the tests' in its place (SetStatusLook).
int LookAt(int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out);
// The path the system gives for an open descriptor (its real path), "" when it gives none.
std::string PathOfDescriptor(int Fd);
// A mount as /proc/self/mountinfo tells it, its fields as the system escapes them (a blank is "\\040").
struct TMountEntry {
    std::string Type;    // the file system's type ("ext4", "fuseblk", "fuse.sshfs")
    std::string Source;  // what it was mounted from ("/dev/sdb1", "user@host:photos")
    std::string Root;    // the part of its file system it shows
    std::string Point;   // where it is mounted
};
// The mount the kernel numbers Id (MountIdOf); false when the system does not tell.
bool MountEntryOf(uint64_t Id, TMountEntry& Entry);
// The atomic writer put New in the place of Old under RealPath (see IsFileOrItsRewrite).
void NoteRewrite(const TFileSeen& Old, const TFileSeen& New, const std::string& RealPath);
// Remembers the look Seen at the open file Fd for the settling moment (see GlanceAtFiles).
void NoteLook(int Fd, const TFileSeen& Seen);

// The writer's last look before a rename: while it lives, the bytes IsFileAsRead found as read are
// kept for the settling look's first compare, which follows at once.
class TOneLook {
public:
    TOneLook();
    ~TOneLook();
    TOneLook(const TOneLook&) = delete;
    TOneLook& operator=(const TOneLook&) = delete;
};

}  // namespace filelayer
