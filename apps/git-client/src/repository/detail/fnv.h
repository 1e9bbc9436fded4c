#pragma once
// 64-bit FNV-1a: the hash behind diff digests and line identities.

#include <cstdint>
#include <string_view>

namespace git_client {

struct Fnv1a {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            value ^= c;
            value *= 0x100000001b3ull;
        }
    }
};

} // namespace git_client
