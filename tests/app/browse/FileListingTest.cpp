// Tests of the folder listing, the sort orders and the list's decisions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "FileListing.h"
#include "Files.h"
#include "TestUtil.h"

namespace {

// Writes the file whole through WriteFileAtomically; the default one-byte content makes a file
// that exists and is not empty, which is all the listing tests need.
void Touch(const std::string& Path, const std::string& Content = "x")
{
    WriteFileAtomically(Path, Content.data(), Content.size());
}

// Sets both the access and the modification time to When, with no microseconds, so the date key
// read later depends on this value alone.
void SetModified(const std::string& Path, time_t When)
{
    struct timeval tv[2] = {{When, 0}, {When, 0}};
    ASSERT_EQ(::utimes(Path.c_str(), tv), 0);
}

// Keeps the entries' order, so a sorted vector can be compared with a plain list of expected
// names.
std::vector<std::string> Names(const std::vector<TFileListEntry>& Entries)
{
    std::vector<std::string> out;
    for (const auto& e : Entries)
        out.push_back(e.Name);
    return out;
}

// Builds an entry with its keys filled in directly, so the sort tests need no files on disk.
TFileListEntry Entry(const std::string& Name, int Rank, bool Exists, uint32_t Date, int64_t Size)
{
    TFileListEntry e;
    e.Name = Name;
    e.NameRank = Rank;
    e.Exists = Exists;
    e.Date = Date;
    e.Size = Size;
    return e;
}

}  // namespace

TEST(FileListMask, MatchesTheViewerKindsIgnoringCase)
{
    struct Case {
        const char* Name;
        bool Match;
    } cases[] = {
        {"a.jpg", true},  {"A.JPG", true},   {"b.jpeg", true},    {"c.thm", true},  {"d.Tiff", true},
        {"f.jpe", true},  {"g.ico", true},   {"h.cur", true},     {"i.PNG", true},  {"j.bmp", true},
        {"k.tif", true},  {"e.txt", false},  {"x.jpg.bak", false}, {"jpg", false},  {"x.jpgx", false},
        {".jpg", true},   {"x.tiffy", false}, {"x.", false},
    };
    // The cases show that only the last extension counts ("x.jpg.bak" fails) and that a name made
    // only of an extension (".jpg") still matches.
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFileMask(c.Name, FileListMask), c.Match) << c.Name;
    EXPECT_TRUE(MatchesFileMask("abc", "a?c"));
    // A mask made only of empty parts between semicolons matches nothing.
    EXPECT_FALSE(MatchesFileMask("abc", ";;"));
    EXPECT_TRUE(MatchesFileMask("a.b.c", "*.*.*"));
}

TEST(FileListing, ListsOnlyRegularPictureFilesInNameOrder)
{
    TTempDir dir;
    for (const char* n : {"e.txt", "b.jpeg", "a.JPG", "g.ico", "d.Tiff", "f.jpe", "c.thm", "B2.png"})
        Touch(dir.File(n));
    // A folder is left out even though its name matches the mask.
    ASSERT_EQ(::mkdir(dir.File("h.jpg").c_str(), 0755), 0);   // a folder named like a picture
    ASSERT_EQ(::mkfifo(dir.File("i.png").c_str(), 0644), 0);  // a FIFO would block whoever opens it
    // A link to a regular picture is listed under the link's own name; the dangling link below is
    // left out.
    ASSERT_EQ(::symlink("a.JPG", dir.File("link.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.jpg", dir.File("dangling.jpg").c_str()), 0);

    // The order ignores case: by bytes "B2.png" would come before "a.JPG", because 'B' is below
    // 'a'.
    std::vector<std::string> expected = {"a.JPG", "b.jpeg", "B2.png", "c.thm", "d.Tiff", "f.jpe", "g.ico", "link.jpg"};
    EXPECT_EQ(ListMatchingFiles(dir.Path(), FileListMask), expected);
    // A trailing slash on the folder gives the same listing.
    EXPECT_EQ(ListMatchingFiles(dir.Path() + "/", FileListMask), expected);
    // A missing folder yields an empty list rather than an error.
    EXPECT_TRUE(ListMatchingFiles(dir.File("missing"), FileListMask).empty());
}

TEST(FileListing, ReadsKeysOnceAndSortsByDateThenKeepsThem)
{
    TTempDir dir;
    Touch(dir.File("a.jpg"), "aaaa");
    Touch(dir.File("b.jpg"), "bb");
    Touch(dir.File("c.jpg"), "cccccc");
    Touch(dir.File("d.jpg"), "d");
    SetModified(dir.File("a.jpg"), 1100000000);
    SetModified(dir.File("b.jpg"), 1000000000);
    SetModified(dir.File("c.jpg"), 1200000000);
    SetModified(dir.File("d.jpg"), 1000000000);  // same as b: the listing order decides

    auto entries = ReadFileListEntries(dir.Path(), ListMatchingFiles(dir.Path(), FileListMask));
    // The entries come in listing order, so entries[2] is c.jpg with its six bytes.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].Exists);
    EXPECT_EQ(entries[2].Size, 6);

    // The file goes away after its keys were read: the sort still has them.
    ::unlink(dir.File("c.jpg").c_str());

    auto byDate = entries;
    SortFileEntries(byDate, fkByDate, foAscending);
    // b and d have the same date, so the listing order puts b first.
    EXPECT_EQ(Names(byDate), (std::vector<std::string>{"b.jpg", "d.jpg", "a.jpg", "c.jpg"}));
    SortFileEntries(byDate = entries, fkByDate, foDescending);
    // In descending order the tie between b and d keeps the listing order; it is not reversed.
    EXPECT_EQ(Names(byDate), (std::vector<std::string>{"c.jpg", "a.jpg", "b.jpg", "d.jpg"}));

    auto bySize = entries;
    SortFileEntries(bySize, fkBySize, foAscending);
    // Sizes are d 1, b 2, a 4 and c 6 bytes.
    EXPECT_EQ(Names(bySize), (std::vector<std::string>{"d.jpg", "b.jpg", "a.jpg", "c.jpg"}));

    // Read again now that c is gone: it has no keys and goes last in either order.
    auto again = ReadFileListEntries(dir.Path(), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    EXPECT_FALSE(again[2].Exists);
    SortFileEntries(again, fkByDate, foDescending);
    // With no keys, c goes last even in descending order, where its date would have put it first.
    EXPECT_EQ(Names(again), (std::vector<std::string>{"a.jpg", "b.jpg", "d.jpg", "c.jpg"}));
}

TEST(FileListSort, KeysAndOrders)
{
    // Listing order a, B, c, d; b and d have the same date, every size is equal but d's.
    const std::vector<TFileListEntry> listing = {
        Entry("a", 0, true, 300, 10),
        Entry("B", 1, true, 100, 10),
        Entry("c", 2, true, 200, 10),
        Entry("d", 3, true, 100, 5),
    };
    struct Case {
        TFileSortKey Key;
        TFileSortOrder Order;
        std::vector<std::string> Expected;
    } cases[] = {
        {fkNone, foAscending, {"a", "B", "c", "d"}},
        {fkNone, foDescending, {"a", "B", "c", "d"}},
        {fkByName, foAscending, {"a", "B", "c", "d"}},
        {fkByName, foDescending, {"d", "c", "B", "a"}},
        {fkByDate, foAscending, {"B", "d", "c", "a"}},
        {fkByDate, foDescending, {"a", "c", "B", "d"}},
        {fkBySize, foAscending, {"d", "a", "B", "c"}},
        {fkBySize, foDescending, {"a", "B", "c", "d"}},
    };
    // Each case sorts a fresh copy, so no case depends on the one before.
    for (const Case& c : cases) {
        auto entries = listing;
        SortFileEntries(entries, c.Key, c.Order);
        EXPECT_EQ(Names(entries), c.Expected) << "key " << c.Key << " order " << c.Order;
    }
}

// The comparison must work as std::sort's less-than for every key and order, including entries
// whose file is gone.
TEST(FileListSort, IsAStrictWeakOrderingWithVanishedFiles)
{
    // A fixed seed makes every run build the same pool.
    std::mt19937 rng(7);
    std::vector<TFileListEntry> pool;
    // The small ranges (ranks 0 to 4, dates 0 to 3, sizes 0 to 2, about one entry in four missing)
    // force many ties, which is where an ordering most often breaks.
    for (int i = 0; i < 40; ++i)
        pool.push_back(Entry("n" + std::to_string(i), static_cast<int>(rng() % 5), rng() % 4 != 0,
                             static_cast<uint32_t>(rng() % 4), static_cast<int64_t>(rng() % 3)));
    for (TFileSortKey key : {fkNone, fkByName, fkByDate, fkBySize})
        for (TFileSortOrder order : {foAscending, foDescending}) {
            auto less = [&](const TFileListEntry& a, const TFileListEntry& b) { return CompareFiles(a, b, key, order) < 0; };
            auto equiv = [&](const TFileListEntry& a, const TFileListEntry& b) { return !less(a, b) && !less(b, a); };
            for (const auto& a : pool) {
                // Irreflexivity: no entry comes before itself.
                EXPECT_FALSE(less(a, a));
                for (const auto& b : pool) {
                    // Swapping the two sides turns the sign, whatever the key and order.
                    EXPECT_EQ(CompareFiles(a, b, key, order), -CompareFiles(b, a, key, order));
                    if (less(a, b)) {
                        EXPECT_FALSE(less(b, a));
                    }
                    for (const auto& c : pool) {
                        // Transitivity of less-than, and below it of equivalence, checked over all
                        // 40 × 40 × 40 triples for each key and order.
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c));
                        }
                        if (equiv(a, b) && equiv(b, c)) {
                            EXPECT_TRUE(equiv(a, c));
                        }
                    }
                }
            }
        }
}

TEST(FileListSort, NameRanksIgnoreCase)
{
    std::vector<TFileListEntry> entries = {Entry("b.jpg", 0, true, 0, 0), Entry("A.jpg", 0, true, 0, 0),
                                           Entry("a.jpg", 0, true, 0, 0), Entry("C.jpg", 0, true, 0, 0)};
    AssignNameRanks(entries);
    // A.jpg and a.jpg differ only in case, so they get the same rank.
    EXPECT_EQ(entries[1].NameRank, entries[2].NameRank);
    EXPECT_LT(entries[1].NameRank, entries[0].NameRank);
    EXPECT_LT(entries[0].NameRank, entries[3].NameRank);
    SortFileEntries(entries, fkByName, foDescending);
    // Descending by rank gives C, b, then A and a; these two tie, so they keep the listing order.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"C.jpg", "b.jpg", "A.jpg", "a.jpg"}));
}

TEST(FileListSort, PackedDates)
{
    struct tm t {};
    t.tm_year = 2004 - 1900;
    t.tm_mon = 5 - 1;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 11;
    // -1 lets mktime decide whether daylight saving applies, so the local time stays 07:08:11.
    t.tm_isdst = -1;
    time_t when = ::mktime(&t);
    // Years since 1980 (24) sit from bit 25, then the month from bit 21, the day from bit 16, the
    // hour from bit 11 and the minute from bit 5; the seconds are halved, so 11 packs as 5.
    EXPECT_EQ(PackFileDate(when), (24u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u);
    // Two seconds later packs as 13 / 2 = 6, one step higher.
    EXPECT_LT(PackFileDate(when), PackFileDate(when + 2));
    EXPECT_EQ(PackFileDate(0), PackFileDate(100));  // before 1980: the earliest packed date
}

TEST(FileListing, FolderFallbacks)
{
    // The predicate reports as existing only the exact strings given, so each case decides which
    // fallbacks are present.
    auto existsOnly = [](std::vector<std::string> folders) {
        return [folders](const std::string& f) {
            return std::find(folders.begin(), folders.end(), f) != folders.end();
        };
    };
    // The requested folder is checked and returned with a trailing slash added.
    EXPECT_EQ(ResolveListingFolder("/p/a", "/prog/", "/prev/", existsOnly({"/p/a/", "/prog/"})), "/p/a/");
    // The program folder is used next, and it too gets a trailing slash.
    EXPECT_EQ(ResolveListingFolder("/p/x", "/prog", "/prev/", existsOnly({"/prog/", "/"})), "/prog/");
    // The root comes before the previous folder, even when the previous one exists.
    EXPECT_EQ(ResolveListingFolder("/p/x", "/prog/", "/prev/", existsOnly({"/", "/prev/"})), "/");
    EXPECT_EQ(ResolveListingFolder("/p/x", "/prog/", "/prev/", existsOnly({"/prev/"})), "/prev/");
    // When no candidate exists, the result is the empty string.
    EXPECT_EQ(ResolveListingFolder("/p/x", "/prog/", "/prev/", existsOnly({})), "");
    EXPECT_EQ(ResolveListingFolder("", "", "", existsOnly({"", "/"})), "/") << "an empty path is never a folder";
}

TEST(FileListing, WhatAFolderChangeDoesAfterListing)
{
    struct Case {
        bool LoadFirst;
        int Count;
        bool SheetOption;
        const char* FileName;
        bool Force;
        bool ListEnabled;
        TAfterListing Expected;
    } cases[] = {
        {true, 3, true, "", false, true, alContactSheet},
        {true, 3, true, "ContactSheet.jpg", false, true, alContactSheet},
        {true, 3, true, "photo.jpg", true, true, alContactSheet},
        {true, 3, true, "photo.jpg", false, true, alOpenFirst},
        {true, 3, false, "", true, true, alOpenFirst},
        {true, 3, false, "", true, false, alNothing},
        {true, 0, true, "", true, true, alNothing},
        {true, 0, false, "", true, true, alNothing},
        {false, 3, true, "", true, true, alNothing},
        {false, 3, false, "photo.jpg", true, true, alNothing},
    };
    // From the cases: without the first flag, or with no files, nothing happens; the sheet option
    // gives a contact sheet when the name is empty, is ContactSheet.jpg or the force flag is set;
    // otherwise the first picture opens only while the list is enabled.
    for (const Case& c : cases)
        EXPECT_EQ(AfterListingAction(c.LoadFirst, c.Count, c.SheetOption, c.FileName, c.Force, c.ListEnabled),
                  c.Expected)
            << c.LoadFirst << c.Count << c.SheetOption << c.FileName << c.Force << c.ListEnabled;
}

TEST(FileListNavigation, NextAndPreviousAtTheEnds)
{
    struct Case {
        int Index;
        int Count;
        const char* FileName;
        int Next;
        int Previous;
        // False unless a case sets it, so most cases leave it out.
        bool FirstTried = false;
    } cases[] = {
        {0, 5, "ContactSheet.jpg", 0, -1},
        {0, 5, "", 0, -1},
        {0, 5, "ContactSheet.jpg", 1, -1, true},
        {0, 5, "", 1, -1, true},
        {0, 5, "a.jpg", 1, -1},
        {1, 5, "ContactSheet.jpg", 2, 0},
        {3, 5, "a.jpg", 4, 2},
        {4, 5, "a.jpg", -1, 3},
        {4, 5, "ContactSheet.jpg", -1, 3},
        {0, 1, "", -1, -1},
        {-1, 5, "a.jpg", 0, -1},
        {0, 0, "", -1, -1},
        {9, 5, "a.jpg", -1, 4},
    };
    // At index 0 with an empty name or ContactSheet.jpg, the next index is 0 until the first
    // picture has been tried. An index below the range moves next to 0, and one past the end gives
    // previous as the last entry (9 of 5 gives 4).
    for (const Case& c : cases) {
        EXPECT_EQ(NextImageIndex(c.Index, c.Count, c.FileName, c.FirstTried), c.Next)
            << c.Index << "/" << c.Count << " " << c.FileName << " " << c.FirstTried;
        EXPECT_EQ(PreviousImageIndex(c.Index, c.Count), c.Previous) << c.Index << "/" << c.Count;
    }
}

TEST(ThumbnailDrawing, FitKeepsTheAspectWithTruncation)
{
    const TRect item{0, 0, 106, 106};
    // The inner rectangle lies 3 pixels inside the item, and the frame lies 1 pixel inside it.
    const TRect inner = ThumbnailInnerRect(item);
    EXPECT_EQ(inner, (TRect{3, 3, 103, 103}));
    EXPECT_EQ(ThumbnailFrameRect(item), (TRect{1, 1, 105, 105}));
    struct Case {
        int W, H;
        TRect Expected;
    } cases[] = {
        {200, 100, {3, 28, 103, 78}},   // 100 x 50, 25 below the inner top
        {100, 200, {28, 3, 78, 103}},
        {50, 50, {3, 3, 103, 103}},     // square fills the inner rectangle
        {0, 0, {3, 3, 103, 103}},       // no size: ratio 1, unchanged
        {300, 100, {3, 36, 103, 69}},   // ratio 1/3 in single precision: 100 x 33
        {0, 10, {53, 3, 53, 103}},      // no width: drawn zero wide in the middle
        {10, 0, {3, 53, 103, 53}},
        {4000, 3000, {3, 15, 103, 90}},
    };
    // 4000 × 3000 has a ratio of 0.75, so the picture is 100 × 75, and the 25 spare rows split as
    // 12 above, giving top 15 and bottom 90.
    for (const Case& c : cases)
        EXPECT_EQ(FitThumbnailRect(inner, c.W, c.H), c.Expected) << c.W << "x" << c.H;
}

TEST(ThumbnailDrawing, Marks)
{
    // The first flag gives "*" and the second "(+)", written in that order when both are set.
    EXPECT_EQ(ThumbnailMarkText(false, false), "");
    EXPECT_EQ(ThumbnailMarkText(true, false), "*");
    EXPECT_EQ(ThumbnailMarkText(true, true), "*(+)");
    EXPECT_EQ(ThumbnailMarkText(false, true), "(+)");
}
