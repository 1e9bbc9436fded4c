/*
 * Turns typed path text into usable paths and back. expand_home replaces a leading "~" with $HOME
 * and home_relative folds that prefix back for display. complete_path lists the folders in the
 * directory the text names that start with its last part. not_a_repository_reason checks the path
 * step by step, from existence to Git's own causes, to say why it did not open.
 */
#include "app/window/open_path.h"

#include "repository/open.h"
#include "repository/text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace git_client {

namespace fs = std::filesystem;

std::string expand_home(std::string_view typed) {
    if (typed != "~" && !typed.starts_with("~/"))
        return std::string(typed);
    // With HOME unset or empty the text is returned as typed, so "~" stays "~"; complete_path and
    // home_relative both test for that.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::string(typed);
    std::string out = home;
    // Trailing slashes go so that HOME "/home/u/" and "~/src" give "/home/u/src"; the size check
    // keeps a root "/" whole.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    out += typed.substr(1);
    return out;
}

std::string home_relative(const std::string& path) {
    const std::string home = expand_home("~");
    // An unexpanded "~" means there is no home, and a home of "/" would turn every absolute path
    // into "~/…".
    if (home == "~" || home == "/" || !path.starts_with(home))
        return path;
    if (path.size() == home.size())
        return "~";
    // The match must end at a folder boundary: with home "/home/u", "/home/user" is returned
    // unchanged.
    if (path[home.size()] != '/')
        return path;
    return "~" + path.substr(home.size());
}

PathCompletion complete_path(std::string_view typed) {
    PathCompletion out{expand_home(typed), {}};
    if (out.text == "~")
        return out; // no home folder to expand to
    // With HOME "/home/u", "~/sr" gives folder "/home/u/" and part "sr"; text without a slash
    // lists the working directory with an empty folder.
    const std::size_t slash = out.text.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.text.substr(0, slash + 1);
    const std::string part = out.text.substr(folder.size());

    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    // A folder that cannot be listed just ends the loop, leaving the expanded text and no
    // candidates.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(part) || (name.starts_with('.') && !part.starts_with('.')))
            continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) // follows links to folders
            out.candidates.push_back(std::move(name));
    }
    if (out.candidates.empty())
        return out;
    std::sort(out.candidates.begin(), out.candidates.end());
    if (out.candidates.size() == 1) {
        out.text = folder + out.candidates.front() + "/";
        out.candidates.clear();
        return out;
    }
    const std::string& first = out.candidates.front();
    const std::string& last = out.candidates.back();
    std::size_t common = 0;
    // The list is sorted, so the common start of the first and last names is the common start of
    // all: "src" and "srv" give "sr".
    while (common < first.size() && common < last.size() && first[common] == last[common])
        ++common;
    out.text = folder + first.substr(0, common);
    return out;
}

std::string not_a_repository_reason(const std::string& path, const Error& load_error) {
    const std::string shown = home_relative(display_path(path));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path is tested before `ec`, so it gets its own message rather than the generic
    // "cannot look at".
    if (status.type() == fs::file_type::not_found)
        return shown + " does not exist";
    if (ec)
        return "cannot look at " + shown + ": " + ec.message();
    if (status.type() != fs::file_type::directory)
        return shown + " is not a folder";
    if (!repository_at_or_above(path))
        return "No Git repository in " + shown + " or any folder above it";
    // Git finds a repository here but it does not open: what went wrong
    // below "no repository" is the reason.
    std::string why;
    // The causes are joined with ": "; with none, the error's own display text is used.
    for (const std::string& cause : load_error.causes())
        why += (why.empty() ? "" : ": ") + cause;
    return "The repository in " + shown +
           " cannot be opened: " + lossy_utf8(why.empty() ? load_error.display() : why);
}

} // namespace git_client
