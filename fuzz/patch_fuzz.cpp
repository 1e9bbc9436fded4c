// libFuzzer harness: the unified-diff reader. The first byte picks the input:
//  - even: the rest is patch text for the line parser;
//  - odd: the rest is an old and a new file content (split where the second
//    byte says), diffed by libgit2 in an in-memory repository and read back
//    the way the program reads a staged diff.
// A parsed diff must hold together: hunks tile the lines from their headers
// to the end, every line belongs to an existing hunk, and line numbers sit
// on the sides their kind names.

#include "repository/detail/diff_extract.h"
#include "repository/detail/git_handles.h"
#include "repository/diff.h"
#include "repository/snapshot.h"

#include <git2/sys/mempack.h>
#include <git2/sys/repository.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace git_client;

void check(const FileDiff& diff) {
    const auto& lines = diff.lines;
    for (size_t h = 0; h < diff.hunks.size(); ++h) {
        const DiffHunk& hunk = diff.hunks[h];
        if (hunk.first_line >= hunk.end_line || hunk.end_line > lines.size() ||
            lines[hunk.first_line].kind != DiffLineKind::HunkHeader || hunk.old_start == 0 ||
            hunk.new_start == 0)
            std::abort();
        size_t next = h + 1 < diff.hunks.size() ? diff.hunks[h + 1].first_line : lines.size();
        if (hunk.end_line != next)
            std::abort();
    }
    for (const DiffLine& line : lines) {
        if (diff.hunks.empty() ? line.hunk != 0 : line.hunk >= diff.hunks.size())
            std::abort();
        const bool old_side = line.old_line.has_value(), new_side = line.new_line.has_value();
        switch (line.kind) {
        case DiffLineKind::Added:
            if (old_side || !new_side)
                std::abort();
            break;
        case DiffLineKind::Removed:
            if (!old_side || new_side)
                std::abort();
            break;
        case DiffLineKind::Context:
            if (!old_side || !new_side)
                std::abort();
            break;
        case DiffLineKind::HunkHeader:
        case DiffLineKind::Meta:
            if (old_side || new_side)
                std::abort();
            break;
        }
    }
}

struct Memory {
    RepositoryPtr repository;
    git_odb_backend* pack = nullptr; // owned by the object database
};

Memory& memory() {
    static Memory m = [] {
        ensure_libgit2();
        Memory made;
        git_repository* repository = nullptr;
        git_odb* odb = nullptr;
        if (git_repository_new(&repository) < 0 || git_odb_new(&odb) < 0 ||
            git_mempack_new(&made.pack) < 0 || git_odb_add_backend(odb, made.pack, 1) < 0)
            std::abort();
        git_repository_set_odb(repository, odb);
        git_odb_free(odb);
        made.repository.reset(repository);
        return made;
    }();
    return m;
}

TreePtr tree_with(git_repository* repository, std::string_view content) {
    git_oid blob, tree;
    git_treebuilder* builder = nullptr;
    if (git_blob_create_from_buffer(&blob, repository, content.data(), content.size()) < 0 ||
        git_treebuilder_new(&builder, repository, nullptr) < 0)
        std::abort();
    if (git_treebuilder_insert(nullptr, builder, "f.c", &blob, GIT_FILEMODE_BLOB) < 0)
        std::abort();
    const int written = git_treebuilder_write(&tree, builder);
    git_treebuilder_free(builder);
    git_tree* found = nullptr;
    if (written < 0 || git_tree_lookup(&found, repository, &tree) < 0)
        std::abort();
    return TreePtr(found);
}

void diff_contents(std::string_view old_content, std::string_view new_content) {
    Memory& m = memory();
    git_repository* repository = m.repository.get();
    {
        TreePtr old_tree = tree_with(repository, old_content);
        TreePtr new_tree = tree_with(repository, new_content);
        git_diff* raw = nullptr;
        if (git_diff_tree_to_tree(&raw, repository, old_tree.get(), new_tree.get(), nullptr) < 0)
            std::abort();
        DiffPtr diff(raw);
        RepositorySnapshot snapshot;
        snapshot.staged.push_back(StatusEntry{.path = "f.c"});
        DiffTable table;
        extract_diffs(repository, diff.get(), snapshot, table, true);
        for (const auto& [key, file] : table) {
            check(file);
            if (key.path != "f.c" || !key.staged)
                std::abort();
            if (snapshot.staged[0].additions != count_added(file) ||
                snapshot.staged[0].deletions != count_removed(file))
                std::abort();
        }
    }
    git_mempack_reset(m.pack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        FileDiff diff = parse_file_diff("f.c", "c", rest);
        check(diff);
        if (count_added(diff) + count_removed(diff) > diff.lines.size())
            std::abort();
        return 0;
    }
    if (rest.empty())
        return 0;
    const size_t split = rest.size() * static_cast<unsigned char>(rest[0]) / 256 + 1;
    diff_contents(rest.substr(1, split - 1), rest.substr(split));
    return 0;
}
