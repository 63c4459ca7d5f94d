// The settings-file engine: the profile-string rules, keeping unknown lines, appending missing keys,
// and the atomic, mode-limited write-back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Files.h"
#include "IniFiles.h"
#include "TestUtil.h"

namespace {

// One row of the integer-rule table: the raw value text and what ProfileStrToInt must return,
// where a text that does not parse must give the default.
struct TIntCase {
    const char* Text;
    int32_t Expected;
};

// Decimal, 0x/0X and $ hexadecimal are accepted; hexadecimal up to 32 bits wraps into int32, so
// $FF000012 = 4278190098 - 2^32 = -16777198. A bare prefix, trailing junk, a lone sign, or
// anything past the 32-bit or decimal int32 range gives the default.
TEST(ProfileStrToInt, IntegerRule)
{
    // A default that no case parses to, so a fallback can never pass for a parsed value.
    const int32_t def = 777;
    const TIntCase cases[] = {
        {"12", 12},
        {"-16777198", -16777198},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0X", def},
        {"0x", def},
        {"$1F", 31},
        {"$FF000012", -16777198},
        {"0xFFFFFFFF", -1},
        {"$100000000", def},
        {"abc", def},
        {"", def},
        {"12abc", def},
        {"2147483647", 2147483647},
        {"2147483648", def},
        {"-2147483648", INT32_MIN},
        {"99999999999999999999999", def},
        {"+5", 5},
        {"-", def},
    };
    for (const TIntCase& c : cases)
        EXPECT_EQ(ProfileStrToInt(c.Text, def), c.Expected) << '"' << c.Text << '"';
}

// ReadBool goes through the integer rule: any nonzero number is true, and text that does not parse
// (e, and the empty f) returns the caller's default, which is why e reads true or false depending
// on it.
TEST(TIniFile, BooleansFollowTheIntegerRule)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("[S]\na=1\nb=0\nc=2\nd=-1\ne=x\nf=\n");
    EXPECT_TRUE(ini.ReadBool("S", "a", false));
    EXPECT_FALSE(ini.ReadBool("S", "b", true));
    EXPECT_TRUE(ini.ReadBool("S", "c", false));
    EXPECT_TRUE(ini.ReadBool("S", "d", false));
    EXPECT_TRUE(ini.ReadBool("S", "e", true));
    EXPECT_FALSE(ini.ReadBool("S", "e", false));
    EXPECT_TRUE(ini.ReadBool("S", "f", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

// Section and key names match without regard to case, and blanks around the bracketed name, the
// key and the value are dropped; a key held only by another section does not count.
TEST(TIniFile, SectionsAndKeysIgnoreCaseAndValuesAreTrimmed)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("; comment\r\n[ form4_OPTIONS ]\r\n  Magnifier_Size =  250  \r\nname = two words \r\n[Other]\r\nmagnifier_size=1\r\n");
    EXPECT_EQ(ini.ReadInteger("Form4_Options", "magnifier_size", 0), 250);
    EXPECT_EQ(ini.ReadString("FORM4_options", "NAME", ""), "two words");
    EXPECT_EQ(ini.ReadInteger("other", "MAGNIFIER_SIZE", 0), 1);
    EXPECT_EQ(ini.ReadString("Missing", "name", "dflt"), "dflt");
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.ValueExists("Other", "name"));
}

TEST(TIniFile, ALeadingByteOrderMarkDoesNotHideTheFirstSection)
{
    // Editors that save UTF-8 put one in front; the first section must still read, and a write
    // must go into it rather than into a second section of the same name.
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("\xEF\xBB\xBF[Form4_Options]\nexternalapplication1_file=/usr/bin/gimp\n");
    EXPECT_EQ(ini.ReadString("Form4_Options", "externalapplication1_file", ""), "/usr/bin/gimp");
    ini.WriteString("Form4_Options", "externalapplication1_name", "Gimp");
    // The rewritten text has no byte order mark, and the new key follows the existing one inside
    // the same section.
    EXPECT_EQ(ini.Text(), "[Form4_Options]\nexternalapplication1_file=/usr/bin/gimp\nexternalapplication1_name=Gimp\n");
}

// Lookup stops at the first matching section and the first matching key in it: k reads 1, not 2 or
// 3.
TEST(TIniFile, FirstSectionAndFirstKeyWin)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("[S]\nk=1\nk=2\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    // A key that only a later, duplicate section holds is not found.
    EXPECT_EQ(ini.ReadInteger("S", "j", 0), 0);
}

// The cut applies to the returned default as well as to stored values.
TEST(TIniFile, ReadsAreCutAt2047Characters)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("[S]\nlong=" + std::string(3000, 'a') + "\n");
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), 2047u);
    EXPECT_EQ(ini.ReadString("S", "missing", std::string(3000, 'b')).size(), 2047u);
}

// The key is stored with its trailing blank as given, yet lookup trims keys, so both spellings
// find it.
TEST(TIniFile, KeyWithTrailingBlankReadsBackEitherWay)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.WriteInteger("Dims", "formWidth ", 1500);
    EXPECT_EQ(ini.Text(), "[Dims]\nformWidth =1500\n");
    EXPECT_EQ(ini.ReadInteger("Dims", "formWidth ", 0), 1500);
    EXPECT_EQ(ini.ReadInteger("Dims", "formWidth", 0), 1500);
}

TEST(TIniFile, WritesKeepUnknownLinesAndAppendMissingKeysToTheirSection)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("; kept comment\r\n[A]\r\nOld=1\r\nstray line\r\n\r\n[B]\r\nx=1\r\n");
    ini.WriteInteger("a", "old", 5);    // replaced in place, spelling of the key kept
    ini.WriteString("A", "new", "v");   // appended to A, before the blank line
    ini.WriteBool("C", "flag", true);   // new section at the end
    ini.WriteInteger("B", "x", -3);
    // Inserted lines reuse the text's CRLF endings, true is written as 1, and a new section is set
    // off from the last one by a blank line.
    EXPECT_EQ(ini.Text(), "; kept comment\r\n[A]\r\nOld=5\r\nstray line\r\nnew=v\r\n\r\n[B]\r\nx=-3\r\n\r\n[C]\r\nflag=1\r\n");
}

TEST(TIniFile, ValueWithLineBreakStaysOneLine)
{
    TIniFile ini("/nonexistent/x.ini");
    ini.WriteString("S", "k", "a\r\n[Evil]\nx=1");
    EXPECT_FALSE(ini.SectionExists("Evil"));
    // CR and LF each become one blank, so the value cannot open a section of its own.
    EXPECT_EQ(ini.ReadString("S", "k", ""), "a  [Evil] x=1");
}

// The file starts with mode 0666; after UpdateFile it must be 0644.
TEST(TIniFile, UpdateFileWritesAtomicallyWithLimitedMode)
{
    TTempDir dir;
    const std::string name = dir.File("p.INI");
    WriteFileAtomically(name, std::vector<uint8_t>{'[', 'S', ']', '\n', 'k', '=', '1', '\n'});
    ::chmod(name.c_str(), 0666);
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    ini.WriteInteger("S", "k", 2);
    ini.UpdateFile();
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A fresh object rereads the file from disk, so this checks what was written, not the cached
    // text.
    EXPECT_EQ(TIniFile(name).ReadInteger("S", "k", 0), 2);
}

TEST(TIniFile, RefusedWriteRaisesUnableToWrite)
{
    TTempDir dir;
    // The folder is a regular file, so nothing can be created in it (also as root).
    const std::string blocker = dir.File("blocker");
    WriteFileAtomically(blocker, std::vector<uint8_t>{'x'});
    TIniFile ini(blocker + "/p.INI");
    ini.WriteInteger("S", "k", 1);
    try {
        ini.UpdateFile();
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        // The message carries the full path that could not be written.
        EXPECT_EQ(e.Message(), "Unable to write to " + blocker + "/p.INI");
    }
}

TEST(TIniFile, OversizedFileIsRefused)
{
    TTempDir dir;
    const std::string name = dir.File("big.INI");
    // One byte past MaxFileSize is enough for the constructor to throw EReadError.
    WriteFileAtomically(name, std::vector<uint8_t>(static_cast<size_t>(TIniFile::MaxFileSize) + 1, 'a'));
    EXPECT_THROW(TIniFile ini(name), EReadError);
}

}  // namespace
