// Folder listing, sort orders and the list's small decisions (see FileListing.h).
#include "FileListing.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "Files.h"

// Patterns are separated by ";" and matched by MatchesFileMask, without regard to case.
const char* const FileListMask = "*.jpg;*.jpeg;*.jpe;*.thm;*.png;*.bmp;*.cur;*.ico;*.tif;*.tiff";
const char* const ContactSheetFileName = "ContactSheet.jpg";

namespace {

// Only ASCII letters are folded; every other byte, including the bytes of multibyte UTF-8 names,
// must match exactly.
char FoldAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// Classic wildcard match with backtracking over the last "*"; linear in practice for masks.
bool MatchPattern(const std::string& Name, const std::string& Pattern)
{
    // starP holds the last "*" seen and starN the name position it is being tried at. On a
    // mismatch the star swallows one more character and matching resumes just after it. For
    // example, "a.jpg" against "*.jpg" first fails "." against "a", then matches from n = 1.
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < Name.size()) {
        if (p < Pattern.size() && (Pattern[p] == '?' || FoldAscii(Pattern[p]) == FoldAscii(Name[n]))) {
            ++n;
            ++p;
        } else if (p < Pattern.size() && Pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < Pattern.size() && Pattern[p] == '*')
        ++p;
    return p == Pattern.size();
}

// Built on first use and then shared. Numeric mode is off, so names compare character by character
// and "img10" sorts before "img2".
const QCollator& NameCollator()
{
    // The listing and its sorting run on the main thread only.
    static const std::unique_ptr<QCollator> collator = [] {
        auto c = std::make_unique<QCollator>(QLocale());
        c->setCaseSensitivity(Qt::CaseInsensitive);
        c->setNumericMode(false);
        return c;
    }();
    return *collator;
}

// Names are decoded with the local 8-bit encoding, using the byte length given.
QString NameText(const std::string& Name) { return QString::fromLocal8Bit(Name.data(), static_cast<qsizetype>(Name.size())); }

// Listing order: the collator first, raw bytes between names it calls equal, so the order is total.
bool ListingLess(const std::string& A, const std::string& B)
{
    int c = CompareFileNames(A, B);
    if (c != 0)
        return c < 0;
    return A < B;
}

}  // namespace

// The loop runs while start <= size so that the pattern after the last ";" is tried; empty
// patterns from ";;" or a trailing ";" are skipped. For "*.jpg;*.png", the first pass takes 0..5,
// the second 6..11, then start becomes 12 and the loop stops.
bool MatchesFileMask(const std::string& Name, const std::string& Mask)
{
    size_t start = 0;
    while (start <= Mask.size()) {
        size_t end = Mask.find(';', start);
        if (end == std::string::npos)
            end = Mask.size();
        std::string pattern = Mask.substr(start, end - start);
        if (!pattern.empty() && MatchPattern(Name, pattern))
            return true;
        start = end + 1;
    }
    return false;
}

// Folds the collator's result into -1, 0 or 1.
int CompareFileNames(const std::string& A, const std::string& B)
{
    int c = NameCollator().compare(NameText(A), NameText(B));
    return (c > 0) - (c < 0);
}

std::vector<std::string> ListMatchingFiles(const std::string& Dir, const std::string& Mask)
{
    std::vector<std::string> names;
    std::string folder = IncludeTrailingPathDelimiter(Dir);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchesFileMask(name, Mask))
            continue;
        // Only regular files (a link to one counts): a FIFO named x.jpg would block whoever opens it.
        struct stat st {};
        // stat follows links, so a link to a regular file passes. The mask test runs first, so
        // names that do not match cost no stat.
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), ListingLess);
    return names;
}

uint32_t PackFileDate(time_t Time)
{
    struct tm t {};
    if (!::localtime_r(&Time, &t))
        return 0;
    int year = t.tm_year + 1900;
    if (year < 1980)
        return (1u << 21) | (1u << 16);  // the earliest packed date, 1980-01-01 00:00:00
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(t.tm_mon + 1) << 21) |
           (static_cast<uint32_t>(t.tm_mday) << 16) | (static_cast<uint32_t>(t.tm_hour) << 11) |
           (static_cast<uint32_t>(t.tm_min) << 5) | static_cast<uint32_t>(std::min(t.tm_sec, 59) / 2);
}

std::vector<TFileListEntry> ReadFileListEntries(const std::string& Dir, const std::vector<std::string>& Names)
{
    // The folder is opened once, and every name is read relative to that descriptor, so all
    // entries come from the same folder.
    const TFd folder(::open(IncludeTrailingPathDelimiter(Dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const bool haveFolder = folder.Valid();
    const bool numbersKept = haveFolder && KeepsInodeNumbers(folder.Get());
    // Without it the entries still get their keys, but none can be deleted as listed.
    TFolderSeen folderSeen;
    const bool folderSeenNow = haveFolder && SeeFolder(folder.Get(), "", folderSeen);
    std::vector<TFileListEntry> entries;
    entries.reserve(Names.size());
    for (const std::string& name : Names) {
        TFileListEntry e;
        e.Name = name;
        // The entry as it stands, then (for a link) the file it leads to, which gives the keys.
        TFileSeen own;
        // An entry that cannot be read keeps type 0 and so counts as not existing; it still stays
        // in the list with default keys.
        const bool seen = haveFolder && SeeFile(folder.Get(), name.c_str(), numbersKept, own);
        mode_t type = seen ? own.Type : 0;
        time_t written = static_cast<time_t>(own.Written.Sec);
        int64_t size = own.Size;
        // For a link, fstatat with no flags follows it, so the date, size and type come from the
        // target. The link's own record still goes into Listed. A broken link ends up with type 0.
        if (seen && S_ISLNK(own.Type)) {
            struct stat st {};
            const bool reached = ::fstatat(folder.Get(), name.c_str(), &st, 0) == 0;
            type = reached ? st.st_mode & S_IFMT : 0;
            written = st.st_mtime;
            size = static_cast<int64_t>(st.st_size);
        }
        if (S_ISREG(type)) {
            e.Exists = true;
            e.Date = PackFileDate(written);
            e.Size = size;
            // Listed is filled only when the folder itself was read too, since a delete needs both
            // records.
            if (folderSeenNow)
                e.Listed = TListedFile{folderSeen, own};
        }
        entries.push_back(std::move(e));
    }
    AssignNameRanks(entries);
    return entries;
}

// Ranks are dense, and names the collator calls equal share one. For example, "a", "A" and "b" get
// 0, 0 and 1. That lets a by-name sort tie such names and leave them in listing order.
void AssignNameRanks(std::vector<TFileListEntry>& Entries)
{
    std::vector<size_t> order(Entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareFileNames(Entries[a].Name, Entries[b].Name) < 0;
    });
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && CompareFileNames(Entries[order[i - 1]].Name, Entries[order[i]].Name) != 0)
            ++rank;
        Entries[order[i]].NameRank = rank;
    }
}

int CompareFiles(const TFileListEntry& A, const TFileListEntry& B, TFileSortKey Key, TFileSortOrder Order)
{
    // Every branch compares integer keys read before the sort, so the order it gives is a strict
    // weak ordering whatever the files do meanwhile.
    int c = 0;
    switch (Key) {
    case fkByName:
        c = (A.NameRank > B.NameRank) - (A.NameRank < B.NameRank);
        break;
    case fkByDate:
    case fkBySize:
        // These returns come before the Order negation at the end, which is why missing files stay
        // last when descending too.
        if (A.Exists != B.Exists)
            return A.Exists ? -1 : 1;  // vanished files last, in both orders
        if (!A.Exists)
            return 0;
        if (Key == fkByDate)
            c = (A.Date > B.Date) - (A.Date < B.Date);
        else
            c = (A.Size > B.Size) - (A.Size < B.Size);
        break;
    default:
        return 0;
    }
    return Order == foDescending ? -c : c;
}

void SortFileEntries(std::vector<TFileListEntry>& Entries, TFileSortKey Key, TFileSortOrder Order)
{
    // fkNone leaves the vector untouched; the default branch of CompareFiles returns 0 for any
    // other unknown key.
    if (Key == fkNone)
        return;
    std::stable_sort(Entries.begin(), Entries.end(), [&](const TFileListEntry& a, const TFileListEntry& b) {
        return CompareFiles(a, b, Key, Order) < 0;
    });
}

std::string ResolveListingFolder(const std::string& Dir, const std::string& ProgramFolder,
                                 const std::string& PreviousDirectory,
                                 const std::function<bool(const std::string&)>& Exists)
{
    // Candidates are tried in this order. An empty one is skipped without calling Exists, and the
    // first that exists is returned with its trailing "/".
    for (const std::string& candidate : {Dir, ProgramFolder, std::string("/"), PreviousDirectory}) {
        std::string folder = IncludeTrailingPathDelimiter(candidate);
        if (!candidate.empty() && Exists(folder))
            return folder;
    }
    return std::string();
}

// Example: LoadFirst set, three entries, the contact-sheet option on, "x.jpg" shown, Force off and
// the list enabled gives alOpenFirst. The same call with nothing shown gives alContactSheet.
TAfterListing AfterListingAction(bool LoadFirst, int EntryCount, bool ContactSheetOption,
                                 const std::string& CurrentFileName, bool Force, bool ListEnabled)
{
    if (!LoadFirst || EntryCount <= 0)
        return alNothing;
    if (ContactSheetOption && (CurrentFileName.empty() || CurrentFileName == ContactSheetFileName || Force))
        return alContactSheet;
    if (ListEnabled)
        return alOpenFirst;
    return alNothing;
}

// With Count 5, ItemIndex 4 gives -1. ItemIndex 0 with nothing shown and the first entry not yet
// tried gives 0, the first entry itself; once it has been tried, the result is 1. An ItemIndex of
// -1 (no current entry) gives max(0, 0) = 0.
int NextImageIndex(int ItemIndex, int Count, const std::string& CurrentFileName, bool FirstEntryTried)
{
    if (Count <= 0 || ItemIndex >= Count - 1)
        return -1;
    if (ItemIndex == 0 && !FirstEntryTried && (CurrentFileName.empty() || CurrentFileName == ContactSheetFileName))
        return 0;
    return std::max(ItemIndex + 1, 0);
}

// The min pulls an index past the end back inside the list: ItemIndex 7 with Count 5 gives 4.
int PreviousImageIndex(int ItemIndex, int Count)
{
    if (Count <= 0 || ItemIndex <= 0)
        return -1;
    return std::min(ItemIndex, Count) - 1;
}

// The frame sits 1 pixel inside the item and the picture area 3 pixels inside, which leaves room
// for the frame line.
TRect ThumbnailFrameRect(const TRect& ItemRect)
{
    return {ItemRect.Left + 1, ItemRect.Top + 1, ItemRect.Right - 1, ItemRect.Bottom - 1};
}

TRect ThumbnailInnerRect(const TRect& ItemRect)
{
    return {ItemRect.Left + 3, ItemRect.Top + 3, ItemRect.Right - 3, ItemRect.Bottom - 3};
}

// Square pictures, 0 × 0 included, fill Inner as it is. Example for a wide one: Inner 100 wide at
// Top 0 and a 200 × 100 picture give a ratio of 0.5 and a scaled height of 50; Top moves by (100 −
// 50) / 2 = 25 and Bottom becomes 75.
TRect FitThumbnailRect(const TRect& Inner, int PicWidth, int PicHeight)
{
    TRect d = Inner;
    // The ratio is held in single precision; the products are worked out wider, as the lengths
    // are truncated afterwards.
    if (PicWidth > PicHeight) {
        float ratio = PicWidth == 0 ? 1.0f : static_cast<float>(PicHeight) / static_cast<float>(PicWidth);
        float dw = static_cast<float>(d.Right - d.Left);
        double scaled = static_cast<double>(dw) * static_cast<double>(ratio);
        d.Top = d.Top + static_cast<int32_t>(std::trunc(static_cast<double>(dw) - scaled)) / 2;
        d.Bottom = d.Top + static_cast<int32_t>(std::trunc(scaled));
    } else if (PicHeight > PicWidth) {
        float ratio = PicHeight == 0 ? 1.0f : static_cast<float>(PicWidth) / static_cast<float>(PicHeight);
        float dh = static_cast<float>(d.Bottom - d.Top);
        double scaled = static_cast<double>(dh) * static_cast<double>(ratio);
        d.Left = d.Left + static_cast<int32_t>(std::trunc(static_cast<double>(dh) - scaled)) / 2;
        d.Right = d.Left + static_cast<int32_t>(std::trunc(scaled));
    }
    return d;
}

// An entry that is both selected and focused gets "*(+)"; one that is neither gets an empty
// string.
std::string ThumbnailMarkText(bool Selected, bool Focused)
{
    std::string text;
    if (Selected)
        text += "*";
    if (Focused)
        text += "(+)";
    return text;
}
