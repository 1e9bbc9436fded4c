#pragma once
// Text helpers shared by the repository layer: UTF-8 checks, trimming and
// environment texts.

#include "unicode/utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// Well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF), and
// text with every ill-formed sequence replaced by U+FFFD.
using vesk_unicode::is_valid_utf8;
using vesk_unicode::lossy_utf8;

// A path as text: the path itself when it is valid UTF-8, else with every
// byte that is not part of a well-formed sequence written as "\xNN". File
// names are bytes; this is how one that is not text is shown and named.
std::string display_path(std::string_view path);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// A remote URL as it may be shown: a password in its authority
// ("scheme://user:password@host/...") replaced by "****"; everything else,
// scp-like addresses included, as it is.
std::string masked_url(std::string_view url);

// An environment variable's value when it is set to valid text; nothing
// otherwise.
std::optional<std::string> env_text(const char* name);

// The value of hexadecimal digit `c` (0 to 15), or -1 when it is none.
int hex_digit_value(char c);

// A C string from libgit2 as a view; null gives an empty view.
inline std::string_view view_of(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

} // namespace git_client
