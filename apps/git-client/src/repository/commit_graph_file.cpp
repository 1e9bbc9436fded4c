/*
 * Validates a memory-mapped commit-graph file and records where its chunks lie. The header gives
 * the signature, version, hash kind and the counts of chunks and base files. The chunk table gives
 * each chunk's bounds, and each chunk's size is then checked against the commit count taken from
 * the fanout. read_be32 and read_be64 decode the big-endian integers the file stores.
 */
#include "repository/commit_graph_file.h"

#include <cstring>
#include <optional>

namespace git_client {

namespace {

// The header holds a 4-byte signature, then the version, hash kind, chunk count and base file
// count, one byte each.
constexpr size_t kHeaderSize = 8;
// Each table entry is a 4-byte chunk id followed by an 8-byte offset.
constexpr size_t kTableEntrySize = 12;
constexpr size_t kRecordSize = kGraphHashSize + 16;

// Packs four characters most significant first, so the result equals read_be32 of the same bytes
// in the table.
constexpr std::uint32_t chunk_id(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

struct Chunk {
    std::uint32_t id;
    std::span<const std::byte> bytes;
};

std::optional<std::span<const std::byte>> find_chunk(const std::vector<Chunk>& chunks,
                                                     std::uint32_t id) {
    for (const Chunk& c : chunks)
        if (c.id == id)
            return c.bytes;
    return std::nullopt;
}

} // namespace

// Reads four bytes at `at`, most significant first; callers keep at + 4 within the span.
std::uint32_t read_be32(std::span<const std::byte> bytes, size_t at) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = v << 8 | std::to_integer<std::uint32_t>(bytes[at + i]);
    return v;
}

std::uint64_t read_be64(std::span<const std::byte> bytes, size_t at) {
    return std::uint64_t{read_be32(bytes, at)} << 32 | read_be32(bytes, at + 4);
}

Result<GraphFile> GraphFile::parse(MappedFile file, const std::string& path) {
    auto bad = [&](const std::string& why) { return fail("commit-graph '" + path + "': " + why); };
    const std::span<const std::byte> all = file.bytes();
    // The smallest file that parses has the header, the terminating table entry and the trailing
    // checksum.
    if (all.size() < kHeaderSize + kTableEntrySize + kGraphHashSize)
        return bad("too short");
    if (std::memcmp(all.data(), "CGPH", 4) != 0)
        return bad("bad signature");
    if (std::to_integer<int>(all[4]) != 1)
        return bad("unknown version");
    if (std::to_integer<int>(all[5]) != 1)
        return bad("not a SHA-1 graph");
    const size_t chunk_count = std::to_integer<size_t>(all[6]);
    const size_t base_count = std::to_integer<size_t>(all[7]);
    const size_t body_end = all.size() - kGraphHashSize;
    // The table has one entry per chunk plus a terminator; with 3 chunks it ends at 8 + 4 * 12 =
    // 56.
    const size_t table_end = kHeaderSize + (chunk_count + 1) * kTableEntrySize;
    if (table_end > body_end)
        return bad("chunk table runs past the end");

    std::vector<Chunk> chunks;
    for (size_t i = 0; i < chunk_count; ++i) {
        const size_t entry = kHeaderSize + i * kTableEntrySize;
        const std::uint32_t id = read_be32(all, entry);
        const std::uint64_t start = read_be64(all, entry + 4);
        // A chunk ends at the offset in the next entry, which for the last chunk is the
        // terminator's.
        const std::uint64_t end = read_be64(all, entry + 4 + kTableEntrySize);
        if (id == 0)
            return bad("chunk table ends early");
        // Every chunk must lie between the table and the checksum, with a length that is not
        // negative.
        if (start < table_end || start > end || end > body_end)
            return bad("chunk out of bounds");
        if (find_chunk(chunks, id))
            return bad("chunk listed twice");
        chunks.push_back({id, all.subspan(start, end - start)});
    }
    // The entry after the last chunk must carry id 0.
    if (read_be32(all, kHeaderSize + chunk_count * kTableEntrySize) != 0)
        return bad("chunk table has no end");

    GraphFile g{std::move(file)};
    auto fanout = find_chunk(chunks, chunk_id("OIDF"));
    auto ids = find_chunk(chunks, chunk_id("OIDL"));
    auto data = find_chunk(chunks, chunk_id("CDAT"));
    if (!fanout || !ids || !data)
        return bad("a required chunk is missing");
    if (fanout->size() != 256 * 4)
        return bad("fanout has the wrong size");
    // The fanout must never decrease, and its last entry is the commit count.
    std::uint32_t previous = 0;
    for (size_t i = 0; i < 256; ++i) {
        const std::uint32_t n = read_be32(*fanout, i * 4);
        if (n < previous)
            return bad("fanout decreases");
        previous = n;
    }
    // Positions above 0x70000000 are reserved for markers.
    if (previous >= 0x70000000)
        return bad("too many commits");
    g.count = previous;
    // The id list and the records must hold exactly count entries, so any index below count stays
    // inside them.
    if (ids->size() != size_t{g.count} * kGraphHashSize)
        return bad("id list does not match the fanout");
    if (data->size() != size_t{g.count} * kRecordSize)
        return bad("commit data does not match the fanout");
    g.fanout = *fanout;
    g.ids = *ids;
    g.data = *data;
    // Generation data is taken only at its exact size, and overflow offsets are read only
    // alongside it.
    if (auto gen = find_chunk(chunks, chunk_id("GDA2"))) {
        if (gen->size() != size_t{g.count} * 4)
            return bad("generation data does not match the fanout");
        g.generation = *gen;
        if (auto over = find_chunk(chunks, chunk_id("GDO2"))) {
            // A partial 8-byte entry is rejected so that whole-entry reads stay inside the chunk.
            if (over->size() % 8 != 0)
                return bad("generation overflow has a partial entry");
            g.overflow = *over;
        }
    }
    if (auto edges = find_chunk(chunks, chunk_id("EDGE"))) {
        if (edges->size() % 4 != 0)
            return bad("edge list has a partial entry");
        g.edges = *edges;
    }
    // A base list is required only when the header counts base files, and it must match that
    // count.
    if (base_count > 0) {
        auto bases = find_chunk(chunks, chunk_id("BASE"));
        if (!bases || bases->size() != base_count * kGraphHashSize)
            return bad("base list does not match the header");
        g.bases = *bases;
    }
    g.base_files = static_cast<std::uint32_t>(base_count);
    // The checksum is the last kGraphHashSize bytes, after body_end.
    std::memcpy(g.checksum.data(), all.data() + body_end, kGraphHashSize);
    return g;
}

} // namespace git_client
