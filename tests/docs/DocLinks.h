// Reads the links and headings of the Markdown pages (README.md and docs/), so that a test can tell
// that every link of one page to another leads somewhere.
#pragma once

#include <set>
#include <string>
#include <vector>

struct TDocLink {
    int Line = 0;        // 1-based
    std::string Target;  // as written, without a title
};

// The inline links and images of a page ("[text](target)", "![alt](target "title")"), outside code
// blocks and code spans, in order.
std::vector<TDocLink> DocLinksOf(const std::string& Markdown);

// The anchors the page's headings get, as the repository's web view makes them: lower case, every
// character but letters, digits, blanks, "-" and "_" dropped, blanks made "-"; a repeated one gets
// "-1", "-2", ...
std::set<std::string> DocAnchorsOf(const std::string& Markdown);

// What is wrong with the relative links of the page at Page (a path below Root): one line each, as
// "docs/a.md:12: b.md#c: no heading c in docs/b.md". A link with a scheme (https:, mailto:) is not
// looked at; a path must stay inside Root.
std::vector<std::string> BrokenDocLinks(const std::string& Root, const std::string& Page);

// README.md and every page under docs/, as paths below Root, sorted.
std::vector<std::string> DocPages(const std::string& Root);
