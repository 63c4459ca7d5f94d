// The plug-in catalogue: the property-list reader, old-style resources, folder scans and their order,
// and files that must add nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "PSFilterHost.h"
#include "PSPIPL.h"
#include "PluginTestUtil.h"
#include "ResourceBuilder.h"
#include "SysUtils.h"

using rsrc::Bytes;

namespace {

// Found holds one bit per property, bit P for property P.
constexpr uint16_t Bit(TPIPLProperty P) { return static_cast<uint16_t>(1u << P); }

TPSPluginInfo Read(const Bytes& Resource)
{
    TPSPluginInfo info;
    // An exact-size copy, so that reading past the end shows under the address sanitizer.
    const std::vector<uint8_t> copy(Resource);
    ReadPIPLResource(copy.data(), copy.size(), info);
    return info;
}

// A module file made at test time that declares one plug-in.
Bytes PluginModule(const std::string& Category, const std::string& Name)
{
    // The module holds one property-list resource, number 1, with a name, a category and an entry
    // point named Main.
    return MakeModuleFile(rsrc::Section(
        {{"PIPL", 1,
          rsrc::PiPL({rsrc::Property("name", rsrc::PString(Name)), rsrc::Property("catg", rsrc::PString(Category)),
                      rsrc::Property("wx86", rsrc::CString("Main"))})}}));
}

// This is one row of a listing. Defaulted equality and the stream operator below let EXPECT_EQ
// compare vectors of rows and print them on a mismatch.
struct TListed {
    std::string Category, Name, File;
    friend bool operator==(const TListed&, const TListed&) = default;
};

std::ostream& operator<<(std::ostream& S, const TListed& L) { return S << "{" << L.Category << "|" << L.Name << "|" << L.File << "}"; }

// Gives the rows in list order, with file names made relative to Root: for Root /t and file
// /t/sub/b.8bf, the row holds sub/b.8bf.
std::vector<TListed> Listed(const TPSPluginList& List, const std::string& Root)
{
    std::vector<TListed> out;
    for (int i = 0; i < List.Count(); ++i) {
        const TPSPluginInfo* p = List.GetPlugin(i);
        std::string file = p->FileName;
        // rfind from position 0 matches only at the start, so this is a prefix test. Names outside
        // Root keep their full path.
        if (file.rfind(Root, 0) == 0)
            file = file.substr(Root.size() + 1);
        out.push_back({p->Category, p->Name, file});
    }
    return out;
}

}  // namespace

TEST(PSPIPL, EachKnownPropertyAndItsFoundBit)
{
    using namespace rsrc;
    using TText = std::string TPSPluginInfo::*;
    // Member pointers let each case name the one text field it sets, and the loop below expects
    // each of the other four to stay empty.
    const TText name = &TPSPluginInfo::Name, category = &TPSPluginInfo::Category, entry = &TPSPluginInfo::EntryPoint,
                enable = &TPSPluginInfo::EnableInfo, picker = &TPSPluginInfo::PickerID;
    struct Case {
        const char* What;
        Bytes Resource;
        uint16_t Found;
        uint8_t Kind;
        uint32_t Version;
        uint32_t Modes;
        TText Field;  // the one text the resource sets, nullptr for none
        std::string Text;
    };
    // The kind code picks Kind: 8BFM gives 0, 8BCM gives 5, 8BIF gives 4, and any other code gives
    // 255. The same four characters stored in text order, as Raw does, also give 255, so the
    // reader expects the byte order that CodeData writes.
    const Case cases[] = {
        {"kind filter", PiPL({Property("kind", CodeData("8BFM"))}), Bit(ppKind), 0, 0, 0, nullptr, ""},
        {"kind picker", PiPL({Property("kind", CodeData("8BCM"))}), Bit(ppKind), 5, 0, 0, nullptr, ""},
        {"kind format", PiPL({Property("kind", CodeData("8BIF"))}), Bit(ppKind), 4, 0, 0, nullptr, ""},
        {"kind unknown", PiPL({Property("kind", CodeData("XYZW"))}), Bit(ppKind), 255, 0, 0, nullptr, ""},
        {"kind stored the other way round", PiPL({Property("kind", Raw({'8', 'B', 'F', 'M'}))}), Bit(ppKind), 255, 0, 0,
         nullptr, ""},
        {"name", PiPL({Property("name", PString("Twirl"))}), Bit(ppName), 0, 0, 0, name, "Twirl"},
        {"leading blank counts toward the length",
         PiPL({PropertyWithLength("name", 7, Raw({6, ' ', 'T', 'w', 'i', 'r', 'l', 'Z'}), false)}), Bit(ppName), 0, 0,
         0, name, "Twirl"},
        {"length byte beyond the data", PiPL({PropertyWithLength("name", 3, Raw({10, 'A', 'B', 'C'}), false)}),
         Bit(ppName), 0, 0, 0, name, "AB"},
        {"zero byte ends the name", PiPL({Property("name", Raw({5, 'A', 0, 'B', 'C', 'D'}))}), Bit(ppName), 0, 0, 0,
         name, "A"},
        {"empty name data", PiPL({Property("name", Bytes{})}), Bit(ppName), 0, 0, 0, name, ""},
        {"category", PiPL({Property("catg", PString("  Blur"))}), Bit(ppCategory), 0, 0, 0, category, "Blur"},
        {"picker", PiPL({Property("pnme", PString("Wheel"))}), Bit(ppPickerID), 0, 0, 0, picker, "Wheel"},
        {"entry point", PiPL({Property("wx86", CString("  EntryMain"))}), Bit(ppEntryPoint), 0, 0, 0, entry,
         "EntryMain"},
        {"entry point without its zero byte", PiPL({PropertyWithLength("wx86", 3, Raw({'A', 'B', 'C', 'D'}), false)}),
         Bit(ppEntryPoint), 0, 0, 0, entry, "ABC"},
        {"enabling expression", PiPL({Property("enbl", CString("true"))}), Bit(ppEnableInfo), 0, 0, 0, enable, "true"},
        {"version in reverse byte order", PiPL({Property("vers", Raw({1, 2, 3, 4}))}), Bit(ppVersion), 0, 0x01020304, 0,
         nullptr, ""},
        {"modes as stored", PiPL({Property("mode", Raw({0x20, 0x01, 0, 0}))}), Bit(ppMode), 0, 0, 0x0120, nullptr, ""},
        {"priority is known and not recorded", PiPL({Property("prty", Raw({1, 0, 0, 0}))}), 0, 0, 0, 0, nullptr, ""},
        {"unknown keys are skipped", PiPL({Property("abcd", Raw({1, 2, 3})), Property("name", PString("After"))}),
         Bit(ppName), 0, 0, 0, name, "After"},
        {"empty data: next property at +16", PiPL({Property("xxxx", Bytes{}), Property("name", PString("Zero"))}),
         Bit(ppName), 0, 0, 0, name, "Zero"},
        {"five bytes: next property at +24",
         PiPL({Property("xxxx", Raw({9, 9, 9, 9, 9})), Property("name", PString("Five"))}), Bit(ppName), 0, 0, 0, name,
         "Five"},
        {"later property wins", PiPL({Property("name", PString("One")), Property("name", PString("Two"))}), Bit(ppName),
         0, 0, 0, name, "Two"},
    };
    // The property length bounds a name. A length of 3 over a Pascal length of 10 keeps the length
    // byte and two characters, giving AB, and a length of 7 over " Twirl" leaves out the trailing
    // Z. A zero byte ends a name early. Leading blanks are dropped from names, categories and
    // entry points. An empty name still sets its bit.
    for (const Case& c : cases) {
        const TPSPluginInfo info = Read(c.Resource);
        // Property data is padded to a multiple of 4 after a 16-byte header, so 0 data bytes put
        // the next property 16 bytes on and 5 bytes put it 24 on. A key the reader does not
        // record, prty included, sets no bit, and of two names the later one stays.
        EXPECT_EQ(info.Found, c.Found) << c.What;
        EXPECT_EQ(info.Kind, c.Kind) << c.What;
        // The vers bytes 1, 2, 3, 4 are read with the first byte highest, giving 0x01020304.
        EXPECT_EQ(info.Version, c.Version) << c.What;
        // The mode bytes 0x20, 0x01 are read with the first byte lowest, giving 0x0120.
        EXPECT_EQ(info.SupportedModes, c.Modes) << c.What;
        for (TText field : {name, category, entry, enable, picker})
            EXPECT_EQ(info.*field, field == c.Field ? c.Text : "") << c.What;
    }
}

// fici data goes into a fixed array: 5 bytes fill the first 5 and leave the rest zero, and 40
// bytes are cut to 28. The name after them is still found, so the reader moves on by the declared
// length, not by what it copied.
TEST(PSPIPL, FilterCaseInfoTakesAtMost28Bytes)
{
    using namespace rsrc;
    struct Case {
        size_t Length;
        size_t Copied;
    };
    for (const Case c : {Case{5, 5}, Case{28, 28}, Case{40, 28}}) {
        Bytes data;
        for (size_t i = 0; i < c.Length; ++i)
            data.push_back(static_cast<uint8_t>(i + 1));
        const TPSPluginInfo info = Read(PiPL({Property("fici", data), Property("name", PString("N"))}));
        EXPECT_EQ(info.Found, Bit(ppFilterCaseInfo) | Bit(ppName)) << c.Length;
        EXPECT_EQ(info.Name, "N") << c.Length;
        for (size_t i = 0; i < FilterCaseInfoSize; ++i)
            EXPECT_EQ(info.FilterCaseInfo[i], i < c.Copied ? i + 1 : 0) << c.Length << " byte " << i;
    }
}

// A resource that ends or overruns early keeps the properties read before the fault and drops the
// rest.
TEST(PSPIPL, MalformedListsStopCleanly)
{
    using namespace rsrc;
    const Bytes name = Property("name", PString("Kept"));
    // The count says 2, but after the name only 10 bytes follow, too few for a second property
    // header.
    Bytes truncatedHeader = PiPLWithCount(2, {name});
    Append(truncatedHeader, Raw({0, 0, 0, 0, 'g', 't', 'a', 'c', 0, 0}));
    // The last property declares 5 bytes and has no padding after them. It is still read, so
    // padding is not required at the very end.
    Bytes noPadding = PiPLWithCount(2, {name, PropertyWithLength("vers", 5, Raw({1, 2, 3, 4, 5}), false)});
    struct Case {
        const char* What;
        Bytes Resource;
        uint16_t Found;
    };
    // A count of 0 reads nothing even with a property present, and counts of 1000 or 0xFFFFFFFF
    // stop at the end of the data. A length of 4000, or of 0xFFFFFFFD, which wraps around, drops
    // that property and keeps the name before it.
    const Case cases[] = {
        {"empty", Bytes{}, 0},
        {"shorter than its header", Raw({1, 0, 0, 0, 0, 0, 5, 0, 0}), 0},
        {"no properties", PiPLWithCount(0, {name}), 0},
        {"count far beyond the properties", PiPLWithCount(1000, {name}), Bit(ppName)},
        {"count of 0xFFFFFFFF", PiPLWithCount(0xFFFFFFFFu, {name}), Bit(ppName)},
        {"second property header cut off", truncatedHeader, Bit(ppName)},
        {"length past the end", PiPLWithCount(2, {name, PropertyWithLength("catg", 4000, PString("X"))}), Bit(ppName)},
        {"length that wraps around", PiPLWithCount(2, {name, PropertyWithLength("catg", 0xFFFFFFFDu, PString("X"))}),
         Bit(ppName)},
        {"last property without its padding", noPadding, Bit(ppName) | Bit(ppVersion)},
    };
    for (const Case& c : cases) {
        const TPSPluginInfo info = Read(c.Resource);
        EXPECT_EQ(info.Found, c.Found) << c.What;
        // No case sets a category the reader accepts, so Category stays empty throughout.
        EXPECT_EQ(info.Name, (c.Found & Bit(ppName)) ? "Kept" : "") << c.What;
        EXPECT_TRUE(info.Category.empty()) << c.What;
    }
}

TEST(PSPluginList, BuiltModulesListedByCategoryThenName)
{
    TTempDir dir;
    for (const char* m : {"probe.8bf", "invert.8bf", "multi.8bf", "legacy.8bf", "malformed.8bf", "nores.8bf"})
        CopyTestPlugin(dir, m, m);
    TPSPluginList list;
    list.ScanDirectory(dir.Path(), false);
    const std::vector<TListed> expected = {
        {"", "Broken", "malformed.8bf"},       {"Multi", "Multi One", "multi.8bf"},
        {"Multi", "Multi Two", "multi.8bf"},   {"Old Category", "Old Filter", "legacy.8bf"},
        {"Test", "Invert Colors", "invert.8bf"}, {"Test", "Probe", "probe.8bf"},
    };
    EXPECT_EQ(Listed(list, dir.Path()), expected);

    // After the sort, the Invert Colors entry is at index 4.
    const TPSPluginInfo* invert = list.GetPlugin(4);
    EXPECT_EQ(invert->FileName, dir.File("invert.8bf"));
    EXPECT_EQ(invert->EntryPoint, "InvertMain");
    EXPECT_EQ(invert->Kind, 0);
    EXPECT_EQ(invert->Version, 0x00010000u);
    EXPECT_EQ(invert->SupportedModes, 0x20u);
    EXPECT_EQ(invert->Found, Bit(ppKind) | Bit(ppVersion) | Bit(ppName) | Bit(ppCategory) | Bit(ppMode) |
                                 Bit(ppEntryPoint) | Bit(ppFilterCaseInfo));
    // An entry from old-style resources sets no Found bits, and its entry point is made from its
    // resource number, ENTRYPOINT1 here.
    const TPSPluginInfo* legacy = list.GetPlugin(3);
    EXPECT_EQ(legacy->EntryPoint, "ENTRYPOINT1");
    EXPECT_EQ(legacy->Found, 0);
    EXPECT_EQ(list.GetPlugin(0)->Found, Bit(ppName));
}

// AddPluginFile does not sort: the plug-ins come in resource order, Multi Two before Multi One,
// unlike the sorted scan above.
TEST(PSPluginList, OneModuleAddsItsPluginsInResourceOrder)
{
    TTempDir dir;
    const std::string multi = CopyTestPlugin(dir, "multi.8bf", "multi.8bf");
    TPSPluginList list;
    list.AddPluginFile(multi);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPlugin(0)->Name, "Multi Two");
    EXPECT_EQ(list.GetPlugin(0)->EntryPoint, "MultiTwo");
    EXPECT_EQ(list.GetPlugin(1)->Name, "Multi One");
    EXPECT_EQ(list.GetPlugin(1)->FileName, multi);
    // Every scan appends, so a module scanned twice is listed twice.
    list.AddPluginFile(multi);
    EXPECT_EQ(list.Count(), 4);
}

// Old-style plug-ins are PIMI and _8BFM resources paired by number, counted from 1. Reading stops
// at the first number that lacks either half, and a property list in the module makes them
// ignored.
TEST(PSPluginList, OldResourcesEndAtTheFirstMissingPair)
{
    using namespace rsrc;
    struct Case {
        const char* What;
        Bytes Section;
        std::vector<std::string> Names;
    };
    // Numbers 0 and 0xFFFFFFFF never form pair 1, so that case lists nothing. Resources under two
    // bytes still make a plug-in with an empty name, and a number given twice keeps its first
    // resource.
    const Case cases[] = {
        {"pair 1, then PIMI 2 alone",
         Section({{"PIMI", 1, OldString("Cat")}, {"_8BFM", 1, OldString("One")}, {"PIMI", 2, OldString("Cat2")}}),
         {"One"}},
        {"two pairs in any order",
         Section({{"_8BFM", 2, OldString("Two")}, {"PIMI", 1, OldString("C")}, {"_8BFM", 1, OldString("One")},
                  {"PIMI", 2, OldString("C")}}),
         {"One", "Two"}},
        {"pair 2 without pair 1", Section({{"PIMI", 2, OldString("C")}, {"_8BFM", 2, OldString("Two")}}), {}},
        {"a property list hides old resources",
         Section({{"PIPL", 1, PiPL({Property("name", PString("New"))})}, {"PIMI", 1, OldString("C")},
                  {"_8BFM", 1, OldString("Old")}}),
         {"New"}},
        {"resources shorter than two bytes", Section({{"PIMI", 1, Raw({0})}, {"_8BFM", 1, Bytes{}}}), {""}},
        {"a number given twice: the first", Section({{"PIMI", 1, OldString("C")}, {"_8BFM", 1, OldString("First")},
                                                     {"_8BFM", 1, OldString("Second")}}),
         {"First"}},
        {"numbers 0 and beyond the table", Section({{"PIMI", 0, OldString("C")}, {"_8BFM", 0, OldString("Zero")},
                                                    {"PIMI", 0xFFFFFFFFu, OldString("C")}, {"_8BFM", 0xFFFFFFFFu, OldString("Far")}}),
         {}},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TPSPluginList list;
        // Each case writes the same file name anew, replacing the previous case's module.
        list.AddPluginFile(WriteTestFile(dir, "old.8bf", MakeModuleFile(c.Section)));
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.GetPlugin(i)->Name);
        EXPECT_EQ(names, c.Names) << c.What;
    }
    TPSPluginList list;
    // This is the two-pair case again: its second plug-in takes ENTRYPOINT2 and the category of
    // PIMI 2.
    list.AddPluginFile(WriteTestFile(dir, "old.8bf", MakeModuleFile(cases[1].Section)));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPlugin(1)->EntryPoint, "ENTRYPOINT2");
    EXPECT_EQ(list.GetPlugin(1)->Category, "C");
}

// Comparison is by bytes, so "" comes first, Art comes before Artistic, and Blur comes before blur
// because capitals sort lower. Within Art the names decide, a before b. The two Same entries
// compare equal and keep the order the scan found them in, a.8bf ahead of B.8bf, which is not
// their byte order.
TEST(PSPluginList, SortIsByteOrderAndKeepsTheFoundOrderOfEqualEntries)
{
    TTempDir dir;
    // File names in an order unrelated to the expected listing.
    const struct {
        const char* File;
        const char* Category;
        const char* Name;
    } modules[] = {
        {"m1.8bf", "blur", "x"}, {"m2.8bf", "Blur", "x"}, {"m3.8bf", "Artistic", "a"}, {"m4.8bf", "Art", "b"},
        {"m5.8bf", "", "z"},     {"m6.8bf", "Art", "a"},  {"B.8bf", "Same", "Same"},    {"a.8bf", "Same", "Same"},
    };
    for (const auto& m : modules)
        WriteTestFile(dir, m.File, PluginModule(m.Category, m.Name));
    TPSPluginList list;
    list.ScanDirectory(dir.Path(), false);
    const std::vector<TListed> expected = {
        {"", "z", "m5.8bf"},         {"Art", "a", "m6.8bf"},     {"Art", "b", "m4.8bf"},
        {"Artistic", "a", "m3.8bf"}, {"Blur", "x", "m2.8bf"},    {"Same", "Same", "a.8bf"},
        {"Same", "Same", "B.8bf"},   {"blur", "x", "m1.8bf"},
    };
    EXPECT_EQ(Listed(list, dir.Path()), expected);
}

// The extension matches in any case (.8BF, .8Bf) but .8bfx does not match. Folders starting with a
// dot are skipped even when recursing, while a file starting with a dot, .e.8bf, is listed.
TEST(PSPluginList, RecursionFollowsTheFlagAndSkipsDotFolders)
{
    TTempDir dir;
    WriteTestFile(dir, "a.8bf", PluginModule("", "a"));
    WriteTestFile(dir, "sub/b.8BF", PluginModule("", "b"));
    WriteTestFile(dir, "sub/deeper/c.8Bf", PluginModule("", "c"));
    WriteTestFile(dir, ".hidden/d.8bf", PluginModule("", "d"));
    WriteTestFile(dir, ".e.8bf", PluginModule("", "e"));
    WriteTestFile(dir, "f.8bfx", PluginModule("", "f"));
    struct Case {
        bool Recursive;
        std::vector<std::string> Names;
    };
    // Without recursion only the top folder counts, giving a and e. With recursion b and c join,
    // and the names come back sorted.
    for (const Case& c : {Case{false, {"a", "e"}}, Case{true, {"a", "b", "c", "e"}}}) {
        TPSPluginList list;
        list.ScanDirectory(dir.Path(), c.Recursive);
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.GetPlugin(i)->Name);
        EXPECT_EQ(names, c.Names) << c.Recursive;
    }
    // A folder given without its trailing separator still yields full paths.
    TPSPluginList list;
    list.ScanDirectory(dir.File("sub"), false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetPlugin(0)->FileName, dir.File("sub/b.8BF"));
}

// The link up leads back to top by a relative path, and again by an absolute one. Each folder is
// entered once, so a and b are listed once each, under their paths without the links.
TEST(PSPluginList, LinkLoopsAreEnteredOnce)
{
    TTempDir dir;
    WriteTestFile(dir, "top/a.8bf", PluginModule("", "a"));
    WriteTestFile(dir, "top/sub/b.8bf", PluginModule("", "b"));
    std::filesystem::create_directory_symlink("..", dir.File("top/sub/up"));
    std::filesystem::create_directory_symlink(dir.File("top"), dir.File("top/sub/again"));
    TPSPluginList list;
    list.ScanDirectory(dir.File("top"), true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPlugin(0)->FileName, dir.File("top/a.8bf"));
    EXPECT_EQ(list.GetPlugin(1)->FileName, dir.File("top/sub/b.8bf"));
}

// Files that fail any check on the way to the resource section add no plug-in and throw nothing.
TEST(PSPluginList, FilesThatAreNotModulesForThisMachineAddNothing)
{
    using namespace rsrc;
    TTempDir dir;
    const Bytes section = Section({{"PIPL", 1, PiPL({Property("name", PString("Hidden"))})}});
    const Bytes good = MakeModuleFile(section);
    const Bytes invert = ReadTestPlugin("invert.8bf");
    // Builds the good module with one field of its file header or section changed.
    auto shaped = [&](auto Change) {
        TModuleFileShape shape;
        Change(shape);
        return MakeModuleFile(section, shape);
    };
    // MZ followed by zeros, 512 bytes in all.
    Bytes mz{'M', 'Z', 0x90, 0};
    mz.resize(512, 0);
    // Ten bytes short of the good module.
    Bytes cutSections = good;
    cutSections.resize(good.size() - 10);
    Bytes text{'h', 'e', 'l', 'l', 'o', '\n'};
    struct Case {
        const char* File;
        Bytes Data;
    };
    // Each shaped entry differs from the good module in one way: the class, byte order, type or
    // machine field, a missing section, or a section under another name. The text, empty, MZ and
    // truncated files are not modules of that shape at all.
    const Case cases[] = {
        {"text.8bf", text},
        {"empty.8bf", Bytes{}},
        {"windows.8bf", mz},
        {"truncated.8bf", Bytes(invert.begin(), invert.begin() + 40)},
        {"elf32.8bf", shaped([](TModuleFileShape& s) { s.Class = 1; })},
        {"bigendian.8bf", shaped([](TModuleFileShape& s) { s.ByteOrder = 2; })},
        {"program.8bf", shaped([](TModuleFileShape& s) { s.Type = 2; })},
        {"othermachine.8bf", shaped([](TModuleFileShape& s) { s.Machine = 40; })},
        {"nosection.8bf", shaped([](TModuleFileShape& s) { s.WithSection = false; })},
        {"othername.8bf", shaped([](TModuleFileShape& s) { s.SectionName = ".rsrc8bfx"; })},
        {"cutsections.8bf", cutSections},
        {"nores.8bf", ReadTestPlugin("nores.8bf")},
    };
    for (const Case& c : cases) {
        TPSPluginList list;
        list.AddPluginFile(WriteTestFile(dir, c.File, c.Data));
        EXPECT_EQ(list.Count(), 0) << c.File;
    }
    // A folder and a FIFO named like modules are passed over by the recursive scan, which adds
    // nothing.
    std::filesystem::create_directory(dir.File("folder.8bf"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.8bf").c_str(), 0600), 0);
    TPSPluginList list;
    list.ScanDirectory(dir.Path(), true);
    EXPECT_EQ(list.Count(), 0);
    // A missing file or folder is not an error and adds nothing.
    list.AddPluginFile(dir.File("missing.8bf"));
    list.ScanDirectory(dir.File("missing folder"), true);
    EXPECT_EQ(list.Count(), 0);
    // The same bytes with an intact section are listed.
    list.AddPluginFile(WriteTestFile(dir, "good.8bf", good));
    EXPECT_EQ(list.Count(), 1);
}

// The section starts with a 12-byte header of magic, version and count, followed by 20-byte
// entries whose offset and size sit 12 and 16 bytes into the entry. A bad entry is skipped on its
// own, while a bad magic or version rejects the whole section.
TEST(PSPluginList, ResourceTablesAreCheckedAgainstTheSection)
{
    using namespace rsrc;
    const Bytes one = PiPL({Property("name", PString("One"))});
    const Bytes two = PiPL({Property("name", PString("Two"))});
    // Writes the count low byte first into header bytes 8 to 11.
    auto withCount = [](Bytes S, uint32_t Count) {
        for (int i = 0; i < 4; ++i)
            S[8 + i] = static_cast<uint8_t>(Count >> (8 * i));
        return S;
    };
    // Rewrites the first entry's offset and size, which sit at 24 and 28 from the section start.
    auto withFirstEntry = [](Bytes S, uint32_t Offset, uint32_t Size) {
        for (int i = 0; i < 4; ++i) {
            S[12 + 12 + i] = static_cast<uint8_t>(Offset >> (8 * i));
            S[12 + 16 + i] = static_cast<uint8_t>(Size >> (8 * i));
        }
        return S;
    };
    const Bytes both = Section({{"PIPL", 1, one}, {"PIPL", 2, two}});
    Bytes badMagic = both;
    badMagic[0] = 'X';
    Bytes version2 = both;
    // Byte 4 is the low byte of the version field.
    version2[4] = 2;
    struct Case {
        const char* What;
        Bytes Section;
        std::vector<std::string> Names;
    };
    // A count larger than the table reads only the entries present. Offset 60 with size 100000
    // runs past the section, 0xFFFFFFF0 plus 0x20 wraps to 0x10 in 32 bits, and size 0 is empty;
    // each of these loses only the first entry.
    const Case cases[] = {
        {"both entries", both, {"One", "Two"}},
        {"another magic", badMagic, {}},
        {"another version", version2, {}},
        {"header only", Bytes(both.begin(), both.begin() + 12), {}},
        {"count larger than the table", withCount(Section({{"PIPL", 1, one}}), 1000000), {"One"}},
        {"count of 0xFFFFFFFF", withCount(Section({{"PIPL", 1, one}}), 0xFFFFFFFFu), {"One"}},
        {"first entry past the end", withFirstEntry(both, 60, 100000), {"Two"}},
        {"first entry wraps around", withFirstEntry(both, 0xFFFFFFF0u, 0x20), {"Two"}},
        {"first entry empty", withFirstEntry(both, 0, 0), {"Two"}},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        TPSPluginList list;
        list.AddPluginFile(WriteTestFile(dir, "t.8bf", MakeModuleFile(c.Section)));
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.GetPlugin(i)->Name);
        EXPECT_EQ(names, c.Names) << c.What;
    }
}

// A table of many entries over one property list names the same bytes again and again: the module
// makes no more plug-ins than its section could hold lists, not one per entry (a 16 MB section holds
// 800,000 entries, each a plug-in and an item of the menu).
TEST(PSPluginList, EntriesNamingTheSameListMakeNoMorePluginsThanTheSectionHolds)
{
    using namespace rsrc;
    const Bytes list = PiPL({Property("name", PString("Same"))});
    const uint32_t entries = 1000;
    // The data starts after the header and all 1000 entries. Every entry gives that offset and the
    // list's size, and the entries differ only in their number.
    const uint32_t dataAt = ModuleResourceHeaderSize + ModuleResourceEntrySize * entries;
    Bytes section{'8', 'B', 'F', 'R'};
    PutU32(section, ModuleResourceVersion);
    PutU32(section, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        Append(section, {'P', 'I', 'P', 'L', 0, 0, 0, 0});
        PutU32(section, i + 1);
        PutU32(section, dataAt);
        PutU32(section, static_cast<uint32_t>(list.size()));
    }
    Append(section, list);
    TTempDir dir;
    TPSPluginList plugins;
    plugins.AddPluginFile(WriteTestFile(dir, "same.8bf", MakeModuleFile(section)));
    ASSERT_GT(plugins.Count(), 0);
    // section.size() / list.size() bounds how many lists the section could hold, however many
    // entries point into it.
    EXPECT_LE(size_t(plugins.Count()), section.size() / list.size());
    EXPECT_EQ(plugins.GetPlugin(plugins.Count() - 1)->Name, "Same");
}

// AddUnlistedPlugins walks local in its own sorted order and calls the callback once per entry. It
// adds the module of each entry whose name the user list lacks. Names compare with case, so local
// b joins beside user B, while local A, from a different file, does not join.
TEST(PSPluginList, LocalPluginsJoinUnderNamesTheUserFolderLacks)
{
    TTempDir dir;
    WriteTestFile(dir, "user/a.8bf", PluginModule("", "A"));
    WriteTestFile(dir, "user/b.8bf", PluginModule("", "B"));
    WriteTestFile(dir, "local/b.8bf", PluginModule("", "b"));
    WriteTestFile(dir, "local/c.8bf", PluginModule("", "C"));
    WriteTestFile(dir, "local/same.8bf", PluginModule("", "A"));
    CopyTestPlugin(dir, "multi.8bf", "local/sub/multi.8bf");
    TPSPluginList user, local;
    user.ScanDirectory(dir.File("user"), false);
    local.ScanDirectory(dir.File("local"), true);
    // The five are b, C, A and the two in multi.8bf.
    ASSERT_EQ(local.Count(), 5);
    int examined = 0;
    user.AddUnlistedPlugins(local, [&] { ++examined; });
    EXPECT_EQ(examined, 5);
    // The module with two plug-ins comes in whole at its first entry; its second is then listed already.
    const std::vector<TListed> expected = {
        {"", "A", "user/a.8bf"},  {"", "B", "user/b.8bf"},
        {"", "C", "local/c.8bf"}, {"", "b", "local/b.8bf"},
        {"Multi", "Multi Two", "local/sub/multi.8bf"}, {"Multi", "Multi One", "local/sub/multi.8bf"},
    };
    EXPECT_EQ(Listed(user, dir.Path()), expected);
}

// The probe module's start-up code sets an environment variable. Scanning must leave it unset and
// the module not loaded.
TEST(PSPluginList, ScanningRunsNoModuleCode)
{
    TTempDir dir;
    const std::string probe = CopyTestPlugin(dir, "probe.8bf", "probe.8bf");
    ::unsetenv("PIXTA_PROBE_CONSTRUCTED");
    TPSPluginList list;
    list.ScanDirectory(dir.Path(), true);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(std::getenv("PIXTA_PROBE_CONSTRUCTED"), nullptr);
    EXPECT_FALSE(ModuleIsLoaded(probe));
    // Loading it for a run does run its start-up code, which shows the check above can see it.
    TPSFilterHost host;
    EXPECT_TRUE(host.LoadPlugin(*list.GetPlugin(0)));
    EXPECT_NE(std::getenv("PIXTA_PROBE_CONSTRUCTED"), nullptr);
    host.UnloadPlugin();
    // After UnloadPlugin the module is no longer loaded.
    EXPECT_FALSE(ModuleIsLoaded(probe));
}

// GetPlugin throws ERangeError for any index outside 0 to Count() - 1, including index 0 on an
// empty list.
TEST(PSPluginList, GetPluginChecksTheIndex)
{
    TPSPluginList list;
    EXPECT_THROW(list.GetPlugin(0), ERangeError);
    TTempDir dir;
    list.AddPluginFile(CopyTestPlugin(dir, "probe.8bf", "probe.8bf"));
    EXPECT_NO_THROW(list.GetPlugin(0));
    EXPECT_THROW(list.GetPlugin(1), ERangeError);
    EXPECT_THROW(list.GetPlugin(-1), ERangeError);
}
