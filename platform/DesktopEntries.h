// File associations in the freedesktop form: the program's desktop entry in the user's
// applications folder and its default-handler line in the user's mimeapps.list. System folders are
// never written.
#pragma once

#include <string>
#include <vector>

// The user's data and configuration folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME when they hold an
// absolute path, else ~/.local/share and ~/.config. Without a trailing "/".
std::string XdgDataHome();
std::string XdgConfigHome();

// Whether an argument of an Exec line needs quotes: it is empty or holds a character the Desktop
// Entry rules reserve (blank, tab, line feed, " ' \ > < ~ | & ; $ * ? # ( ) `).
bool DesktopExecNeedsQuotes(const std::string& Argument);
// One argument of an Exec line: as it is, or in double quotes with ", `, $ and \ escaped when it
// needs them; "%" doubled either way.
std::string DesktopExecArgument(const std::string& Argument);
// The program part of an Exec line: the path as one argument, behind "env " when it needs quotes.
std::string DesktopExecProgram(const std::string& ProgramPath);
// A string value as a desktop file stores it: \ doubled, line feed, tab and carriage return as
// \n, \t and \r.
std::string DesktopValue(const std::string& Text);

struct TDesktopEntry {
    std::string Name;
    std::string Comment;
    std::string ProgramPath;
    std::vector<std::string> MimeTypes;
};
// The text of the desktop file: Exec starts the program with the chosen file (%f).
std::string DesktopEntryText(const TDesktopEntry& Entry);
// The MIME types the MimeType line of an existing desktop file lists.
std::vector<std::string> DesktopEntryMimeTypes(const std::string& Text);
// mimeapps.list text with DesktopFile as the default application of MimeType; every other line,
// section and default is kept.
std::string MimeAppsWithDefault(const std::string& Text, const std::string& MimeType, const std::string& DesktopFile);

// Writes the desktop file DesktopFile (a file name such as "pixtalume.desktop") with Entry, MimeType
// added to the types it already lists, and makes it the default for MimeType. Both files go through
// the atomic writer; raises the writer's errors.
void RegisterDesktopHandler(const std::string& DesktopFile, TDesktopEntry Entry, const std::string& MimeType);
