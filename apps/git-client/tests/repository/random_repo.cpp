/*
 * Builds a seeded random git repository for tests, and gives helpers to save and restore a file
 * and to split a one-file diff into hunks. The constructor writes eleven files and commits them.
 * It then stages edits, a mode change, a deletion, a rename and a new file. Last, it changes the
 * working tree again over some of the same files. Every random choice draws from rng_ in a fixed
 * order, so one seed repeats the same choices, and adding or reordering a draw shifts everything
 * after it. names_ keeps each generated name distinct.
 */
#include "random_repo.h"

#include <gtest/gtest.h>

namespace git_client::test {

namespace {

// Words mixed into random lines: code-like tokens, plus non-ASCII text so diffs meet multibyte
// characters.
const char* const kWords[] = {"alpha",   "beta",    "gamma", "delta", "return",
                              "if (x)",  "{",       "}",     "int",   "value",
                              "// note", "call();", "end",   "über",  "naïve"};
// Directory prefixes for new names, each ending in a slash so it can be joined straight onto a
// stem; the empty one means the top level.
const char* const kDirs[] = {"", "src/", "src/deep/", "docs/", "with space/", "ünï/"};

// Adds execute for owner, group and others and leaves the other permission bits as they are.
void make_executable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

} // namespace

// Returns one line without its end. It is blank one time in ten and a lone "}" one time in ten;
// otherwise it is a number from 0 to 999999 followed by one to four words, e.g. "4021 beta }".
std::string RandomRepo::random_line() {
    std::uniform_int_distribution<int> words(1, 4);
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> number(0, 999999);
    // Mostly distinct lines, with some repeated blank and brace lines.
    std::uniform_int_distribution<int> shape(0, 9);
    int s = shape(rng_);
    if (s == 0)
        return "";
    if (s == 1)
        return "}";
    std::string line = std::to_string(number(rng_));
    for (int i = words(rng_); i > 0; --i)
        line += std::string(" ") + kWords[pick(rng_)];
    return line;
}

// Each line ends in LF; zero lines gives an empty string.
std::string RandomRepo::random_text(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += random_line() + "\n";
    return text;
}

// Applies one to four random insert, delete or replace operations and returns the result in the
// input's line-end style.
std::string RandomRepo::edit(const std::string& text) {
    // Split keeping line ends; a CRLF file keeps CRLF in new lines.
    const bool crlf = text.find("\r\n") != std::string::npos;
    // A single CRLF anywhere makes every new line CRLF.
    const std::string eol = crlf ? "\r\n" : "\n";
    std::vector<std::string> lines;
    size_t pos = 0;
    // Each piece keeps its own terminator; a last piece without LF stays as it is, and empty text
    // gives no pieces.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    std::uniform_int_distribution<int> places(1, 4);
    for (int p = places(rng_); p > 0; --p) {
        // The range is rebuilt each round because earlier operations change the count; i == size
        // means after the last line.
        std::uniform_int_distribution<size_t> at(0, lines.size());
        size_t i = at(rng_);
        std::uniform_int_distribution<int> op(0, 2);
        switch (op(rng_)) {
        case 0: // insert
            for (int n = std::uniform_int_distribution<int>(1, 3)(rng_); n > 0; --n)
                lines.insert(lines.begin() + static_cast<long>(i), random_line() + eol);
            break;
        case 1: // delete
            // Stops when i reaches the end, so near the end fewer lines go, and at i == size none
            // do.
            for (int n = std::uniform_int_distribution<int>(1, 3)(rng_); n > 0 && i < lines.size();
                 --n)
                lines.erase(lines.begin() + static_cast<long>(i));
            break;
        default: // replace
            // At i == size there is no line to replace and nothing happens.
            if (i < lines.size())
                lines[i] = random_line() + eol;
            break;
        }
    }
    std::string out;
    for (auto& l : lines) {
        // A line that lost its end in the middle of the file gets one back.
        if (&l != &lines.back() && (l.empty() || l.back() != '\n'))
            l += eol;
        out += l;
    }
    // Sometimes toggle the final newline.
    if (!out.empty() && std::uniform_int_distribution<int>(0, 5)(rng_) == 0) {
        if (out.back() == '\n') {
            out.pop_back();
            // Dropping the final LF also drops a CR before it, so a CRLF file never ends in a bare
            // CR.
            if (!out.empty() && out.back() == '\r')
                out.pop_back();
        } else {
            out += eol;
        }
    }
    return out;
}

// Yields dir + stem + counter + extension, e.g. "src/a b3.md"; names_ grows on every call, so
// names stay distinct even when stem and extension repeat.
std::string RandomRepo::fresh_name(const std::string& dir) {
    static const char* const kStems[] = {"file", "notes", "main", "a b", "ß", "util"};
    static const char* const kExts[] = {".txt", ".c", ".md", "", ".py"};
    std::uniform_int_distribution<size_t> stem(0, std::size(kStems) - 1);
    std::uniform_int_distribution<size_t> ext(0, std::size(kExts) - 1);
    return dir + kStems[stem(rng_)] + std::to_string(names_++) + kExts[ext(rng_)];
}

RandomRepo::RandomRepo(unsigned seed) : rng_(seed) {
    std::uniform_int_distribution<size_t> dir(0, std::size(kDirs) - 1);
    std::uniform_int_distribution<int> lines(5, 60);
    // Committed files of several shapes.
    for (int i = 0; i < 10; ++i) {
        std::string name = fresh_name(kDirs[dir(rng_)]);
        std::string text = random_text(static_cast<size_t>(lines(rng_)));
        if (i == 1) { // CRLF file
            std::string crlf;
            for (char c : text)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        if (i == 2 && !text.empty()) // no final newline
            text.pop_back();
        repo_.write(name, text);
        tracked_.push_back(name);
    }
    // The explicit length keeps the embedded NUL bytes, which a plain C string would cut off.
    repo_.write("image.bin", std::string("\x89PNG\0\0\x01\x02 binary", 16));
    tracked_.push_back("image.bin");
    repo_.git({"add", "-A"});
    repo_.commit("initial");

    // Leaves the last entry, image.bin, out of the shuffle, so take() only reaches the ten text
    // files, in random order.
    std::shuffle(tracked_.begin(), tracked_.end() - 1, rng_);
    size_t next = 0;
    // take() hands out entries from next onward; resetting next later makes the second phase
    // revisit the same files.
    auto take = [&]() -> std::string { return tracked_[next++]; };

    // Staged changes: edits (the first one also made executable), a deletion,
    // a rename (sometimes edited), a new file, an executable bit alone.
    for (int i = 0; i < 3; ++i) {
        // Entries 0 to 2 get staged edits; entry 0 also gets its mode change staged.
        std::string f = take();
        repo_.write(f, edit(repo_.read(f)));
        if (i == 0)
            make_executable(repo_ / f);
        repo_.git({"add", "--", f});
    }
    // tracked_[6] and tracked_[7] are left alone by every other step.
    make_executable(repo_ / tracked_[6]);
    // Entry 6 has only its mode changed, so its staged change is a mode change alone.
    repo_.git({"add", "--", tracked_[6]});
    // Entry 3 is deleted from both the index and the working tree.
    repo_.git({"rm", "-q", "--", take()});
    {
        // Entry 4 is moved; its target folder is created first, and the new name goes after
        // image.bin, beyond anything take() reaches.
        std::string from = take();
        std::string to = fresh_name(kDirs[dir(rng_)]);
        if (fs::path(to).has_parent_path())
            fs::create_directories(repo_.path() / fs::path(to).parent_path());
        repo_.git({"mv", "--", from, to});
        tracked_.push_back(to);
    }
    {
        std::string f = fresh_name(kDirs[dir(rng_)]);
        repo_.write(f, random_text(static_cast<size_t>(lines(rng_))));
        repo_.git({"add", "--", f});
    }
    // Working-tree changes on top: edits (also of staged files, one of them
    // made executable too), an executable bit alone, a deletion, untracked
    // files, the binary file changed.
    next = 0;
    // Entries 0 to 4 again: 0 to 2 get a second edit over the staged one, and 3 and 4 no longer
    // exist under their names, so the exists check skips them.
    for (int i = 0; i < 5; ++i) {
        std::string f = take();
        if (fs::exists(repo_.path() / f))
            repo_.write(f, edit(repo_.read(f)));
        if (i == 1)
            make_executable(repo_ / f);
    }
    // Entry 7 gets a working-tree mode change alone.
    make_executable(repo_ / tracked_[7]);
    {
        // Entry 5, untouched until now, is deleted only in the working tree, an unstaged deletion.
        std::string f = take();
        if (fs::exists(repo_.path() / f))
            fs::remove(repo_.path() / f);
    }
    // Two untracked files: the first under "new dir/", which no other name uses; the second at the
    // top level.
    for (int i = 0; i < 2; ++i)
        repo_.write(fresh_name(i == 0 ? "new dir/" : ""),
                    random_text(static_cast<size_t>(lines(rng_))));
    // Different bytes in the same form, so the binary file shows as modified in the working tree.
    repo_.write("image.bin", std::string("\x89PNG\0\0\x03\x04 changed", 17));
}

std::optional<std::string> read_if_exists(const fs::path& file) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink counts as present; on a status
    // error the file is reported absent.
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    return read_file(file);
}

// Pairs with read_if_exists: a saved nullopt removes the file, and ec absorbs the error when it is
// already gone.
void restore_file(const fs::path& file, const std::optional<std::string>& content) {
    std::error_code ec;
    if (content)
        write_file(file, *content);
    else
        fs::remove(file, ec);
}

// Walks the patch line by line, keeping line ends. Lines go to header until a line starting with
// "@@" opens a hunk, and each later line joins the latest hunk. With no "@@" line everything is
// header; an empty patch gives an empty header and no hunks.
PatchHunks split_patch(const std::string& patch) {
    PatchHunks out;
    size_t pos = 0;
    std::string* current = &out.header;
    while (pos < patch.size()) {
        size_t nl = patch.find('\n', pos);
        size_t end = nl == std::string::npos ? patch.size() : nl + 1;
        std::string line = patch.substr(pos, end - pos);
        // rfind from position 0 only tests for a prefix.
        if (line.rfind("@@", 0) == 0) {
            out.hunks.emplace_back();
            current = &out.hunks.back();
        }
        *current += line;
        pos = end;
    }
    return out;
}

} // namespace git_client::test
