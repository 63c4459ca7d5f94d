/*
 * Finds the inline links and the heading anchors of Markdown pages and checks each relative link
 * of a page against the files on disk. ProseLines blanks out the lines of code blocks without
 * removing them, so the line number a link reports matches the page. DocLinksOf then drops code
 * spans from each prose line and matches links, while DocAnchorsOf matches headings and turns them
 * into slugs. BrokenDocLinks resolves each link's path against the page's folder and checks that
 * it stays under the root and exists. For a .md target it also looks the anchor up in a per-call
 * cache of parsed pages.
 */
#include "DocLinks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Splits at each newline and drops a trailing carriage return, so CRLF pages give the same lines.
// A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Width of the leading blanks, with a tab counted as four spaces and no tab stops: a tab and then
// two spaces give 6.
size_t Indent(const std::string& Line)
{
    size_t n = 0;
    for (const char c : Line) {
        if (c == ' ')
            ++n;
        else if (c == '\t')
            n += 4;
        else
            break;
    }
    return n;
}

// An empty line is blank too.
bool Blank(const std::string& Line) { return Line.find_first_not_of(" \t") == std::string::npos; }

// The lines that are prose: those of fenced and indented code blocks come back empty, so that line
// numbers stay as they are.
std::vector<std::string> ProseLines(const std::string& Markdown)
{
    std::vector<std::string> lines = SplitLines(Markdown);
    std::string fence;  // the fence that opened the block we are in, else empty
    // A blank line is taken to precede the page, so an indented first line is code.
    bool previousBlank = true, previousCode = false;
    for (std::string& line : lines) {
        const size_t start = line.find_first_not_of(' ');
        const std::string rest = start == std::string::npos ? std::string() : line.substr(start);
        if (!fence.empty()) {
            // Any later line that begins, after its spaces, with the same three characters closes
            // the block, and the closing line is blanked as well.
            if (rest.compare(0, fence.size(), fence) == 0)
                fence.clear();
            line.clear();
            continue;
        }
        // A fence opens only with at most three spaces of indent.
        if (start != std::string::npos && start < 4 && (rest.rfind("```", 0) == 0 || rest.rfind("~~~", 0) == 0)) {
            fence = rest.substr(0, 3);
            line.clear();
            previousBlank = false;
            continue;
        }
        const bool blank = Blank(line);
        // An indented line is code only after a blank line or more code, so a list item's
        // continuation indented four spaces right after its text stays prose. For example,
        // "Text:", "" and "    [a](x.md)" make the third line code.
        const bool code = !blank && Indent(line) >= 4 && (previousBlank || previousCode);
        // A blank line keeps an open indented block open, so code resumes on the next indented
        // line.
        previousCode = code || (previousCode && blank);
        previousBlank = blank;
        if (code)
            line.clear();
    }
    return lines;
}

// The line without its code spans (a run of backticks up to the next run of the same length).
std::string WithoutCodeSpans(const std::string& Line)
{
    std::string out;
    size_t i = 0;
    while (i < Line.size()) {
        if (Line[i] != '`') {
            out += Line[i++];
            continue;
        }
        size_t run = 0;
        while (i + run < Line.size() && Line[i + run] == '`')
            ++run;
        const std::string ticks(run, '`');
        const size_t close = Line.find(ticks, i + run);
        // A run of backticks with no matching run later stays as literal text.
        if (close == std::string::npos) {
            out += ticks;
            i += run;
            continue;
        }
        // A span becomes one space so that the text around it stays apart: "`[a](x.md)` and
        // [b](b.md#c)" gives " and [b](b.md#c)".
        out += ' ';
        i = close + run;
    }
    return out;
}

std::string Slug(const std::string& Heading)
{
    std::string slug;
    for (const char c : Heading) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and up pass as they are, so the multi-byte characters of UTF-8 headings
        // stay whole. Punctuation and tabs are dropped: "Inside app/" gives "inside-app".
        if (u >= 0x80 || (c >= '0' && c <= '9') || c == '-' || c == '_')
            slug += c;
        else if (c >= 'A' && c <= 'Z')
            slug += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            slug += c;
        else if (c == ' ')
            slug += '-';
    }
    return slug;
}

std::string ReadText(const fs::path& Path)
{
    // An unreadable file gives empty text, so no links or anchors come of it.
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasScheme(const std::string& Target)
{
    // A letter, then letters, digits, '+', '.' or '-', then a colon: "https:" and "mailto:" match,
    // but "docs/a.md" and "#x" do not.
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    return std::regex_search(Target, scheme);
}

// Whether Path lies at or below Root (both lexically normal).
bool Inside(const fs::path& Path, const fs::path& Root)
{
    // An empty result means the paths share no base, and a first element ".." means Path climbs
    // out. Path equal to Root gives ".", which counts as inside.
    const fs::path relative = Path.lexically_relative(Root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::vector<TDocLink> DocLinksOf(const std::string& Markdown)
{
    // Captures the target without its angle brackets or title. Link text may hold no ']' and a
    // target no ')' or blank, so such links are not read.
    static const std::regex link(R"(!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(\s+"[^"]*")?\s*\))");
    std::vector<TDocLink> links;
    const std::vector<std::string> lines = ProseLines(Markdown);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prose = WithoutCodeSpans(lines[i]);
        // Line numbers hold because ProseLines keeps the blanked code lines in place.
        for (auto m = std::sregex_iterator(prose.begin(), prose.end(), link); m != std::sregex_iterator(); ++m)
            links.push_back({static_cast<int>(i + 1), (*m)[1].str()});
    }
    return links;
}

std::set<std::string> DocAnchorsOf(const std::string& Markdown)
{
    // Up to three spaces, one to six '#', then at least one blank. The lazy text group leaves
    // trailing blanks and closing '#'s out, so "# a ##" yields "a".
    static const std::regex heading(R"(^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$)");
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const std::string& line : ProseLines(Markdown)) {
        std::smatch m;
        if (!std::regex_match(line, m, heading))
            continue;
        // A code span in a heading keeps its text; only its backticks go.
        std::string text = m[1].str();
        text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
        const std::string slug = Slug(text);
        // Counts per slug, so the second "## Limits" gets "limits-1" and a third would get
        // "limits-2".
        const int n = seen[slug]++;
        anchors.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
    }
    return anchors;
}

std::vector<std::string> BrokenDocLinks(const std::string& Root, const std::string& Page)
{
    const fs::path root = fs::path(Root).lexically_normal();
    const fs::path page = (root / Page).lexically_normal();
    std::vector<std::string> broken;
    std::map<fs::path, std::set<std::string>> anchorsOf;
    // Parses each target page once per call, however many links name it. The returned reference
    // stays valid because std::map never moves its elements.
    const auto anchors = [&](const fs::path& File) -> const std::set<std::string>& {
        auto it = anchorsOf.find(File);
        if (it == anchorsOf.end())
            it = anchorsOf.emplace(File, DocAnchorsOf(ReadText(File))).first;
        return it->second;
    };
    for (const TDocLink& l : DocLinksOf(ReadText(page))) {
        if (HasScheme(l.Target))
            continue;
        // Only the first '#' splits the path from the anchor; with no '#' the whole target is the
        // path and there is no anchor.
        const size_t hash = l.Target.find('#');
        const std::string path = l.Target.substr(0, hash);
        const std::string anchor = hash == std::string::npos ? std::string() : l.Target.substr(hash + 1);
        const auto report = [&](const std::string& What) {
            broken.push_back(Page + ":" + std::to_string(l.Line) + ": " + l.Target + ": " + What);
        };
        if (!path.empty() && path.front() == '/') {
            report("not a relative link");
            continue;
        }
        // An empty path, as in "#set-up", names the page itself. Otherwise the path is resolved
        // against the page's folder and normalised, so "../README.md" from docs/a.md becomes the
        // root's README.md.
        const fs::path target = path.empty() ? page : (page.parent_path() / path).lexically_normal();
        const std::string shown = target.lexically_relative(root).generic_string();
        // The checks run in this order, and a link is reported only for its first failure.
        if (!Inside(target, root)) {
            report("leads out of the repository");
            continue;
        }
        std::error_code ec;
        // With the error code, an entry that cannot be examined counts as missing instead of
        // throwing.
        if (!fs::exists(target, ec)) {
            report("no such file " + shown);
            continue;
        }
        // Anchors are checked only in Markdown targets, so "docs/code.cpp#L3" passes once the file
        // exists.
        if (!anchor.empty() && target.extension() == ".md" && anchors(target).count(anchor) == 0)
            report("no heading " + anchor + " in " + shown);
    }
    return broken;
}

std::vector<std::string> DocPages(const std::string& Root)
{
    std::vector<std::string> pages;
    const fs::path root(Root);
    if (fs::exists(root / "README.md"))
        pages.push_back("README.md");
    std::error_code ec;
    // A missing docs folder leaves only the README, and the error code keeps is_directory from
    // throwing.
    if (fs::is_directory(root / "docs", ec))
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "docs"))
            if (e.is_regular_file() && e.path().extension() == ".md")
                pages.push_back(e.path().lexically_relative(root).generic_string());
    // Sorting puts README.md first, since the upper-case 'R' comes before the lower-case 'd' of
    // "docs/".
    std::sort(pages.begin(), pages.end());
    return pages;
}
