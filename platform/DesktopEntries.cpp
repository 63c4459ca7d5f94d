// File associations in the freedesktop form.
#include "DesktopEntries.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "Files.h"

namespace {

std::string Home()
{
    const char* h = std::getenv("HOME");
    // An unset or empty HOME falls back to the root folder.
    return h && *h ? std::string(h) : std::string("/");
}

std::string FromEnvironment(const char* Name, const char* Fallback)
{
    const char* v = std::getenv(Name);
    // Only an absolute value is taken; a relative or empty one falls back to the folder under
    // HOME.
    if (v && v[0] == '/')
        return v;
    std::string home = Home();
    // One trailing slash is removed, so "/home/u/" gives "/home/u/.config".
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + Fallback;
}

std::string Trim(const std::string& S)
{
    // Only space, tab and CR are trimmed; CR covers files with CRLF line ends.
    const size_t b = S.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const size_t e = S.find_last_not_of(" \t\r");
    return S.substr(b, e - b + 1);
}

std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty last line: "a\n\nb\n" gives "a", "" and "b", and empty text
    // gives no lines.
    while (start < Text.size()) {
        const size_t eol = Text.find('\n', start);
        if (eol == std::string::npos) {
            lines.push_back(Text.substr(start));
            break;
        }
        lines.push_back(Text.substr(start, eol - start));
        start = eol + 1;
    }
    return lines;
}

std::string ReadTextIfPresent(const std::string& FileName)
{
    // A missing file reads as empty text, which the parsers treat as having no entries.
    if (!FileExists(FileName))
        return {};
    const std::vector<uint8_t> b = ReadFileBytes(FileName, 1 << 20);
    return std::string(b.begin(), b.end());
}

// Creates Folder and its missing parents with the given mode.
void ForceFolders(const std::string& Folder)
{
    // Each prefix that ends before a slash is created in turn, then the whole path. i starts at 1
    // so the leading slash is skipped, and mkdir results are ignored so existing folders pass. For
    // example, "/a/b" creates "/a" and then "/a/b".
    for (size_t i = 1; i <= Folder.size(); ++i)
        if (i == Folder.size() || Folder[i] == '/')
            ::mkdir(Folder.substr(0, i).c_str(), 0700);
}

}  // namespace

std::string XdgDataHome() { return FromEnvironment("XDG_DATA_HOME", "/.local/share"); }

std::string XdgConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", "/.config"); }

bool DesktopExecNeedsQuotes(const std::string& Argument)
{
    // An empty argument also needs quotes, so it is written as "" instead of vanishing.
    return Argument.empty() || Argument.find_first_of(std::string(" \t\n\"'\\><~|&;$*?#()`")) != std::string::npos;
}

std::string DesktopExecArgument(const std::string& Argument)
{
    const bool quoted = DesktopExecNeedsQuotes(Argument);
    std::string out = quoted ? "\"" : "";
    for (const char c : Argument) {
        // Inside quotes, the four characters that stay special are backslash-escaped, so a"b
        // becomes "a\"b".
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        // A percent sign is always doubled, quoted or not, because a single one would start a
        // field code; 50% becomes 50%%.
        if (c == '%')
            out += '%';
        out += c;
    }
    return quoted ? out + "\"" : out;
}

std::string DesktopExecProgram(const std::string& ProgramPath)
{
    // Tools that take the first blank-separated word of Exec for the program (xdg-mime checks that
    // it exists before it names an entry the default) cannot read a quoted one: a path that needs
    // quotes is handed to env, which starts it. env would take a path holding "=" for a variable
    // setting, so such a path stays the first word.
    if (DesktopExecNeedsQuotes(ProgramPath) && ProgramPath.find('=') == std::string::npos)
        return "env " + DesktopExecArgument(ProgramPath);
    return DesktopExecArgument(ProgramPath);
}

std::string DesktopValue(const std::string& Text)
{
    // This second escaping layer comes after quoting, so the Exec value "a\"b" is stored as
    // "a\\"b".
    std::string out;
    for (const char c : Text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string DesktopEntryText(const TDesktopEntry& Entry)
{
    std::string mime;
    // Each type is followed by a semicolon, which is the list form of the key.
    for (const std::string& m : Entry.MimeTypes)
        mime += m + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + DesktopValue(Entry.Name) + "\n"
           "Comment=" + DesktopValue(Entry.Comment) + "\n"
           "Exec=" + DesktopValue(DesktopExecProgram(Entry.ProgramPath) + " %f") + "\n"
           "MimeType=" + mime + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

std::vector<std::string> DesktopEntryMimeTypes(const std::string& Text)
{
    std::vector<std::string> types;
    for (const std::string& line : SplitLines(Text)) {
        const std::string l = Trim(line);
        // A line counts only if it starts with the key after trimming, whatever section it is in.
        if (l.rfind("MimeType=", 0) != 0)
            continue;
        // 9 is the length of "MimeType=".
        std::string rest = l.substr(9);
        size_t start = 0;
        while (start <= rest.size()) {
            const size_t semi = rest.find(';', start);
            const std::string t = Trim(rest.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            // Empty items and repeats are skipped and first-seen order is kept, so "a;b;;a;" gives
            // a and b.
            if (!t.empty() && std::find(types.begin(), types.end(), t) == types.end())
                types.push_back(t);
            if (semi == std::string::npos)
                break;
            start = semi + 1;
        }
    }
    return types;
}

std::string MimeAppsWithDefault(const std::string& Text, const std::string& MimeType, const std::string& DesktopFile)
{
    const std::string section = "[Default Applications]";
    const std::string entry = MimeType + "=" + DesktopFile + ";";
    std::vector<std::string> lines = SplitLines(Text);
    bool inSection = false, sectionSeen = false, written = false;
    size_t sectionEnd = 0;  // where a missing key goes: after the section's last non-empty line
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string l = Trim(lines[i]);
        if (!l.empty() && l[0] == '[') {
            // A repeated section header resumes the section, so sectionEnd ends up after the last
            // copy.
            inSection = l == section;
            if (inSection) {
                sectionSeen = true;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!l.empty())
            sectionEnd = i + 1;
        const size_t eq = l.find('=');
        // Keys are compared after trimming, so "text/plain =x" is still found.
        if (eq != std::string::npos && Trim(l.substr(0, eq)) == MimeType) {
            if (written) {
                // Later lines with the same key are removed so that one default remains; i steps
                // back to revisit the line that moved up.
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
                continue;
            }
            // The whole line is replaced, so any other handlers listed for the type are dropped.
            lines[i] = entry;
            written = true;
        }
    }
    if (!written) {
        if (sectionSeen) {
            // Inserting after the last non-empty line keeps the key ahead of blank lines that
            // separate it from the next section.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            // A blank line separates the new section from the text before it.
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.push_back("");
            lines.push_back(section);
            lines.push_back(entry);
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

void RegisterDesktopHandler(const std::string& DesktopFile, TDesktopEntry Entry, const std::string& MimeType)
{
    const std::string applications = XdgDataHome() + "/applications";
    ForceFolders(applications);
    const std::string desktopPath = applications + "/" + DesktopFile;
    // Types already in an existing entry are kept, so registering another type adds to the file
    // instead of replacing it; new types are appended in order.
    std::vector<std::string> types = DesktopEntryMimeTypes(ReadTextIfPresent(desktopPath));
    for (const std::string& t : Entry.MimeTypes)
        if (std::find(types.begin(), types.end(), t) == types.end())
            types.push_back(t);
    if (std::find(types.begin(), types.end(), MimeType) == types.end())
        types.push_back(MimeType);
    Entry.MimeTypes = types;
    const std::string entryText = DesktopEntryText(Entry);
    // The entry file is written before mimeapps.list names it as the default.
    WriteFileAtomically(desktopPath, entryText.data(), entryText.size());

    const std::string config = XdgConfigHome();
    ForceFolders(config);
    const std::string listPath = config + "/mimeapps.list";
    const std::string list = MimeAppsWithDefault(ReadTextIfPresent(listPath), MimeType, DesktopFile);
    // Only this type's key changes; all other lines of the list keep their text.
    WriteFileAtomically(listPath, list.data(), list.size());
}
