/*
 * Builds git's combined diff (diff --combined, or diff --cc when dense) of a merge result against
 * two or more parent trees. changed_paths keeps the paths changed against every parent, and
 * combine_path handles each of them in turn: it loads every side, splits the result into rows and
 * diffs each parent against it in compare_with_parent, which records on the rows which parents
 * lack a line and which parents' lines were lost before it. A parent whose blob repeats an earlier
 * parent's is copied with copy_parent instead of being diffed again. make_hunks and add_context
 * then mark the rows to show, and add_header and add_hunks write git's text into a FileDiff. A
 * row's flag holds one bit per parent, with the shown and no-lost marks in the two bits above
 * them.
 */
#include "repository/detail/combined_diff.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

namespace git_client {

namespace {

constexpr std::size_t kContext = 3;
constexpr std::uint32_t kGitlinkMode = 0160000;

// One side of a path: its object and mode; mode 0 where the side has no file.
struct Side {
    git_oid id{};
    std::uint32_t mode = 0;
    bool added = false; // the parent lacked the path
};

struct CombinedPath {
    // The new path, or the old one when the result deleted the file.
    std::string path;
    Side result;
    // One side per parent tree, in the order of the parents.
    std::vector<Side> parents;
};

// A line some parents had at this place that the result lacks, with the set
// of those parents.
struct Lost {
    // The line without its newline.
    std::string text;
    // One bit per parent that had this line.
    unsigned long parents = 0;
};

// One line of the result (and one past the last, for lines lost at the end).
struct Row {
    // A view into the result text owned by combine_path, without the newline.
    std::string_view text;
    // Lines printed before this row, in order, each with the set of parents that lost it.
    std::vector<Lost> lost;
    std::vector<Lost> pending; // this parent's, before they join `lost`
    unsigned long flag = 0;    // bit n: the line is not in parent n; then mark bits
    // For each parent, that parent's line number where this row begins, lost lines counted; it
    // feeds the hunk headers.
    std::vector<unsigned long> parent_line;
};

bool cancelled(const std::atomic<bool>* cancel) {
    // A null pointer means the work cannot be cancelled.
    return cancel && cancel->load();
}

// The paths changed against every parent, in tree order.
Result<std::vector<CombinedPath>> changed_paths(git_repository* repo, const git_tree* result,
                                                std::span<const git_tree* const> parents) {
    std::vector<CombinedPath> paths;
    // The first parent's diff seeds the list, and each later parent only removes paths from it or
    // adds its side to them, so the sides stay in parent order.
    for (std::size_t n = 0; n < parents.size(); ++n) {
        git_diff_options options = GIT_DIFF_OPTIONS_INIT;
        git_diff* raw = nullptr;
        if (int rc = git_diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(parents[n]),
                                           const_cast<git_tree*>(result), &options);
            rc < 0)
            return std::unexpected(git_failure(rc, "combined diff"));
        DiffPtr diff(raw);
        // Indexes this parent's deltas by path so that the paths already gathered can be looked
        // up.
        std::map<std::string, const git_diff_delta*> changed;
        for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
            const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
            changed[std::string(view_of(d->new_file.path ? d->new_file.path : d->old_file.path))] =
                d;
        }
        auto side_of = [](const git_diff_delta* d) {
            Side side;
            // The old side of a parent-to-result delta is the parent's; an added path leaves it
            // with mode 0.
            if (d->status != GIT_DELTA_ADDED) {
                side.id = d->old_file.id;
                side.mode = d->old_file.mode;
            }
            side.added = d->status == GIT_DELTA_ADDED;
            return side;
        };
        if (n == 0) {
            for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
                const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
                CombinedPath p;
                p.path = view_of(d->new_file.path ? d->new_file.path : d->old_file.path);
                if (d->status != GIT_DELTA_DELETED) {
                    p.result.id = d->new_file.id;
                    p.result.mode = d->new_file.mode;
                }
                p.parents.push_back(side_of(d));
                paths.push_back(std::move(p));
            }
            continue;
        }
        // A path missing from this parent's diff is identical in that parent and the result, so it
        // does not count as changed against every parent and is dropped.
        std::erase_if(paths, [&](CombinedPath& p) {
            auto found = changed.find(p.path);
            if (found == changed.end())
                return true;
            p.parents.push_back(side_of(found->second));
            return false;
        });
    }
    return paths;
}

// What git diffs for one side: a blob's bytes, a submodule's commit line.
Result<std::string> content_of(git_repository* repo, const Side& side) {
    // A missing side diffs as empty text, as does a deleted result.
    if (side.mode == 0 || git_oid_is_zero(&side.id))
        return std::string();
    if (side.mode == kGitlinkMode)
        return "Subproject commit " + hex_id(side.id) + "\n";
    git_blob* raw = nullptr;
    if (int rc = git_blob_lookup(&raw, repo, &side.id); rc < 0)
        return std::unexpected(git_failure(rc, "read " + hex_id(side.id)));
    BlobPtr blob(raw);
    const auto* bytes = static_cast<const char*>(git_blob_rawcontent(blob.get()));
    return std::string(bytes, static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

// As git decides: a NUL among the first 8000 bytes.
bool looks_binary(std::string_view bytes) {
    return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

// Merges this parent's lost lines into those already there, so that a line
// several parents lost at the same place shows once (their longest common
// subsequence, ties going to the new side as git breaks them).
std::vector<Lost> coalesce(std::vector<Lost> base, std::vector<Lost> added, unsigned long bit) {
    if (base.empty())
        return added;
    const std::size_t m = base.size(), k = added.size();
    enum Step : unsigned char { Match, FromBase, FromNew };
    // Classic LCS tables of (m+1)×(k+1): `length` holds the LCS length of the prefixes, and `step`
    // the move that reached it.
    std::vector<std::size_t> length((m + 1) * (k + 1), 0);
    std::vector<Step> step((m + 1) * (k + 1), FromBase);
    auto at = [&](std::size_t i, std::size_t j) { return i * (k + 1) + j; };
    // The first row leads leftward and the first column, by default, leads upward, so backtracking
    // drains whichever list is left.
    for (std::size_t j = 1; j <= k; ++j)
        step[at(0, j)] = FromNew;
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t j = 1; j <= k; ++j) {
            if (base[i - 1].text == added[j - 1].text) {
                length[at(i, j)] = length[at(i - 1, j - 1)] + 1;
                step[at(i, j)] = Match;
            } else if (length[at(i, j - 1)] >= length[at(i - 1, j)]) {
                length[at(i, j)] = length[at(i, j - 1)];
                step[at(i, j)] = FromNew;
            } else {
                length[at(i, j)] = length[at(i - 1, j)];
                step[at(i, j)] = FromBase;
            }
        }
    }
    std::vector<Lost> merged;
    merged.reserve(m + k);
    std::size_t i = m, j = k;
    // Backtracks from the end, so `merged` is built in reverse. For example, base [a, b] from
    // parent 0 and added [b, c] from parent 1 give a{0}, b{0,1}, c{1}.
    while (i > 0 || j > 0) {
        switch (step[at(i, j)]) {
        case Match:
            base[i - 1].parents |= bit;
            merged.push_back(std::move(base[--i]));
            --j;
            break;
        case FromNew:
            merged.push_back(std::move(added[--j]));
            break;
        case FromBase:
            merged.push_back(std::move(base[--i]));
            break;
        }
    }
    std::reverse(merged.begin(), merged.end());
    return merged;
}

// Diffs parent `n` against the result with no context and records on the
// rows which result lines it lacks and which of its lines the result lacks,
// then the parent's line number at each row.
Status compare_with_parent(std::vector<Row>& rows, std::size_t count, std::string_view parent,
                           std::string_view result, std::size_t n) {
    const unsigned long bit = 1UL << n;
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    // With no context, each hunk holds only the changed lines, so every addition maps to one
    // result row.
    options.context_lines = 0;
    options.interhunk_lines = 0;
    // Forced text, because binary sides never reach this point.
    options.flags = GIT_DIFF_FORCE_TEXT | GIT_DIFF_INDENT_HEURISTIC;
    git_patch* raw = nullptr;
    if (int rc = git_patch_from_buffers(&raw, parent.data(), parent.size(), nullptr,
                                        result.data(), result.size(), nullptr, &options);
        rc < 0)
        return std::unexpected(git_failure(rc, "combined diff"));
    PatchPtr patch(raw);
    for (std::size_t h = 0; h < git_patch_num_hunks(patch.get()); ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lines = 0;
        if (int rc = git_patch_get_hunk(&hunk, &lines, patch.get(), h); rc < 0)
            return std::unexpected(git_failure(rc, "combined diff"));
        // Lines removed with nothing added hang before the line after them;
        // otherwise before the first line the hunk adds.
        const std::size_t start = static_cast<std::size_t>(hunk->new_start);
        Row& bucket = rows[hunk->new_lines == 0 ? start : start - 1];
        std::size_t line_no = start;
        for (std::size_t l = 0; l < lines; ++l) {
            const git_diff_line* line = nullptr;
            if (int rc = git_patch_get_line_in_hunk(&line, patch.get(), h, l); rc < 0)
                return std::unexpected(git_failure(rc, "combined diff"));
            std::string_view text(line->content, line->content_len);
            if (line->origin == GIT_DIFF_LINE_DELETION) {
                if (!text.empty() && text.back() == '\n')
                    text.remove_suffix(1);
                bucket.pending.push_back({std::string(text), bit});
            } else if (line->origin == GIT_DIFF_LINE_ADDITION) {
                // line_no is 1-based, so this marks result line line_no as absent from this
                // parent.
                rows[line_no - 1].flag |= bit;
                ++line_no;
            }
        }
    }
    // Second pass: the loop walks the rows, including the past-the-end row `count`, and counts
    // this parent's lines. Its lost lines come before a row, and an unflagged row is a line the
    // parent shares. For example, parent "a b c" against result "a c" gives parent_line 1, 2, 4
    // for rows a, c and the end row.
    unsigned long parent_line = 1;
    for (std::size_t r = 0; r <= count; ++r) {
        rows[r].parent_line[n] = parent_line;
        if (!rows[r].pending.empty()) {
            // The pending lines merge into `lost` only now, after every hunk is read, so that each
            // row coalesces once per parent.
            rows[r].lost = coalesce(std::move(rows[r].lost), std::move(rows[r].pending), bit);
            rows[r].pending.clear();
        }
        for (const Lost& lost : rows[r].lost)
            parent_line += (lost.parents & bit) != 0;
        if (r < count && !(rows[r].flag & bit))
            ++parent_line;
    }
    // rows[count + 1] holds the totals, so a hunk reaching the end can subtract against it.
    rows[count + 1].parent_line[n] = parent_line;
    return {};
}

// Parent `from`'s blob equals parent `to`'s, already compared: the same marks.
void copy_parent(std::vector<Row>& rows, std::size_t from, std::size_t to) {
    // Requires that `from` was already compared; its pending lists are empty by then, so only
    // numbers and bits need copying.
    const unsigned long from_bit = 1UL << from, to_bit = 1UL << to;
    for (Row& row : rows) {
        row.parent_line[to] = row.parent_line[from];
        for (Lost& lost : row.lost)
            if (lost.parents & from_bit)
                lost.parents |= to_bit;
        if (row.flag & from_bit)
            row.flag |= to_bit;
    }
}

struct Marks {
    // With n parents, the fields are set to (1<<n)-1, 1<<n and 2<<n, so the marks never collide
    // with parent bits.
    unsigned long all = 0;       // one bit per parent
    unsigned long shown = 0;     // the row is part of a hunk
    unsigned long no_lost = 0;   // the row is leading context: its lost lines stay out
};

std::size_t next_row(const std::vector<Row>& rows, unsigned long mark, std::size_t i,
                     std::size_t count, bool unmarked) {
    // With `unmarked` false, finds the next row that carries `mark`; with it true, finds the next
    // row without it. Either way, count+1 means none.
    while (i <= count && ((rows[i].flag & mark) != 0) == unmarked)
        ++i;
    return i;
}

// A hunk whose last row only hangs lost lines ends a row earlier for its
// trailing context: that row is shown anyway.
std::size_t trim_tail(const std::vector<Row>& rows, unsigned long all, std::size_t begin,
                      std::size_t i) {
    // The `begin + 1 <= i` test keeps at least one row in the hunk.
    if (begin + 1 <= i && !(rows[i - 1].flag & all))
        --i;
    return i;
}

// Paints context around the marked rows and joins hunks with short gaps.
bool add_context(std::vector<Row>& rows, std::size_t count, const Marks& m) {
    std::size_t i = next_row(rows, m.shown, 0, count, false);
    // No shown row means no hunk.
    if (i > count)
        return false;
    while (i <= count) {
        // Leading context: its lost lines stay out, unless the row is shown
        // already (the end of the hunk before).
        for (std::size_t j = i > kContext ? i - kContext : 0; j < i; ++j) {
            if (!(rows[j].flag & m.shown))
                rows[j].flag |= m.no_lost;
            rows[j].flag |= m.shown;
        }
        for (;;) {
            std::size_t j = next_row(rows, m.shown, i, count, true);
            if (j > count)
                return true;
            // k is where the next shown run starts, measured from the untrimmed end j.
            std::size_t k = next_row(rows, m.shown, j, count, false);
            j = trim_tail(rows, m.all, i, j);
            // A gap shorter than kContext rows is filled in, so the two runs form one hunk.
            if (k < j + kContext) {
                while (j < k)
                    rows[j++].flag |= m.shown;
                i = k;
                continue;
            }
            i = k;
            // Otherwise up to kContext rows of trailing context follow, never past the end row.
            // The outer loop then adds leading context before row k.
            k = std::min(j + kContext, count + 1);
            while (j < k)
                rows[j++].flag |= m.shown;
            break;
        }
    }
    return true;
}

// Marks the rows to show; false when no hunk is left.
bool make_hunks(std::vector<Row>& rows, std::size_t count, const Marks& m, bool dense) {
    for (std::size_t i = 0; i <= count; ++i) {
        // A row is shown when some parent lacks it or lost lines hang on it; stale shown bits from
        // earlier use are cleared.
        if ((rows[i].flag & m.all) || !rows[i].lost.empty())
            rows[i].flag |= m.shown;
        else
            rows[i].flag &= ~m.shown;
    }
    if (dense) {
        // A hunk where the result is one of two versions, taken whole from
        // some parents, is left out.
        std::size_t i = 0;
        while (i <= count) {
            while (i <= count && !(rows[i].flag & m.shown))
                ++i;
            if (i > count)
                break;
            const std::size_t begin = i;
            // Finds the hunk's end with the same joining rule as add_context, where a shown row
            // within kContext of the trimmed end extends the hunk.
            std::size_t j = i + 1;
            for (; j <= count; ++j) {
                if (rows[j].flag & m.shown)
                    continue;
                std::size_t ahead = trim_tail(rows, m.all, begin, j);
                ahead = std::min(ahead + kContext, count + 1);
                bool goes_on = false;
                while (j <= --ahead) {
                    if (rows[ahead].flag & m.shown) {
                        goes_on = true;
                        break;
                    }
                }
                if (!goes_on)
                    break;
                j = ahead;
            }
            const std::size_t end = j;
            // Gathers the parent set of every changed and lost line. A single set that is not all
            // parents means the result took that hunk whole from the other parents; for example,
            // with two parents, every set being {0} means parent 1's version was kept.
            unsigned long same = 0;
            bool several = false;
            for (std::size_t r = begin; r < end && !several; ++r) {
                if (const unsigned long differs = rows[r].flag & m.all) {
                    if (!same)
                        same = differs;
                    else if (same != differs)
                        several = true;
                }
                for (const Lost& lost : rows[r].lost) {
                    if (several)
                        break;
                    if (!same)
                        same = lost.parents;
                    else if (same != lost.parents)
                        several = true;
                }
            }
            if (!several && same != m.all)
                for (std::size_t r = begin; r < end; ++r)
                    rows[r].flag &= ~m.shown;
            i = end;
        }
    }
    return add_context(rows, count, m);
}

// The hunk heading git takes from the last line before a hunk that starts
// with a letter, "_" or "$": its first forty characters up to the last
// non-blank one (that one left out, as git prints it).
std::string hunk_comment(std::string_view line) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < 40 && i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\n' || c == 0)
            break;
        if (!std::isspace(c))
            end = i;
    }
    // The leading space separates the text from the closing @ signs, and add_hunks drops it for
    // DiffHunk::heading.
    return end ? " " + std::string(line.substr(0, end)) : std::string();
}

bool starts_heading(std::string_view line) {
    if (line.empty())
        return false;
    const unsigned char c = static_cast<unsigned char>(line[0]);
    return std::isalpha(c) || c == '_' || c == '$';
}

std::string mode_text(std::uint32_t mode) {
    char text[16];
    // Six octal digits, for example 100644 or 160000.
    std::snprintf(text, sizeof text, "%06o", mode);
    return text;
}

// An id abbreviated as git shows it in an index line: seven digits, more
// when that many are ambiguous.
Result<std::string> abbreviated_id(git_repository* repo, const git_oid& id) {
    // A side that has no file shows as seven zeros.
    if (git_oid_is_zero(&id))
        return std::string(7, '0');
    git_object* raw = nullptr;
    if (int rc = git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY); rc < 0)
        return hex_id(id).substr(0, 7); // a submodule's commit is not here
    ObjectPtr object(raw);
    git_buf buf = GIT_BUF_INIT;
    if (int rc = git_object_short_id(&buf, object.get()); rc < 0)
        return std::unexpected(git_failure(rc, "combined diff"));
    std::string text(buf.ptr, buf.size);
    git_buf_dispose(&buf);
    return text;
}

void add_line(FileDiff& diff, std::string text, DiffLineKind kind, std::size_t hunk,
              std::optional<std::uint32_t> new_line = std::nullopt) {
    diff.lines.push_back({std::move(text), std::nullopt, new_line, hunk, kind});
}

// The header lines git writes before a combined file's hunks.
Status add_header(git_repository* repo, FileDiff& diff, const CombinedPath& p, bool dense,
                  bool mode_differs, bool file_lines) {
    add_line(diff, (dense ? "diff --cc " : "diff --combined ") + p.path, DiffLineKind::Meta, 0);
    std::string index = "index ";
    for (std::size_t n = 0; n < p.parents.size(); ++n)
        index += (n ? "," : "") + GC_TRY(abbreviated_id(repo, p.parents[n].id));
    index += ".." + GC_TRY(abbreviated_id(repo, p.result.id));
    add_line(diff, index, DiffLineKind::Meta, 0);
    // Deleted means the result has no file; added means every parent lacked it.
    const bool deleted = p.result.mode == 0;
    bool added = !deleted && std::all_of(p.parents.begin(), p.parents.end(),
                                         [](const Side& s) { return s.added; });
    // Mode lines appear only when some parent's mode differs from the result's; for example, "mode
    // 100644,100755..100644".
    if (mode_differs) {
        if (added) {
            add_line(diff, "new file mode " + mode_text(p.result.mode), DiffLineKind::Meta, 0);
        } else {
            std::string modes = deleted ? "deleted file mode " : "mode ";
            for (std::size_t n = 0; n < p.parents.size(); ++n)
                modes += (n ? "," : "") + mode_text(p.parents[n].mode);
            if (!deleted)
                modes += ".." + mode_text(p.result.mode);
            add_line(diff, modes, DiffLineKind::Meta, 0);
        }
    } else {
        added = false;
    }
    // Binary files get no ---/+++ lines, as git prints them.
    if (!file_lines)
        return {};
    add_line(diff, added ? "--- /dev/null" : "--- a/" + p.path, DiffLineKind::Meta, 0);
    add_line(diff, deleted ? "+++ /dev/null" : "+++ b/" + p.path, DiffLineKind::Meta, 0);
    return {};
}

// The hunks of the marked rows, each line with a column per parent.
void add_hunks(FileDiff& diff, std::vector<Row>& rows, std::size_t count, std::size_t parents,
               const Marks& m, std::uint32_t& additions, std::uint32_t& deletions) {
    std::size_t row = 0;
    for (;;) {
        std::string_view heading_line;
        // heading_line is reset for each hunk, so only result lines after the previous hunk can
        // supply its heading.
        while (row <= count && !(rows[row].flag & m.shown)) {
            if (row < count && starts_heading(rows[row].text))
                heading_line = rows[row].text;
            ++row;
        }
        if (row > count)
            break;
        std::size_t end = row + 1;
        while (end <= count && (rows[end].flag & m.shown))
            ++end;
        std::size_t result_lines = end - row;
        // When the hunk runs into the end row, that row is not a result line.
        if (end > count)
            --result_lines; // the row past the last line only hangs lost lines
        // One more @ than there are parents; for example, two parents give "@@@ -1,3 -1,4 +1,5
        // @@@".
        std::string header(parents + 1, '@');
        for (std::size_t n = 0; n < parents; ++n)
            header += " -" + std::to_string(rows[row].parent_line[n]) + "," +
                      std::to_string(rows[end].parent_line[n] - rows[row].parent_line[n]);
        header += " +" + std::to_string(row + 1) + "," + std::to_string(result_lines) + " " +
                  std::string(parents + 1, '@');
        const std::string comment = hunk_comment(heading_line);
        const std::size_t hunk = diff.hunks.size();
        DiffHunk h;
        h.heading = comment.empty() ? std::string() : comment.substr(1);
        h.first_line = diff.lines.size();
        // Only the first parent's start fits DiffHunk's single old_start.
        h.old_start = static_cast<std::uint32_t>(rows[row].parent_line[0]);
        h.new_start = static_cast<std::uint32_t>(row + 1);
        add_line(diff, header + comment, DiffLineKind::HunkHeader, hunk);
        while (row < end) {
            Row& r = rows[row++];
            // Lost lines print before their row, except on leading context.
            if (!(r.flag & m.no_lost)) {
                for (const Lost& lost : r.lost) {
                    std::string marks(parents, ' ');
                    for (std::size_t n = 0; n < parents; ++n)
                        if (lost.parents & (1UL << n))
                            marks[n] = '-';
                    add_line(diff, marks + lost.text, DiffLineKind::Removed, hunk);
                    ++deletions;
                }
            }
            // The end row only carries lost lines and has no text of its own.
            if (row > count)
                break;
            std::string marks(parents, ' ');
            for (std::size_t n = 0; n < parents; ++n)
                if (r.flag & (1UL << n))
                    marks[n] = '+';
            // A row is an addition when any parent lacks it, and a '+' goes in each such parent's
            // column; `row` was already advanced, so it is the 1-based line number.
            const bool added = (r.flag & m.all) != 0;
            additions += added;
            add_line(diff, marks + std::string(r.text),
                     added ? DiffLineKind::Added : DiffLineKind::Context, hunk,
                     static_cast<std::uint32_t>(row));
        }
        h.end_line = diff.lines.size();
        diff.hunks.push_back(std::move(h));
    }
}

Result<std::optional<CombinedFile>> combine_path(git_repository* repo, const CombinedPath& p,
                                                 bool dense) {
    const std::size_t parents = p.parents.size();
    CombinedFile out;
    out.entry.path = p.path;
    out.entry.kind = p.result.mode == 0 ? ChangeKind::Deleted
                     : std::all_of(p.parents.begin(), p.parents.end(),
                                   [](const Side& s) { return s.added; })
                         ? ChangeKind::Added
                         : ChangeKind::Modified;
    FileDiff& diff = out.diff;
    diff.path = p.path;
    diff.language = language_key(p.path);
    diff.combined_parents = static_cast<std::uint8_t>(parents);
    diff.is_new = out.entry.kind == ChangeKind::Added;
    diff.is_deleted = out.entry.kind == ChangeKind::Deleted;
    // A mode change alone keeps a path in the output even when it has no hunks.
    const bool mode_differs = std::any_of(p.parents.begin(), p.parents.end(),
                                          [&](const Side& s) { return s.mode != p.result.mode; });

    const std::string result = GC_TRY(content_of(repo, p.result));
    std::vector<std::string> parent_texts;
    // One binary side makes the whole path binary.
    bool binary = looks_binary(result);
    for (const Side& side : p.parents) {
        parent_texts.push_back(GC_TRY(content_of(repo, side)));
        binary = binary || looks_binary(parent_texts.back());
    }
    if (binary) {
        GC_TRY(add_header(repo, diff, p, dense, mode_differs, false));
        add_line(diff, "Binary files differ", DiffLineKind::Meta, 0);
        diff.is_binary = true;
        return out;
    }

    // For example, "a\nb" and "a\nb\n" both count 2 lines.
    std::size_t count = static_cast<std::size_t>(std::count(result.begin(), result.end(), '\n'));
    if (!result.empty() && result.back() != '\n')
        ++count; // an incomplete last line
    // One row per line, one past the last for lines lost at the end, and a sentinel row for the
    // final parent line numbers.
    std::vector<Row> rows(count + 2);
    for (Row& row : rows)
        row.parent_line.assign(parents, 0);
    for (std::size_t at = 0, r = 0; at < result.size() && r < count; ++r) {
        std::size_t end = result.find('\n', at);
        if (end == std::string::npos)
            end = result.size();
        rows[r].text = std::string_view(result).substr(at, end - at);
        at = end + 1;
    }
    // A deleted result has no rows to compare, so only the header is written.
    if (p.result.mode != 0) {
        for (std::size_t n = 0; n < parents; ++n) {
            std::size_t same = n;
            // An earlier parent with the same id and mode would give the same marks, so they are
            // copied instead.
            for (std::size_t earlier = 0; earlier < n && same == n; ++earlier)
                if (git_oid_equal(&p.parents[earlier].id, &p.parents[n].id) &&
                    p.parents[earlier].mode == p.parents[n].mode)
                    same = earlier;
            if (same != n)
                copy_parent(rows, same, n);
            else
                GC_TRY(compare_with_parent(rows, count, parent_texts[n], result, n));
        }
    }
    const Marks marks{(1UL << parents) - 1, 1UL << parents, 2UL << parents};
    const bool hunks = make_hunks(rows, count, marks, dense);
    // A path with no hunk left and no mode change is left out.
    if (!hunks && !mode_differs)
        return std::optional<CombinedFile>();
    GC_TRY(add_header(repo, diff, p, dense, mode_differs, true));
    if (p.result.mode != 0)
        add_hunks(diff, rows, count, parents, marks, out.entry.additions, out.entry.deletions);
    return std::optional<CombinedFile>(std::move(out));
}

} // namespace

Result<std::vector<CombinedFile>> combined_diff(git_repository* repo, const git_tree* result,
                                                std::span<const git_tree* const> parents,
                                                bool dense, const std::atomic<bool>* cancel) {
    // Parents take bits 0 to n-1 and the two marks take bits n and n+1, so n+2 bits must fit in an
    // unsigned long.
    if (parents.size() < 2 || parents.size() >= sizeof(unsigned long) * 8 - 2)
        return fail("a combined diff needs between 2 and 61 parents");
    std::vector<CombinedFile> files;
    for (const CombinedPath& p : GC_TRY(changed_paths(repo, result, parents))) {
        // Cancellation is checked between paths, never within one.
        if (cancelled(cancel))
            return fail("cancelled");
        if (auto file = GC_TRY(combine_path(repo, p, dense)))
            files.push_back(std::move(*file));
    }
    return files;
}

} // namespace git_client
