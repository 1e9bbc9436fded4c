#pragma once
// Ignore rules as git reads them from .gitignore, info/exclude and the
// user's excludes file, and git's pattern matching (wildmatch with paths:
// "*" and "?" stop at "/", "**" spans folders where it stands between
// slashes).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// Whether `pattern` matches all of `text`, as git's wildmatch does with
// WM_PATHNAME.
bool wildmatch(std::string_view pattern, std::string_view text);

// The patterns of one ignore file, which apply below the folder `base`
// ("" for the top and for files outside the work tree, else "a/b/").
class IgnoreFile {
public:
    IgnoreFile() = default;
    IgnoreFile(std::string base, std::string_view text);

    // The last pattern matching `path` (relative to the top of the work
    // tree) decides: true when it ignores, false when it is negated ("!");
    // nothing when no pattern matches.
    std::optional<bool> decide(std::string_view path, bool is_folder) const;

    bool empty() const { return patterns_.empty(); }

private:
    struct Pattern {
        std::string text;
        bool negated = false;
        bool folders_only = false; // it ended with "/"
        bool name_only = false;    // no "/" in it: it matches a name at any depth
    };
    std::string base_;
    std::vector<Pattern> patterns_;
};

} // namespace git_client
