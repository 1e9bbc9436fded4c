/*
 * Tests parse_file_diff, which turns one file's unified diff text into typed lines carrying old
 * and new line numbers, hunks with start numbers, line ranges and headings, and new, deleted and
 * binary flags. It also tests count_added and count_removed on the parsed result, and
 * language_key, which takes a key from a path's last component. Each test feeds literal text and
 * checks the fields that come out.
 */
#include "repository/diff.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

// Reduces a parsed diff to its sequence of line kinds, so a whole classification can be compared
// in one assertion.
std::vector<DiffLineKind> kinds(const FileDiff& d) {
    std::vector<DiffLineKind> out;
    for (const auto& l : d.lines)
        out.push_back(l.kind);
    return out;
}

TEST(ParseFileDiff, NewFileHunkNumbersAddedLinesFromOne) {
    std::string text = "diff --git a/n.txt b/n.txt\nnew file mode 100644\nindex 0000000..1111111\n"
                       "--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,20 @@\n";
    for (int i = 1; i <= 20; ++i)
        text += "+line " + std::to_string(i) + "\n";
    FileDiff d = parse_file_diff("n.txt", "txt", text);
    ASSERT_EQ(d.hunks.size(), 1u);
    EXPECT_EQ(d.hunks[0].old_start, 1u);
    EXPECT_EQ(d.hunks[0].new_start, 1u);
    EXPECT_EQ(d.hunks[0].first_line, 5u);
    EXPECT_EQ(d.hunks[0].end_line, 26u);
    EXPECT_TRUE(d.is_new);
    EXPECT_EQ(count_added(d), 20u);
    EXPECT_EQ(count_removed(d), 0u);
    EXPECT_EQ(d.lines[6].text, "line 1");
    EXPECT_EQ(d.lines[6].new_line, 1u);
    EXPECT_EQ(d.lines[6].old_line, std::nullopt);
    EXPECT_EQ(d.lines[25].new_line, 20u);
    EXPECT_EQ(d.path, "n.txt");
    EXPECT_EQ(d.language, "txt");
}

// Malformed ranges fall back to 1: letters ("-abc"), a value too big for 32 bits, and "@@-4" with
// no space after "@@". The heading is trimmed of surrounding spaces, and the first context line
// takes old_start as its old number.
TEST(ParseFileDiff, HunkHeaderRangesAndHeading) {
    struct Case {
        std::string header;
        std::uint32_t old_start, new_start;
        std::string heading;
    } cases[] = {
        {"@@ -12,9 +12,11 @@   fn render(&mut self) {  ", 12, 12, "fn render(&mut self) {"},
        // Tokens after the closing "@@" are not ranges.
        {"@@ -5,3 +5,3 @@ x = y -1; +7", 5, 5, "x = y -1; +7"},
        {"@@ -7 +9 @@", 7, 9, ""},
        {"@@ -abc,1 +2 @@", 1, 2, ""},
        {"@@ -99999999999,1 +3 @@", 1, 3, ""},
        {"@@-4 +4 @@ tail", 1, 1, "tail"},
        {"@@", 1, 1, ""},
    };
    for (const auto& c : cases) {
        FileDiff d = parse_file_diff("f", "f", c.header + "\n context\n");
        ASSERT_EQ(d.hunks.size(), 1u) << c.header;
        EXPECT_EQ(d.hunks[0].old_start, c.old_start) << c.header;
        EXPECT_EQ(d.hunks[0].new_start, c.new_start) << c.header;
        EXPECT_EQ(d.hunks[0].heading, c.heading) << c.header;
        // The header line keeps its full text, ranges and heading included.
        EXPECT_EQ(d.lines[0].text, c.header);
        EXPECT_EQ(d.lines[1].old_line, c.old_start);
    }
}

TEST(ParseFileDiff, LinesInsideHunks) {
    // Inside a hunk, as many lines as its header counts are content by their
    // first character, even those that look like file headers.
    std::string text = "diff --git a/f b/f\n"
                       "junk outside any hunk\n"
                       "@@ -10,5 +10,4 @@ head\r\n"
                       " ctx\r\n"
                       "-old\n"
                       "--- removed line that looks like a header\n"
                       "+new\n"
                       "++ added line that looks like a header\n"
                       "\n"
                       "\\ No newline at end of file\n"
                       "-- a removed SQL comment\n"
                       "@@ -30 +30 @@\n"
                       "+x";
    // The header counts 5 old and 4 new lines (ctx, old, two lookalikes, the blank line, the SQL
    // comment), so the "--" and "++" lines are read as content, not file headers. The trailing
    // "\r" is stripped, the empty line is context, and the final "+x" needs no newline.
    FileDiff d = parse_file_diff("f", "f", text);
    using K = DiffLineKind;
    EXPECT_EQ(kinds(d), (std::vector<K>{K::Meta, K::HunkHeader, K::Context, K::Removed, K::Removed,
                                        K::Added, K::Added, K::Context, K::Meta, K::Removed,
                                        K::HunkHeader, K::Added}));
    EXPECT_EQ(d.lines[1].text, "@@ -10,5 +10,4 @@ head");
    EXPECT_EQ(d.lines[2].text, "ctx");
    EXPECT_EQ(d.lines[2].old_line, 10u);
    EXPECT_EQ(d.lines[2].new_line, 10u);
    EXPECT_EQ(d.lines[3].old_line, 11u);
    EXPECT_EQ(d.lines[4].text, "-- removed line that looks like a header");
    EXPECT_EQ(d.lines[4].old_line, 12u);
    EXPECT_EQ(d.lines[5].new_line, 11u);
    EXPECT_EQ(d.lines[6].text, "+ added line that looks like a header");
    EXPECT_EQ(d.lines[6].new_line, 12u);
    EXPECT_EQ(d.lines[7].text, "");
    EXPECT_EQ(d.lines[7].old_line, 13u);
    EXPECT_EQ(d.lines[7].new_line, 13u);
    // The marker is about the line before it and takes no line number.
    EXPECT_EQ(d.lines[8].text, "\\ No newline at end of file");
    EXPECT_EQ(d.lines[8].old_line, std::nullopt);
    EXPECT_EQ(d.lines[8].new_line, std::nullopt);
    EXPECT_EQ(d.lines[9].text, "- a removed SQL comment");
    EXPECT_EQ(d.lines[9].old_line, 14u);
    EXPECT_EQ(d.lines[11].text, "x");
    EXPECT_EQ(d.lines[11].hunk, 1u);
    ASSERT_EQ(d.hunks.size(), 2u);
    // end_line is one past the hunk's last line and equals the next hunk's first_line; 12 equals
    // the number of lines.
    EXPECT_EQ(d.hunks[0].end_line, 10u);
    EXPECT_EQ(d.hunks[1].first_line, 10u);
    EXPECT_EQ(d.hunks[1].end_line, 12u);
    EXPECT_EQ(count_removed(d), 3u);
    EXPECT_EQ(count_added(d), 3u);
}

// A binary notice makes every line Meta and creates no hunks. "deleted file mode" sets is_deleted
// even without a "diff --git" line.
TEST(ParseFileDiff, HeaderFlags) {
    FileDiff binary = parse_file_diff(
        "b.png", "png",
        "diff --git a/b.png b/b.png\nindex 1..2 100644\nBinary files a/b.png and b/b.png differ\n");
    EXPECT_TRUE(binary.is_binary);
    EXPECT_TRUE(binary.hunks.empty());
    for (const auto& l : binary.lines)
        EXPECT_EQ(l.kind, DiffLineKind::Meta);
    EXPECT_EQ(binary.lines.size(), 3u);

    FileDiff deleted =
        parse_file_diff("d", "d", "deleted file mode 100644\n@@ -1,2 +0,0 @@\n-a\n-b\n");
    EXPECT_TRUE(deleted.is_deleted);
    EXPECT_FALSE(deleted.is_new);
    EXPECT_EQ(count_removed(deleted), 2u);

    // No hunk: header lines only, nothing counted.
    FileDiff untracked = parse_file_diff(
        "u", "u", "diff --git a/u b/u\nnew file mode 100644\nindex 0000000..e69de29\n");
    EXPECT_TRUE(untracked.is_new);
    EXPECT_EQ(count_added(untracked), 0u);
    EXPECT_TRUE(parse_file_diff("e", "e", "").lines.empty());
}

// The key is the text after the last dot in the last component, with ASCII lowercased. With no
// dot, the name keeps its case ("Makefile"); a trailing dot keeps the whole name; a leading dot is
// dropped ("bashrc"); dots in directories are ignored; non-ASCII letters pass through unchanged.
TEST(LanguageKey, LastComponentExtension) {
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"src/main.RS", "rs"},          {"README.MD", "md"},
        {"build/Makefile", "Makefile"}, {"a.b/c", "c"},
        {"dir/archive.tar.GZ", "gz"},   {"trailing.", "trailing."},
        {"x/.bashrc", "bashrc"},        {"", ""},
        {"ünï/Straße.Ü", "Ü"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_key(c.path), c.key) << c.path;
}

} // namespace
} // namespace git_client
