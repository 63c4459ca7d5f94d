/*
 * Tests the link and anchor reading of DocLinks on small inline pages and on a temporary tree of
 * pages, and holds this checkout's own pages to it. Every relative link must resolve, and every
 * page under docs/ must be linked from the README. The table cases pin down what counts as code
 * and how headings become anchors, and the tree case pins down the exact text and order of each
 * report.
 */
#include "DocLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestUtil.h"

namespace {

// Puts each entry on its own line for a failure message.
std::string Joined(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& l : Lines)
        text += l + "\n";
    return text;
}

void WriteText(const std::string& Path, const std::string& Text)
{
    // Parents are made first so that "docs/a.md" can be written into a fresh folder. The temporary
    // stream is flushed and closed at the end of the statement.
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

}  // namespace

// The pages as they are in this checkout: a link that leads nowhere is a fault of the page.
TEST(DocLinks, EveryRelativeLinkOfTheDocumentationLeadsToAFileAndAHeading)
{
    const std::vector<std::string> pages = DocPages(PIXTA_SOURCE_DIR);
    ASSERT_FALSE(pages.empty());
    // README.md comes first because DocPages sorts, and 'R' sorts before 'd'.
    ASSERT_EQ(pages.front(), "README.md");
    std::vector<std::string> broken;
    // Gathers the faults of every page, so one failure lists them all.
    for (const std::string& page : pages)
        for (const std::string& b : BrokenDocLinks(PIXTA_SOURCE_DIR, page))
            broken.push_back(b);
    EXPECT_TRUE(broken.empty()) << Joined(broken);
}

// A page under docs/ that the README does not link is a page no reader finds.
TEST(DocLinks, EveryPageUnderDocsIsLinkedFromTheReadme)
{
    const std::filesystem::path root(PIXTA_SOURCE_DIR);
    std::ifstream in(root / "README.md", std::ios::binary);
    // A missing README reads as empty text, which leaves every docs page unlinked.
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> linked;
    for (const TDocLink& l : DocLinksOf(readme))
        linked.insert(std::filesystem::path(l.Target.substr(0, l.Target.find('#'))).lexically_normal().generic_string());
    std::vector<std::string> unlinked;
    for (const std::string& page : DocPages(PIXTA_SOURCE_DIR))
        if (page != "README.md" && linked.count(page) == 0)
            unlinked.push_back(page);
    EXPECT_TRUE(unlinked.empty()) << Joined(unlinked);
}

TEST(DocLinks, LinksAreReadOutsideCodeOnly)
{
    struct TCase {
        const char* Name;
        const char* Markdown;
        std::vector<std::string> Targets;
    };
    const TCase cases[] = {
        {"link and image with a title", "See [a](a.md) and ![p](p.png \"A title\").", {"a.md", "p.png"}},
        {"code span", "`[a](x.md)` and [b](b.md#c)", {"b.md#c"}},
        {"fenced block", "```\n[a](x.md)\n```\n[b](b.md)", {"b.md"}},
        {"indented block", "Text:\n\n    [a](x.md)\n\n[b](b.md)", {"b.md"}},
        {"list item's second line", "- an item\n  that goes on [a](a.md)", {"a.md"}},
        {"several on a line", "[a](a.md), [b](docs/b.md#x-y)", {"a.md", "docs/b.md#x-y"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> targets;
        for (const TDocLink& l : DocLinksOf(c.Markdown))
            targets.push_back(l.Target);
        EXPECT_EQ(targets, c.Targets) << c.Name;
    }
    const std::vector<TDocLink> links = DocLinksOf("# Title\n\n```\ncode\n```\nSee [a](a.md).");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Line, 6);
}

TEST(DocLinks, HeadingsGetTheAnchorsTheWebViewGivesThem)
{
    struct TCase {
        const char* Markdown;
        std::set<std::string> Anchors;
    };
    // In the last case the fenced line is code and "#no" lacks the blank a heading needs, so it
    // yields no anchor at all.
    const TCase cases[] = {
        {"## Telling a photo \"as read\" by its bytes", {"telling-a-photo-as-read-by-its-bytes"}},
        {"### bench_sheet_cores, bench_sheet_keys, bench_handover", {"bench_sheet_cores-bench_sheet_keys-bench_handover"}},
        {"## Inside `app/`", {"inside-app"}},
        {"# Photos still arriving: the settling moment ##", {"photos-still-arriving-the-settling-moment"}},
        {"## Limits\ntext\n## Limits", {"limits", "limits-1"}},
        {"```\n# not a heading\n```\n#no blank is no heading", {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DocAnchorsOf(c.Markdown), c.Anchors) << c.Markdown;
}

// A small tree of pages with every kind of broken link beside good ones: each broken one is named
// with its page and line, and no good one.
TEST(DocLinks, EachLinkThatLeadsNowhereIsNamed)
{
    const TTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteText(dir.File("README.md"), "# Tool\n"
                                     "## Set up\n"
                                     "[a](docs/a.md) [rules](docs/a.md#the-rules) [here](#set-up)\n"
                                     "[web](https://example.org/gone.md) [code](docs/code.cpp#L3)\n"
                                     "[gone](docs/missing.md)\n"
                                     "[heading](docs/a.md#nothing) [own](#nowhere)\n"
                                     "[out](../elsewhere.md) [absolute](/etc/hostname)\n");
    WriteText(dir.File("docs/a.md"), "# A\n\n## The rules\n\n[back](../README.md#set-up) [up](../README.md#up)\n");
    WriteText(dir.File("docs/code.cpp"), "int x;\n");

    // docs/code.cpp is left out because it is not Markdown.
    EXPECT_EQ(DocPages(dir.Path()), (std::vector<std::string>{"README.md", "docs/a.md"}));
    // Reports come line by line in link order, with each broken link named once for its first
    // fault.
    EXPECT_EQ(BrokenDocLinks(dir.Path(), "README.md"),
              (std::vector<std::string>{"README.md:5: docs/missing.md: no such file docs/missing.md",
                                        "README.md:6: docs/a.md#nothing: no heading nothing in docs/a.md",
                                        "README.md:6: #nowhere: no heading nowhere in README.md",
                                        "README.md:7: ../elsewhere.md: leads out of the repository",
                                        "README.md:7: /etc/hostname: not a relative link"}));
    // "../README.md#set-up" resolves to the root's README and its "## Set up" heading, so only
    // "#up" fails.
    EXPECT_EQ(BrokenDocLinks(dir.Path(), "docs/a.md"),
              (std::vector<std::string>{"docs/a.md:5: ../README.md#up: no heading up in README.md"}));
}
