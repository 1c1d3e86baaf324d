// The README and the pages of docs/ link to each other, to the manual page
// and to the source. Every relative link must lead to a file or folder of
// the source tree, and a link to a #heading of a page to a heading that
// page has, by the anchor GitHub makes of it: lower case, spaces to
// hyphens, every other character that is neither a letter, a digit, a
// hyphen nor an underscore dropped, and "-1", "-2" ... after a heading's
// second, third ... use of one anchor. Links in fenced code and in code
// spans are text, not links, and so are headings in fenced code (a shell
// comment in a recipe).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// A code point from UTF-8 at text[*at], moving *at past it.
char32_t next_code_point(const std::string& text, size_t* at) {
    unsigned char lead = static_cast<unsigned char>(text[*at]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length && *at + i < text.size(); i++)
        point = point << 6 | (static_cast<unsigned char>(text[*at + i]) & 0x3F);
    *at += length;
    return point;
}

void append_utf8(std::string& text, char32_t point) {
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | point >> 6);
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | point >> 12);
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The letters beyond ASCII that a heading may hold, in lower case: those
// of Latin-1, the basic Greek and the Russian Cyrillic ones. Every other
// code point beyond ASCII (±, «, …, →, —) counts as punctuation or a
// symbol, which the anchor drops: 0 then.
char32_t lower_letter(char32_t point) {
    if (point >= 0xC0 && point <= 0xFF && point != 0xD7 && point != 0xF7)
        return point <= 0xDE ? point + 0x20 : point;
    if (point >= 0x391 && point <= 0x3A9) return point + 0x20;
    if (point >= 0x3B1 && point <= 0x3C9) return point;
    if (point >= 0x400 && point <= 0x40F) return point + 0x50;
    if (point >= 0x410 && point <= 0x42F) return point + 0x20;
    if (point >= 0x430 && point <= 0x45F) return point;
    return 0;
}

// GitHub's anchor of a heading's text.
std::string heading_anchor(const std::string& heading) {
    std::string anchor;
    for (size_t at = 0; at < heading.size();) {
        char32_t point = next_code_point(heading, &at);
        if (point == ' ') anchor += '-';
        else if (point == '-' || point == '_' || (point >= '0' && point <= '9')) anchor += static_cast<char>(point);
        else if (point >= 'A' && point <= 'Z') anchor += static_cast<char>(point + 0x20);
        else if (point >= 'a' && point <= 'z') anchor += static_cast<char>(point);
        else if (point >= 0x80 && lower_letter(point) != 0) append_utf8(anchor, lower_letter(point));
    }
    return anchor;
}

// A fence opens or closes fenced code: ``` or ~~~ after at most three spaces.
bool is_fence(const std::string& line) {
    size_t start = line.find_first_not_of(' ');
    return start != std::string::npos && start <= 3 &&
           (line.compare(start, 3, "```") == 0 || line.compare(start, 3, "~~~") == 0);
}

// The page's lines outside fenced code, with their line numbers (from 1).
std::vector<std::pair<int, std::string>> prose_lines(const std::string& page) {
    std::vector<std::pair<int, std::string>> lines;
    bool in_code = false;
    size_t start = 0;
    for (int number = 1; start < page.size(); number++) {
        size_t end = page.find('\n', start);
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(start, end - start);
        if (is_fence(line)) in_code = !in_code;
        else if (!in_code) lines.emplace_back(number, line);
        start = end + 1;
    }
    return lines;
}

// The anchors of a page's headings (# to ###### and a space, outside
// fenced code; a closing run of #s is not part of the text).
std::set<std::string> page_anchors(const std::string& page) {
    std::set<std::string> anchors;
    std::map<std::string, int> uses;
    for (const auto& [number, line] : prose_lines(page)) {
        size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes > 6 || hashes == std::string::npos || line[hashes] != ' ') continue;
        std::string text = line.substr(hashes + 1);
        size_t last = text.find_last_not_of(" #");
        text = last == std::string::npos ? "" : text.substr(0, last + 1);
        std::string anchor = heading_anchor(text);
        int used = uses[anchor]++;
        anchors.insert(used == 0 ? anchor : anchor + "-" + std::to_string(used));
    }
    return anchors;
}

// The line with its code spans blanked: `code` and ``code with ` in it``.
std::string without_code_spans(const std::string& line) {
    std::string text = line;
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        size_t after = text.find_first_not_of('`', at);
        if (after == std::string::npos) break;
        size_t ticks = after - at;
        size_t close = text.find(std::string(ticks, '`'), after);
        if (close == std::string::npos) break;
        std::fill(text.begin() + at, text.begin() + close + ticks, ' ');
        at = close + ticks;
    }
    return text;
}

struct page_link {
    int line;
    std::string target;  // as written, %XX decoded
    bool operator==(const page_link&) const = default;
};

std::string percent_decoded(const std::string& target) {
    std::string decoded;
    for (size_t i = 0; i < target.size(); i++) {
        if (target[i] == '%' && i + 2 < target.size() && isxdigit(target[i + 1]) && isxdigit(target[i + 2])) {
            decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    return decoded;
}

// The target of a link from where it begins: <in angle brackets>, or up
// to a space (a title follows) or the closing parenthesis.
std::string link_target(const std::string& text, size_t start) {
    if (start < text.size() && text[start] == '<') {
        size_t close = text.find('>', start);
        return text.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    size_t end = text.find_first_of(" )", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A target with a scheme (https:, mailto:) or //host leads off the tree.
bool is_relative(const std::string& target) {
    if (target.starts_with("//")) return false;
    size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return true;
    return !std::all_of(target.begin(), target.begin() + colon,
                        [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-'; });
}

// The relative links of a page: inline links and images, [text](target),
// and reference definitions, [label]: target.
std::vector<page_link> relative_links(const std::string& page) {
    std::vector<page_link> links;
    for (const auto& [number, line] : prose_lines(page)) {
        std::string text = without_code_spans(line);
        std::vector<std::string> targets;
        for (size_t at = 0; (at = text.find("](", at)) != std::string::npos; at += 2)
            targets.push_back(link_target(text, at + 2));
        size_t indent = text.find_first_not_of(' ');
        if (indent != std::string::npos && indent <= 3 && text[indent] == '[') {
            size_t close = text.find("]:", indent);
            if (close != std::string::npos && text.find(']', indent) == close)
                targets.push_back(link_target(text, text.find_first_not_of(' ', close + 2)));
        }
        for (const std::string& target : targets)
            if (is_relative(target)) links.push_back({number, percent_decoded(target)});
    }
    return links;
}

// What is wrong with the links of the pages (paths under `root`), one
// line per broken link, naming the page, its line and the link.
std::vector<std::string> broken_links(const fs::path& root, const std::vector<std::string>& pages) {
    std::vector<std::string> problems;
    fs::path whole_root = fs::weakly_canonical(root);
    for (const std::string& page : pages) {
        fs::path page_path = whole_root / page;
        for (const page_link& link : relative_links(read_file(page_path.string()))) {
            std::string where = page + ":" + std::to_string(link.line) + ": " + link.target + ": ";
            size_t hash = link.target.find('#');
            std::string path = link.target.substr(0, std::min(hash, link.target.find('?')));
            fs::path target = path.empty() ? page_path : (page_path.parent_path() / path).lexically_normal();
            std::string inside = target.lexically_relative(whole_root).string();
            if (link.target.empty()) {
                problems.push_back(where + "an empty link");
            } else if (inside.empty() || inside.starts_with("..")) {
                problems.push_back(where + "leads out of the source tree");
            } else if (!fs::exists(target)) {
                problems.push_back(where + "no such file " + inside);
            } else if (hash != std::string::npos && target.extension() == ".md" && fs::is_regular_file(target)) {
                std::string anchor = link.target.substr(hash + 1);
                if (!page_anchors(read_file(target.string())).contains(anchor))
                    problems.push_back(where + "no heading #" + anchor + " in " + inside);
            }
        }
    }
    return problems;
}

std::string lines_of(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    return text;
}

TEST(DocLinks, HeadingAnchorsFollowGitHubsRule) {
    const struct {
        const char* heading;
        const char* anchor;
    } cases[] = {
        {"The summary", "the-summary"},
        {"Looking at stat.pcm and the other frame files", "looking-at-statpcm-and-the-other-frame-files"},
        {"A study: many recordings, one exact grand average", "a-study-many-recordings-one-exact-grand-average"},
        {"Running the tool: memory, threads, failures and messages", "running-the-tool-memory-threads-failures-and-messages"},
        {"`--merge` and `--across`", "--merge-and---across"},
        {"snake_case, kebab-case and C++20 (x86-64)", "snake_case-kebab-case-and-c20-x86-64"},
        {"Mean ± SE → the plot…", "mean--se--the-plot"},
        {"Сводка и «Записано N»", "сводка-и-записано-n"},
        {"Ёмкость Élan", "ёмкость-élan"},
    };
    for (const auto& c : cases) EXPECT_EQ(heading_anchor(c.heading), c.anchor) << c.heading;
}

TEST(DocLinks, PagesHaveTheAnchorsOfTheirHeadingsOnly) {
    std::string page =
        "# Title\n"
        "## Notes ##\n"
        "text\n"
        "### Notes\n"
        "####### seven is no heading\n"
        "#not a heading\n"
        "```sh\n"
        "# a shell comment\n"
        "```\n"
        "    ~~~\n"
        "## still a heading: the fence above is code, four spaces in\n";
    std::set<std::string> expected = {"title", "notes", "notes-1", "still-a-heading-the-fence-above-is-code-four-spaces-in"};
    EXPECT_EQ(page_anchors(page), expected);
}

TEST(DocLinks, FindsTheRelativeLinksOutsideCode) {
    std::string page =
        "See [the page](docs/a.md) and ![a plot](img/p.svg \"its title\").\n"
        "Two: [x](b.md#part) [y](<with space.md>) and [web](https://example.org/a.md).\n"
        "`[not](a link)` but ``a `[tick`` [z](c%20d.md)\n"
        "```\n"
        "[in](code.md)\n"
        "```\n"
        "[label]: ref/target.md\n"
        "   [other]: mailto:someone@example.org\n"
        "[same page](#here) and [//host](//example.org/x)\n";
    std::vector<page_link> expected = {{1, "docs/a.md"},    {1, "img/p.svg"}, {2, "b.md#part"},
                                       {2, "with space.md"}, {3, "c d.md"},   {7, "ref/target.md"},
                                       {9, "#here"}};
    EXPECT_EQ(relative_links(page), expected);
}

// A small tree whose page links to good and broken targets: each broken
// one is reported by its page, line and target, and only those.
TEST(DocLinks, ReportsEachBrokenLinkByName) {
    temp_dir tree;
    fs::create_directories(tree.file("docs"));
    fs::create_directories(tree.file("src/app"));
    write_file(tree.file("src/app/main.cpp"), "");
    write_file(tree.file("docs/other.md"), "# Other\n## Part two\n## Part two\n```\n# not here\n```\n");
    write_file(tree.file("README.md"),
               "[ok](docs/other.md) [ok](docs/other.md#part-two) [ok](docs/other.md#part-two-1)\n"
               "[ok](src/app/) [ok](src/app/main.cpp#L1) [ok](#readme) [ok](https://example.org/none.md)\n"
               "# Readme\n"
               "[missing](docs/none.md)\n"
               "[bad part](docs/other.md#part-three)\n"
               "[code heading](docs/other.md#not-here)\n"
               "[up](../outside.md)\n"
               "[here](#nowhere)\n"
               "[case](Docs/other.md)\n"
               "[empty]()\n");
    write_file(tree.file("docs/page.md"), "[back](../README.md#readme) [wrong](README.md)\n");
    std::vector<std::string> expected = {
        "README.md:4: docs/none.md: no such file docs/none.md",
        "README.md:5: docs/other.md#part-three: no heading #part-three in docs/other.md",
        "README.md:6: docs/other.md#not-here: no heading #not-here in docs/other.md",
        "README.md:7: ../outside.md: leads out of the source tree",
        "README.md:8: #nowhere: no heading #nowhere in README.md",
        "README.md:9: Docs/other.md: no such file Docs/other.md",
        "README.md:10: : an empty link",
        "docs/page.md:1: README.md: no such file docs/README.md",
    };
    EXPECT_EQ(lines_of(broken_links(tree.path, {"README.md", "docs/page.md"})), lines_of(expected));
}

// The README and every page of docs/, as the source tree has them. Every
// page of docs/ is reached from the README, so none is lost to a reader.
TEST(DocLinks, EveryLinkOfTheReadmeAndTheDocsResolves) {
    fs::path root = KORDANIX_SOURCE_DIR;
    std::vector<std::string> pages = {"README.md"};
    for (const auto& entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md") pages.push_back("docs/" + entry.path().filename().string());
    std::sort(pages.begin() + 1, pages.end());
    ASSERT_GT(pages.size(), 1u) << "docs/ has no page";
    EXPECT_EQ(lines_of(broken_links(root, pages)), "");

    std::set<std::string> reached;
    for (const page_link& link : relative_links(read_file((root / "README.md").string())))
        reached.insert(link.target.substr(0, link.target.find('#')));
    for (size_t i = 1; i < pages.size(); i++)
        EXPECT_TRUE(reached.contains(pages[i])) << "README.md has no link to " << pages[i];
}

}  // namespace
