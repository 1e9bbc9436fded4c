/*
 * Text helpers: invalid UTF-8 in paths is shown as hex escapes, Unicode whitespace is trimmed,
 * object ids are formatted, and environment values are read. URLs with credentials get the text
 * after the user name hidden, and single hex digits are parsed.
 */
#include "repository/text.h"
#include "repository/detail/text.h"

#include <cstdlib>

namespace git_client {

std::string display_path(std::string_view path) {
    if (is_valid_utf8(path))
        return std::string(path);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Valid sequences are copied as they are, and each byte that starts no valid sequence becomes
    // an escape. A lone byte 0xE9 gives "\xE9": 0xE9 >> 4 is 14 ('E') and 0xE9 & 15 is 9.
    vesk_unicode::for_each_char(path, [&](char32_t, std::size_t at, std::size_t length) {
        if (vesk_unicode::sequence_length(path, at) == 0) {
            const auto byte = static_cast<unsigned char>(path[at]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out.append(path.substr(at, length));
        }
    });
    return out;
}

namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string_view trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        size_t len = vesk_unicode::sequence_length(text, begin);
        // Trimming stops at the first invalid sequence, so invalid bytes are never removed from
        // the start.
        if (!len || !is_space(vesk_unicode::decode(text, begin, len)))
            break;
        begin += len;
    }
    while (end > begin) {
        // Step back to the start of the last sequence.
        size_t start = end - 1;
        // The walk back from `end` covers at most three bytes, the most a UTF-8 sequence can
        // extend before its last byte.
        while (start > begin && end - start < 4 && !vesk_unicode::is_char_boundary(text, start))
            --start;
        size_t len = vesk_unicode::sequence_length(text, start);
        // If the sequence found there does not end exactly at `end`, the trailing bytes are not
        // one complete character and trimming stops.
        if (len != end - start || !is_space(vesk_unicode::decode(text, start, len)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string hex_id(const git_oid& id) {
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, &id);
    return buf;
}

std::string short_id(const git_oid& id) {
    return hex_id(id).substr(0, 7);
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one whose value is not valid UTF-8 are both treated as absent.
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::string masked_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    const std::size_t start = scheme_end + 3;
    // The authority ends at the first '/', '?' or '#' after the scheme, or at the end of the URL.
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return std::string(url);
    std::string shown(url.substr(0, start + colon + 1));
    shown += "****";
    shown += url.substr(start + at);
    return shown;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any character that is not a hex digit in either case gives -1.
    return -1;
}

} // namespace git_client
