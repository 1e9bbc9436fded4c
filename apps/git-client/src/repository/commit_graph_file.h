#pragma once
// One commit-graph file, its chunks located and their sizes checked against
// each other so that no read through it leaves the file.

#include "repository/error.h"
#include "repository/mapped_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace git_client {

inline constexpr size_t kGraphHashSize = 20; // SHA-1, the only hash libgit2 reads

using GraphHash = std::array<unsigned char, kGraphHashSize>;

struct GraphFile {
    MappedFile file;
    std::uint32_t count = 0;               // commits in this file
    std::uint32_t base_files = 0;          // files below this one in a chain
    GraphHash checksum{};                  // the trailer, which names the file in a chain
    std::span<const std::byte> fanout;     // 256 cumulative counts
    std::span<const std::byte> ids;        // count sorted ids
    std::span<const std::byte> data;       // count records: tree, parents, level and time
    std::span<const std::byte> generation; // count corrected-date offsets; empty when absent
    std::span<const std::byte> overflow;   // 8-byte offsets too large for the list above
    std::span<const std::byte> edges;      // third and later parents of octopus merges
    std::span<const std::byte> bases;      // base_files hashes of the files below

    // Locates the chunks of a whole file and checks the header, the chunk
    // table and every chunk size that later reads rely on. `path` names the
    // file in errors.
    static Result<GraphFile> parse(MappedFile file, const std::string& path);
};

std::uint32_t read_be32(std::span<const std::byte> bytes, size_t at);
std::uint64_t read_be64(std::span<const std::byte> bytes, size_t at);

} // namespace git_client
