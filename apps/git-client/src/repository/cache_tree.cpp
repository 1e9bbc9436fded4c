/*
 * Works out which paths may differ between the index and HEAD by reading the index file's TREE
 * cache extension directly, since that cache records which folders of the index still match a
 * known tree. staged_candidates maps the file that libgit2 loaded, and read_cache checks that
 * file's header and checksum, steps over the entries and hands the TREE data to read_node, which
 * builds a map from folder to cached tree id. collect_head then walks HEAD's tree and skips every
 * folder whose cached id equals HEAD's, so those folders are known to be unchanged. Index entries
 * outside those folders are added to HEAD's remaining files, and the list is sorted and
 * deduplicated. A result of nullopt means the cache could not be used.
 */
#include "repository/detail/cache_tree.h"

#include "repository/detail/git_handles.h"
#include "repository/mapped_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace git_client {

namespace {

constexpr size_t kIdSize = 20; // SHA-1: the only ids libgit2 1.5 writes

// Reads a big-endian 32-bit number; for example, the bytes 00 00 01 02 give 258.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Folder ("" for the top, else "a/b/") -> its cached tree id; folders whose
// cache entry is invalidated are left out.
using Cached = std::unordered_map<std::string, git_oid>;

// One node of the TREE extension and, in order, its subtrees.
bool read_node(std::string_view& data, const std::string& prefix, bool top, Cached& out) {
    // A node starts with its NUL-terminated name, which is empty for the top node.
    const size_t nul = data.find('\0');
    if (nul == std::string_view::npos)
        return false;
    // For example, prefix "a/" and name "b" give "a/b/"; the top node always maps to "" whatever
    // its name holds.
    const std::string path = top ? "" : prefix + std::string(data.substr(0, nul)) + "/";
    data.remove_prefix(nul + 1);
    // An entry count of -1 marks an invalidated node, which carries no id.
    long entries = 0, subtrees = 0;
    // Parses a decimal number that must be followed by `end`, and consumes both; it fails when the
    // digits run to the end of the data.
    auto number = [&](long& value, char end) {
        auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), value);
        if (ec != std::errc() || ptr == data.data() + data.size() || *ptr != end)
            return false;
        data.remove_prefix(static_cast<size_t>(ptr - data.data()) + 1);
        return true;
    };
    // The node header reads "<entries> <subtrees>\n".
    if (!number(entries, ' ') || !number(subtrees, '\n') || subtrees < 0)
        return false;
    // Only a valid node has 20 id bytes here, so only that node goes into the map; the subtrees of
    // an invalidated node are still read below.
    if (entries >= 0) {
        if (data.size() < kIdSize)
            return false;
        git_oid id;
        git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(data.data()));
        out.emplace(path, id);
        data.remove_prefix(kIdSize);
    }
    // Subtrees follow depth-first in the order they are listed, and each one consumes its own
    // bytes from the shared `data` view.
    for (long i = 0; i < subtrees; ++i)
        if (!read_node(data, path, false, out))
            return false;
    return true;
}

// The cached tree ids of the index file `bytes`, which must end with the
// checksum libgit2 loaded.
std::optional<Cached> read_cache(std::string_view bytes, const git_oid& loaded) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Needs the 12-byte header ("DIRC", version, entry count) and the trailing checksum.
    if (bytes.size() < 12 + kIdSize || std::memcmp(p, "DIRC", 4) != 0)
        return std::nullopt;
    const size_t end = bytes.size() - kIdSize;
    // A matching checksum shows that the file on disk is the one the in-memory index came from;
    // after a concurrent rewrite, the cache is not used.
    if (std::memcmp(p + end, loaded.id, kIdSize) != 0)
        return std::nullopt;
    const std::uint32_t version = be32(p + 4);
    // In version 4, entry paths are prefix-compressed, so the entry walk below could not step over
    // them.
    if (version != 2 && version != 3)
        return std::nullopt;
    size_t pos = 12;
    // Each entry has 62 fixed bytes ending in 16-bit flags, then 2 extended-flag bytes in version
    // 3 when bit 0x4000 is set, then the name, NUL-padded to a multiple of 8.
    for (std::uint32_t i = 0, count = be32(p + 8); i < count; ++i) {
        if (pos + 62 > end)
            return std::nullopt;
        // The low 12 bits of the flags give the name length, and 0xFFF means the name is at least
        // that long, so its NUL must be found instead.
        const unsigned flags = (unsigned(p[pos + 60]) << 8) | p[pos + 61];
        const size_t name = pos + ((flags & 0x4000) && version >= 3 ? 64 : 62);
        size_t length = flags & 0xFFF;
        if (length == 0xFFF) {
            // The min keeps the length at zero instead of wrapping when `name` lies past `end`.
            const void* nul = std::memchr(p + name, 0, end - std::min(name, end));
            if (!nul)
                return std::nullopt;
            length = static_cast<const unsigned char*>(nul) - (p + name);
        }
        // Padding always adds at least one NUL; for example, 62 fixed bytes and a 5-byte name step
        // (62 + 5 + 8) & ~7 = 72 bytes.
        pos += (name - pos + length + 8) & ~size_t(7);
    }
    Cached cached;
    bool found = false;
    // After the entries come extensions, each a 4-byte signature, a 4-byte size and that many
    // bytes, up to the checksum.
    while (pos + 8 <= end) {
        std::string_view signature = bytes.substr(pos, 4);
        const size_t size = be32(p + pos + 4);
        if (pos + 8 + size > end)
            return std::nullopt;
        // A split or sparse index lists only part of its entries here.
        if (signature == "link" || signature == "sdir")
            return std::nullopt;
        if (signature == "TREE") {
            std::string_view data = bytes.substr(pos + 8, size);
            if (!read_node(data, "", true, cached))
                return std::nullopt;
            found = true;
        }
        pos += 8 + size;
    }
    // Without a TREE extension, no folder is known to be unchanged.
    if (!found)
        return std::nullopt;
    return cached;
}

// Collects HEAD's files below `folder`, skipping the folders whose cached
// id is HEAD's; notes those as unchanged.
bool collect_head(git_repository* repo, const git_tree* tree, const std::string& folder,
                  const Cached& cached, std::vector<std::string>& out,
                  std::unordered_set<std::string>& unchanged) {
    for (size_t i = 0, n = git_tree_entrycount(tree); i < n; ++i) {
        const git_tree_entry* entry = git_tree_entry_byindex(tree, i);
        const std::string path = folder + git_tree_entry_name(entry);
        // Anything that is not a tree, including a submodule, is listed as a file.
        if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
            out.push_back(path);
            continue;
        }
        const std::string below = path + "/";
        auto it = cached.find(below);
        // A folder cached with HEAD's own tree id holds exactly HEAD's files in the index, so none
        // of them can be staged.
        if (it != cached.end() && git_oid_equal(&it->second, git_tree_entry_id(entry))) {
            unchanged.insert(below);
            continue;
        }
        git_tree* raw = nullptr;
        // One failed lookup makes the whole result nullopt, because a partial list would miss
        // candidates.
        if (git_tree_lookup(&raw, repo, git_tree_entry_id(entry)) < 0)
            return false;
        TreePtr subtree(raw);
        if (!collect_head(repo, subtree.get(), below, cached, out, unchanged))
            return false;
    }
    return true;
}

// Tests each ancestor folder; for example, "a/b/c.txt" checks "a/" and then "a/b/".
bool under_unchanged(std::string_view path, const std::unordered_set<std::string>& unchanged) {
    for (size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        if (unchanged.contains(std::string(path.substr(0, slash + 1))))
            return true;
    return false;
}

} // namespace

std::optional<std::vector<std::string>> staged_candidates(git_repository* repo, git_index* index,
                                                          git_tree* head) {
    const char* file = git_index_path(index);
    const git_oid* loaded = git_index_checksum(index);
    // An index that has no file or checksum, or a missing HEAD tree, gives nothing to compare.
    if (!file || !loaded || !head)
        return std::nullopt;
    auto mapped = MappedFile::open(file);
    // Both a failure to open the file and an empty handle give nullopt.
    if (!mapped || !*mapped)
        return std::nullopt;
    std::span<const std::byte> bytes = (*mapped)->bytes();
    std::optional<Cached> cached = read_cache(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *loaded);
    if (!cached)
        return std::nullopt;
    std::vector<std::string> out;
    auto top = cached->find("");
    // The whole index matching HEAD's root tree means nothing is staged.
    if (top != cached->end() && git_oid_equal(&top->second, git_tree_id(head)))
        return out; // nothing staged at all
    std::unordered_set<std::string> unchanged;
    // HEAD's files outside the unchanged folders may be modified or deleted in the index.
    if (!collect_head(repo, head, "", *cached, out, unchanged))
        return std::nullopt;
    // Index entries outside the unchanged folders may be new or modified.
    for (size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index, i);
        // An entry only intended to be added is no part of a cached tree.
        if (!under_unchanged(entry->path, unchanged) ||
            (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD))
            out.emplace_back(entry->path);
    }
    // Most paths arrive twice, once from HEAD and once from the index, hence sort and unique.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace git_client
