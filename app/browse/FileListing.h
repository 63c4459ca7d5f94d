// Reading a folder for the file list: mask matching, the listing in case-insensitive name order,
// the sort orders of the list, and the small decisions around listing and opening its entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "Types.h"

// The mask of the file list: every picture kind the viewer opens, the bitmap group's icons included.
extern const char* const FileListMask;

enum TFileSortKey { fkNone, fkByName, fkBySize, fkByDate };
enum TFileSortOrder { foAscending, foDescending };

// One file of a listing with the keys it is sorted by, read once before sorting so that the
// comparison cannot change under the sort (a file that vanishes meanwhile keeps its keys).
struct TFileListEntry {
    std::string Name;
    int NameRank = 0;      // place in case-insensitive name order; names that compare equal share it
    bool Exists = false;   // a regular file when the keys were read
    uint32_t Date = 0;     // last write, packed local date and time (2-second steps)
    int64_t Size = 0;
    // The entry itself (a link's own) and the folder it was read in, when it was a file then: a
    // delete takes that file and no other that came under its name or path since.
    std::optional<TListedFile> Listed;
};

// Whether a bare file name matches one of the ";"-separated patterns ("*" and "?"), ignoring case.
bool MatchesFileMask(const std::string& Name, const std::string& Mask);

// Three-way comparison of two names: case-insensitive in the user's locale.
int CompareFileNames(const std::string& A, const std::string& B);

// The regular files of Dir whose names match Mask, in the listing's own order (case-insensitive by
// name, byte order between names that compare equal). Folders, FIFOs and devices named like
// pictures are left out. A folder that cannot be read gives an empty listing.
std::vector<std::string> ListMatchingFiles(const std::string& Dir, const std::string& Mask);

// The listing's entries with their sort keys and what each one is, read from Dir (opened once) now.
std::vector<TFileListEntry> ReadFileListEntries(const std::string& Dir, const std::vector<std::string>& Names);
// Gives each entry its NameRank by CompareFileNames.
void AssignNameRanks(std::vector<TFileListEntry>& Entries);

// The packed local date-time of a file time: years 1980..2107, seconds in 2-second steps.
uint32_t PackFileDate(time_t Time);

// Sorts stably by the key; none keeps the listing's order. By date and by size, files that had
// vanished when the keys were read come after all others in either order. Descending reverses
// the key comparison only, so entries with equal keys keep the listing's order.
void SortFileEntries(std::vector<TFileListEntry>& Entries, TFileSortKey Key, TFileSortOrder Order);
// The comparison SortFileEntries uses: negative when A goes before B, positive when after, 0 when
// the key does not tell them apart.
int CompareFiles(const TFileListEntry& A, const TFileListEntry& B, TFileSortKey Key, TFileSortOrder Order);

// The folder a listing request ends up with: Dir when it exists, else the program's folder, the
// root folder and the previous folder in turn; empty when none exists. Each gets a trailing "/".
std::string ResolveListingFolder(const std::string& Dir, const std::string& ProgramFolder,
                                 const std::string& PreviousDirectory,
                                 const std::function<bool(const std::string&)>& Exists);

// What a folder change does once the list is filled.
enum TAfterListing { alNothing, alContactSheet, alOpenFirst };
TAfterListing AfterListingAction(bool LoadFirst, int EntryCount, bool ContactSheetOption,
                                 const std::string& CurrentFileName, bool Force, bool ListEnabled);

// The generated contact sheet's file name.
extern const char* const ContactSheetFileName;

// The entry "&Next" opens, or -1 for none: the first entry itself while a contact sheet or
// nothing is shown, else the one below; nothing at the last entry. Once the first entry has been
// tried and did not open (FirstEntryTried), the one below it comes next.
int NextImageIndex(int ItemIndex, int Count, const std::string& CurrentFileName, bool FirstEntryTried = false);
// The entry "&Previous" opens, or -1 at the first entry.
int PreviousImageIndex(int ItemIndex, int Count);

// Geometry of one framed entry in thumbnail mode.
TRect ThumbnailFrameRect(const TRect& ItemRect);
TRect ThumbnailInnerRect(const TRect& ItemRect);
// Where a picture of PicWidth x PicHeight is drawn inside Inner, its aspect kept.
TRect FitThumbnailRect(const TRect& Inner, int PicWidth, int PicHeight);
// "*" for a selected entry, followed by "(+)" for the focused one.
std::string ThumbnailMarkText(bool Selected, bool Focused);
