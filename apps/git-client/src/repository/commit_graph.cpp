/*
 * Opens a repository's commit-graph, either the single file or a chain of files listed base first,
 * and answers lookups across all of them as one numbered run of positions. open maps and parses
 * each file, checks that each chain file names exactly the files below it, and gives each layer
 * the position of its first commit. find searches the files from the top down within the fanout
 * bucket of the id's first byte and checks the surroundings of a miss for damage. id_at and
 * commit_at locate the layer holding a position and decode its record, rejecting any parent
 * outside the reachable files.
 */
#include "repository/detail/commit_graph.h"

#include "repository/text.h"

#include <algorithm>
#include <cstring>

namespace git_client {

namespace {

// As a parent word it means no parent at all; it is also the bound every graph position must stay
// below, which open enforces for the chain's total.
constexpr std::uint32_t kNoParent = 0x70000000;
// In the second parent word it marks an index into the edge list; in an edge entry it marks the
// last parent of the run; in a generation entry it marks a slot in the overflow list.
constexpr std::uint32_t kHighBit = 0x80000000;
// Each commit record is an id-sized field followed by four 32-bit words: first parent, second
// parent, the level word, and the time's low bits.
constexpr size_t kRecordSize = kGraphHashSize + 16;

// A file the chain lists must exist, so an empty result from MappedFile::open is an error here,
// unlike the single file in open.
Result<GraphFile> parse_listed_file(const std::string& path) {
    auto mapped = GC_TRY(MappedFile::open(path));
    if (!mapped)
        return fail("commit-graph '" + path + "' is missing");
    return GraphFile::parse(std::move(*mapped), path);
}

// Only exactly 2 * kGraphHashSize hex digits are accepted; any other length, or text
// git_oid_fromstrn rejects, gives nothing.
std::optional<GraphHash> parse_hash(std::string_view hex) {
    git_oid oid;
    if (hex.size() != 2 * kGraphHashSize || git_oid_fromstrn(&oid, hex.data(), hex.size()) < 0)
        return std::nullopt;
    GraphHash hash;
    std::memcpy(hash.data(), oid.id, kGraphHashSize);
    return hash;
}

// The files of "commit-graph-chain", base first, each checked to name the
// files below it in the order the chain lists them.
Result<std::vector<GraphFile>> read_chain(const std::string& dir, std::string_view listing) {
    std::vector<GraphFile> files;
    std::vector<GraphHash> hashes;
    // Lines are split at newlines, a last line without one is still taken, and blank lines are
    // skipped.
    while (!listing.empty()) {
        size_t nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        listing = nl == std::string_view::npos ? std::string_view() : listing.substr(nl + 1);
        if (line.empty())
            continue;
        auto hash = parse_hash(line);
        if (!hash)
            return fail("commit-graph chain: bad line '" + lossy_utf8(line) + "'");
        GraphFile file = GC_TRY(parse_listed_file(dir + "/graph-" + std::string(line) + ".graph"));
        // The trailer must equal the hash the chain uses as the file's name.
        if (file.checksum != *hash)
            return fail("commit-graph chain: graph-" + std::string(line) +
                        ".graph has another checksum");
        // The n-th file must list exactly the n hashes read before it, in the same order; for
        // example, the third file's base list must hold the first two hashes. Both are contiguous
        // arrays, so one memcmp compares them all.
        if (file.base_files != hashes.size() ||
            (!hashes.empty() &&
             std::memcmp(file.bases.data(), hashes.data(), hashes.size() * kGraphHashSize) != 0))
            return fail("commit-graph chain: graph-" + std::string(line) +
                        ".graph lists other base files");
        hashes.push_back(*hash);
        files.push_back(std::move(file));
    }
    // A listing with only blank lines is malformed, not the absence of a graph.
    if (files.empty())
        return fail("commit-graph chain is empty");
    return files;
}

} // namespace

Result<std::optional<CommitGraph>> CommitGraph::open(const std::string& objects_dir) {
    std::vector<GraphFile> files;
    const std::string single = objects_dir + "/info/commit-graph";
    // The single file wins; the chain is read only when it is absent, and neither existing means
    // no graph rather than an error.
    if (auto mapped = GC_TRY(MappedFile::open(single))) {
        GraphFile file = GC_TRY(GraphFile::parse(std::move(*mapped), single));
        if (file.base_files != 0)
            return fail("commit-graph '" + single + "' names base files");
        files.push_back(std::move(file));
    } else {
        const std::string dir = objects_dir + "/info/commit-graphs";
        auto listing = GC_TRY(MappedFile::open(dir + "/commit-graph-chain"));
        if (!listing)
            return std::optional<CommitGraph>();
        const auto bytes = listing->bytes();
        files = GC_TRY(read_chain(
            dir, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    std::vector<Layer> layers;
    // Positions run layer by layer: with a base of 100 commits and a top of 50, the top's first is
    // 100 and the graph has 150 positions. Summing in 64 bits keeps the bound check meaningful
    // before narrowing.
    std::uint64_t first = 0;
    for (GraphFile& file : files) {
        const std::uint32_t count = file.count;
        layers.push_back({std::move(file), static_cast<std::uint32_t>(first)});
        first += count;
        // Checking after each file keeps every first within 32 bits and every position below the
        // no-parent marker.
        if (first >= kNoParent)
            return fail("commit-graph chain holds too many commits");
    }
    return std::optional<CommitGraph>(CommitGraph(std::move(layers)));
}

// Both paths in open yield at least one layer, so back() has an element.
CommitGraph::CommitGraph(std::vector<Layer> layers) : layers_(std::move(layers)) {
    const Layer& top = layers_.back();
    size_ = top.first + top.file.count;
    // Corrected dates are comparable only when every file has them.
    corrected_dates_ = std::all_of(layers_.begin(), layers_.end(),
                                   [](const Layer& l) { return !l.file.generation.empty(); });
}

// The last layer whose first is not above `position` is the one that holds it: with firsts 0 and
// 100, position 120 gives the second layer and 99 the first. The base layer starts at 0, so it - 1
// never precedes begin.
const CommitGraph::Layer& CommitGraph::layer_of(std::uint32_t position) const {
    auto it = std::upper_bound(layers_.begin(), layers_.end(), position,
                               [](std::uint32_t p, const Layer& l) { return p < l.first; });
    return *(it - 1);
}

namespace {

const unsigned char* id_in(const GraphFile& f, std::uint32_t index) {
    return reinterpret_cast<const unsigned char*>(f.ids.data()) + size_t{index} * kGraphHashSize;
}

// Counts the byte positions at which two ids differ, from 0 to kGraphHashSize.
size_t differing_bytes(const unsigned char* a, const unsigned char* b) {
    size_t n = 0;
    for (size_t i = 0; i < kGraphHashSize; ++i)
        n += a[i] != b[i];
    return n;
}

// Where `id` is absent, the file must say so consistently: the ids at the
// edges of its fanout bucket start with its first byte, the ids around the
// place it would take are in order, and none of them is the id with a few
// bytes changed. A damaged entry would otherwise hide a commit that is in
// the graph, and the walk would take it for one newer than the graph.
Status check_absence(const GraphFile& f, const unsigned char* id, std::uint32_t lo,
                     std::uint32_t bucket_start, std::uint32_t bucket_end) {
    const unsigned first = id[0];
    auto bad = [] { return fail("commit-graph: id list is damaged"); };
    // The id just before the bucket must have a smaller first byte.
    if (bucket_start > 0 && id_in(f, bucket_start - 1)[0] >= first)
        return bad();
    // A non-empty bucket must start and end with ids of this first byte.
    if (bucket_start < bucket_end &&
        (id_in(f, bucket_start)[0] != first || id_in(f, bucket_end - 1)[0] != first))
        return bad();
    // The id just after the bucket must have a larger first byte.
    if (bucket_end < f.count && id_in(f, bucket_end)[0] <= first)
        return bad();
    // The ids from lo - 2 through lo + 1, where they exist, must be strictly increasing; with lo 5
    // the pairs 3-4, 4-5 and 5-6 are compared.
    const std::uint32_t from = lo >= 2 ? lo - 2 : 0;
    for (std::uint32_t k = from; k <= lo && k + 1 < f.count; ++k)
        if (std::memcmp(id_in(f, k), id_in(f, k + 1), kGraphHashSize) >= 0)
            return bad();
    // The neighbours at lo - 1 and lo must each differ from the sought id in more than four bytes;
    // with lo 0 only index 0 is checked.
    for (std::uint32_t k = lo >= 1 ? lo - 1 : 0; k <= lo && k < f.count; ++k)
        if (differing_bytes(id_in(f, k), id) <= 4)
            return bad();
    return {};
}

} // namespace

Result<std::optional<std::uint32_t>> CommitGraph::find(const git_oid& id) const {
    const unsigned first_byte = id.id[0];
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        const GraphFile& f = layer->file;
        // A bucket runs from the previous byte's cumulative count to this byte's, so first byte 0
        // starts at index 0.
        const std::uint32_t start = first_byte == 0 ? 0 : read_be32(f.fanout, (first_byte - 1) * 4);
        const std::uint32_t end = read_be32(f.fanout, first_byte * 4);
        std::uint32_t lo = start, hi = end;
        // When the search misses, lo ends at the place the id would take inside the bucket.
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            const int c = std::memcmp(id_in(f, mid), id.id, kGraphHashSize);
            // The answer is the layer's first position plus the index in its file.
            if (c == 0)
                return std::optional<std::uint32_t>(layer->first + mid);
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // A miss is checked before moving on to the file below, and damage there fails the whole
        // lookup.
        GC_TRY(check_absence(f, id.id, lo, start, end));
    }
    return std::optional<std::uint32_t>();
}

git_oid CommitGraph::id_at(std::uint32_t position) const {
    const Layer& layer = layer_of(position);
    git_oid id;
    std::memcpy(id.id, layer.file.ids.data() + size_t{position - layer.first} * kGraphHashSize,
                kGraphHashSize);
    return id;
}

Result<GraphCommit> CommitGraph::commit_at(std::uint32_t position) const {
    const Layer& layer = layer_of(position);
    const GraphFile& f = layer.file;
    const size_t index = position - layer.first;
    // parse checked that data holds count records, so an index below count stays in the file.
    const auto record = f.data.subspan(index * kRecordSize, kRecordSize);
    // A parent lives in the same file or a file below it.
    const std::uint32_t limit = layer.first + f.count;
    auto bad = [](const std::string& why) { return fail("commit-graph: " + why); };

    GraphCommit commit;
    const std::uint32_t first = read_be32(record, kGraphHashSize);
    const std::uint32_t second = read_be32(record, kGraphHashSize + 4);
    // A marker in the first word means a root commit. Otherwise it is a position below limit, and
    // a second parent without a first is rejected.
    if (first != kNoParent) {
        if (first >= limit)
            return bad("parent out of range");
        commit.parents.push_back(first);
    } else if (second != kNoParent) {
        return bad("second parent without a first");
    }
    // Without the high bit, the second word is the second parent's position. With it, the low 31
    // bits index the edge list, and parents run until an entry with the high bit set; for example,
    // 0x80000003 reads from edge entry 3 onward.
    if (second != kNoParent && !(second & kHighBit)) {
        if (second >= limit)
            return bad("parent out of range");
        commit.parents.push_back(second);
    } else if (second != kNoParent) {
        const size_t edge_count = f.edges.size() / 4;
        for (size_t e = second & ~kHighBit;; ++e) {
            // Each step checks its index against the edge count, so a run with no end entry fails
            // instead of reading past the chunk.
            if (e >= edge_count)
                return bad("octopus parents run past the edge list");
            const std::uint32_t value = read_be32(f.edges, e * 4);
            if ((value & ~kHighBit) >= limit)
                return bad("parent out of range");
            commit.parents.push_back(value & ~kHighBit);
            if (value & kHighBit)
                break;
        }
    }

    const std::uint32_t level_word = read_be32(record, kGraphHashSize + 8);
    const std::uint32_t time_low = read_be32(record, kGraphHashSize + 12);
    // The level word's low two bits are the time's bits 32 and 33, and the rest is the level; a
    // word of 0xD gives level 3 and adds 2^32 to time_low.
    const std::uint64_t time = std::uint64_t{level_word & 3} << 32 | time_low;
    commit.time = static_cast<std::int64_t>(time);
    if (!corrected_dates_) {
        commit.generation = level_word >> 2;
        // A level of zero is rejected, since a generation must be at least one.
        if (commit.generation == 0)
            return bad("commit without a generation number");
        return commit;
    }
    // Each generation entry is an offset from the commit time; with the high bit set, the low bits
    // pick an 8-byte entry of the overflow list instead.
    std::uint64_t offset = read_be32(f.generation, index * 4);
    if (offset & kHighBit) {
        const size_t slot = offset & ~kHighBit;
        if (slot >= f.overflow.size() / 8)
            return bad("generation overflow out of range");
        offset = read_be64(f.overflow, slot * 8);
    }
    commit.generation = time + offset;
    // A sum that wraps past 64 bits comes out below time, which is how overflow is caught.
    if (commit.generation < time)
        return bad("generation out of range");
    return commit;
}

} // namespace git_client
