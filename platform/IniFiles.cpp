// The settings-file engine: parsing, the profile-string lookup rules and the atomic write-back.
#include "IniFiles.h"

#include <cctype>
#include <climits>

#include "Files.h"

namespace {

// A line counts as a header when it starts with '[' and holds a ']' anywhere, so "[Main] ; note"
// is the header of section "Main".
bool IsSectionLine(const std::string& Trimmed) { return Trimmed.size() >= 2 && Trimmed.front() == '[' && Trimmed.find(']') != std::string::npos; }

// The name runs from after '[' to the first ']' and is trimmed, so "[ Main ]x" gives "Main".
std::string SectionName(const std::string& Trimmed) { return Trim(Trimmed.substr(1, Trimmed.find(']') - 1)); }

// Splits "key = value" into its trimmed key and value; false for lines without "=".
bool SplitKeyLine(const std::string& Line, std::string& Key, std::string& Value)
{
    // Only the first '=' splits, so "a=b=c" has key "a" and value "b=c", and a key can never hold
    // '='.
    const size_t eq = Line.find('=');
    if (eq == std::string::npos)
        return false;
    Key = Trim(Line.substr(0, eq));
    Value = Trim(Line.substr(eq + 1));
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t ProfileStrToInt(const std::string& Text, int32_t Default)
{
    std::string s = Text;
    // The "0x" prefix is only rewritten at the very start, so a sign must come before "$", as in
    // "-$10".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s = "$" + s.substr(2);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i < s.size() && s[i] == '$') {
        // Hexadecimal names a 32-bit pattern: up to eight digits, so $FF000012 reads back as the
        // negative colour value it was written from.
        ++i;
        // An empty digit run ("$", "-$") or more than eight digits gives Default.
        if (i == s.size() || s.size() - i > 8)
            return Default;
        uint32_t v = 0;
        for (; i < s.size(); ++i) {
            const int d = HexDigit(s[i]);
            if (d < 0)
                return Default;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        // Patterns above $7FFFFFFF wrap to negative values, so $FFFFFFFF reads as -1.
        const auto r = static_cast<int32_t>(v);
        // The negation is done unsigned, so "-$10" becomes 0xFFFFFFF0, which is -16.
        return negative ? static_cast<int32_t>(0u - v) : r;
    }
    if (i == s.size())
        return Default;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return Default;
        v = v * 10 + (s[i] - '0');
        // One past INT32_MAX is let through so that "-2147483648" fits; stopping here also keeps
        // the 64-bit sum from overflowing on long digit runs.
        if (v > INT64_C(1) + INT32_MAX)
            return Default;
    }
    if (negative)
        v = -v;
    // Catches "2147483648" with no sign, which passed the loop's bound but does not fit once the
    // sign is applied.
    if (v < INT32_MIN || v > INT32_MAX)
        return Default;
    return static_cast<int32_t>(v);
}

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    if (!FileExists(FFileName))
        return;
    const std::vector<uint8_t> bytes = ReadFileBytes(FFileName, MaxFileSize);
    SetText(std::string(bytes.begin(), bytes.end()));
}

void TIniFile::SetText(const std::string& Text)
{
    FLines.clear();
    // One line ending is chosen for the whole file: a single CRLF anywhere makes every line CRLF
    // on write-back.
    FEol = Text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // A UTF-8 byte-order mark would glue itself to the first section's header and hide it.
    size_t start = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // A final "\n" ends the last line without adding an empty one, and empty text leaves no lines.
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        FLines.push_back(std::move(line));
        start = end + 1;
    }
}

std::string TIniFile::Text() const
{
    std::string out;
    // Every line, the last one included, gets the ending, so a file read and written unchanged
    // keeps its text.
    for (const std::string& l : FLines)
        out += l + FEol;
    return out;
}

int TIniFile::FindSection(const std::string& Section) const
{
    const std::string want = Trim(Section);
    // Lines before the first header belong to no section and are never found by a key lookup.
    for (size_t i = 0; i < FLines.size(); ++i) {
        const std::string t = Trim(FLines[i]);
        if (IsSectionLine(t) && SameText(SectionName(t), want))
            return static_cast<int>(i);
    }
    return -1;
}

int TIniFile::SectionEnd(int SectionLine) const
{
    size_t i = static_cast<size_t>(SectionLine) + 1;
    // A repeated section header ends the search, so keys under a later duplicate of the section
    // are not seen.
    while (i < FLines.size() && !IsSectionLine(Trim(FLines[i])))
        ++i;
    return static_cast<int>(i);
}

int TIniFile::FindKey(int SectionLine, const std::string& Ident) const
{
    const std::string want = Trim(Ident);
    const int end = SectionEnd(SectionLine);
    for (int i = SectionLine + 1; i < end; ++i) {
        std::string key, value;
        if (SplitKeyLine(FLines[static_cast<size_t>(i)], key, value) && SameText(key, want))
            return i;
    }
    return -1;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const
{
    const int s = FindSection(Section);
    const int k = s < 0 ? -1 : FindKey(s, Ident);
    std::string value = Default;
    if (k >= 0) {
        std::string key;
        // A key written as "k=" yields an empty string, not Default.
        SplitKeyLine(FLines[static_cast<size_t>(k)], key, value);
    }
    // Default is cut to MaxValueLength too.
    if (value.size() > MaxValueLength)
        value.resize(MaxValueLength);
    return value;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const
{
    // A missing key reads as "", which ProfileStrToInt turns into Default, as it does any text
    // that is not a number.
    return ProfileStrToInt(ReadString(Section, Ident, ""), Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const
{
    // Any nonzero number is true; words such as "true" are not numbers and give Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) >= 0; }

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const
{
    const int s = FindSection(Section);
    return s >= 0 && FindKey(s, Ident) >= 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value)
{
    // A value with a line break would split into lines that read back as something else.
    std::string value = Value;
    for (char& c : value)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string line = Ident + "=" + value;
    int s = FindSection(Section);
    if (s < 0) {
        // A blank line goes before a new section unless the file is empty or already ends blank.
        if (!FLines.empty() && !Trim(FLines.back()).empty())
            FLines.emplace_back();
        FLines.push_back("[" + Section + "]");
        FLines.push_back(line);
        return;
    }
    const int k = FindKey(s, Ident);
    if (k >= 0) {
        // The key keeps its spelling in the file; only the value changes.
        std::string& old = FLines[static_cast<size_t>(k)];
        // Everything after '=' is dropped: "Key = old" becomes "Key =new".
        old = old.substr(0, old.find('=') + 1) + value;
        return;
    }
    // After the section's last non-blank line, so blank separator lines stay between sections.
    int pos = SectionEnd(s);
    // Example: header at 0, lines "a=1" and "", next header at 3: SectionEnd gives 3, pos steps
    // back to 2, and the new key lands after "a=1".
    while (pos > s + 1 && Trim(FLines[static_cast<size_t>(pos - 1)]).empty())
        --pos;
    FLines.insert(FLines.begin() + pos, line);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value)
{
    // IntToStr gives plain decimal, which ProfileStrToInt reads back.
    WriteString(Section, Ident, IntToStr(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::UpdateFile() const
{
    try {
        // Any Exception from building, writing or committing the text is replaced by
        // EIniFileException, and its own message is dropped.
        const std::string text = Text();
        TAtomicFileWriter w(FFileName);
        w.ModeMask = ModeMask;
        w.Write(text.data(), text.size());
        w.Commit();
    } catch (const Exception&) {
        throw EIniFileException(Format("Unable to write to %s", FFileName.c_str()));
    }
}
