// The desktop shell: opening a folder or document with its default handler and moving a file to
// the trash. No shell command line is ever built.
#pragma once

#include <string>

#include "Files.h"

// Opens Path (a folder or a file) with the desktop's default handler; false when none took it.
bool ShellOpenPath(const std::string& Path);
// Moves a file or folder (Path: a full path, any bytes) to the freedesktop trash of its own mount;
// false when it stays where it was, Error (when given) then receiving the reason. With Listed, only
// the file a listing showed goes: the folder it was read in, and the entry there or the file the
// program's own saves put in its place, each told by the rule of IsSameFileAsSeen. A file that stays
// because the list no longer shows what is there sets ListOutOfDate (when given), and its reason ends
// with ListOutOfDateText.
bool MoveToTrash(const std::string& Path, std::string* Error = nullptr, const TListedFile* Listed = nullptr,
                 bool* ListOutOfDate = nullptr);
extern const char* const ListOutOfDateText;
