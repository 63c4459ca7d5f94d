// The desktop shell: opening a folder or document with its default handler and moving a file to
// the trash. No shell command line is ever built.
#pragma once

#include <string>

// Opens Path (a folder or a file) with the desktop's default handler; false when none took it.
bool ShellOpenPath(const std::string& Path);
// Moves a file or folder (Path: a full path, any bytes) to the freedesktop trash of its own file
// system; false when it stays where it was, Error (when given) then receiving the reason.
bool MoveToTrash(const std::string& Path, std::string* Error = nullptr);
