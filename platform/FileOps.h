// Copying, moving and renaming files and making or removing one folder level. Every copy goes
// through the atomic writer, so an interrupted copy never leaves a half-written target, and a copy
// or move onto the source itself is refused instead of destroying it.
#pragma once

#include <string>

// Copies Source to Target (replacing an existing Target) with the source's modification time. A new
// Target gets the source's mode, owner, group and extended attributes (as far as the file system and
// the process's rights allow); a replaced one keeps its own, as after any save. False, with Target as
// it was, when Source is no regular file, when both name the same file or when the copy cannot be
// written, or when the source changed while it was copied (another program still writing it, or
// putting another file in its place): a copy of less than the source holds never takes the target's
// name. Error, when given, receives the reason of a failure (the system's text where the system
// refused).
bool CopyFileTo(const std::string& Source, const std::string& Target, std::string* Error = nullptr);
// Moves (or renames) Source to Target, replacing an existing Target. Across file systems the file is
// copied with all its attributes, as a rename keeps them, and the source removed only once the copy
// is complete and the source still the file copied (else the copy is removed and the source stays).
// A photo still arriving is waited for; after the wait, Source is renamed or removed only while its
// name still leads to the file waited for and copied, looked at just before (a user or a sync tool
// may have deleted it, renamed it away or put another file under its name meanwhile).
// False, nothing changed, on failure and when both name the same file; Error as for CopyFileTo.
bool MoveFileTo(const std::string& Source, const std::string& Target, std::string* Error = nullptr);
// Gives a file, or a symbolic link to one, a new name in the same folder (replacing an existing
// Target); a link stays a link and points where it did. False, nothing changed, when the names lie
// in different folders or when Target is the file itself or the file the link points to; Error as
// for CopyFileTo.
bool RenameFileTo(const std::string& Source, const std::string& Target, std::string* Error = nullptr);
// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::string& Dir);
// Removes the folder when it is empty; true when it was removed.
bool RemoveEmptyFolder(const std::string& Dir);
