#pragma once
// Percent-encode sets and small text helpers shared by the URL parser's parts.

#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
};

// Whether byte `c` (a UTF-8 code unit) is encoded by `set`; every byte of a
// non-ASCII code point is.
bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `input` to `out`, percent-encoding the bytes in `set`.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

inline bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
    if (is_ascii_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

} // namespace url::detail
