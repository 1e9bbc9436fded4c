/*
 * Matches names against OpenSSH-style comma-separated pattern lists with a backtracking glob
 * matcher, and folds ASCII letters so patterns compare case-insensitively.
 */
#include "ssh_transport/host_pattern.h"

namespace git_client {

namespace {

// Glob match with "*" (any run) and "?" (any one character).
bool match_glob(std::string_view s, std::string_view pattern) {
    // `star` is the pattern index of the last '*' seen and `mark` the position in `s` where it
    // began. On a mismatch the star takes one more character and matching resumes after it. For
    // "abc" against "a*c": the star first takes nothing, 'c' fails against 'b', the star takes
    // 'b', then 'c' matches.
    std::size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < pattern.size() && (pattern[pi] == '?' || pattern[pi] == s[si])) {
            ++si, ++pi;
        } else if (pi < pattern.size() && pattern[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab" matches "ab**".
    while (pi < pattern.size() && pattern[pi] == '*')
        ++pi;
    return pi == pattern.size();
}

} // namespace

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// An empty list or a trailing comma yields an empty pattern, which matches only an empty name. The
// loop ends once `start` passes the end.
int match_pattern_list(std::string_view name, std::string_view list, bool lower_patterns) {
    int result = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        std::string_view pattern = list.substr(start, comma - start);
        start = comma + 1;
        bool negated = !pattern.empty() && pattern[0] == '!';
        if (negated)
            pattern.remove_prefix(1);
        if (match_glob(name, lower_patterns ? lower_ascii(pattern) : std::string(pattern))) {
            // A negated match returns at once, so order does not matter: "a" against "!a,*" gives
            // -1.
            if (negated)
                return -1;
            result = 1;
        }
    }
    return result;
}

} // namespace git_client
