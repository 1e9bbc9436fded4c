/*
 * Builds libgit2 string arrays whose entries point into the owned path strings, appending the
 * guard_ string only when some path contains a backslash.
 */
#include "repository/detail/pathspec.h"

#include <utility>

namespace git_client {

ExactPathspec::ExactPathspec(const std::string& path) : path_(path) {
    strings_[0] = path_.data();
    strings_[1] = guard_.data();
    array_.strings = strings_;
    array_.count = path_.find('\\') == std::string::npos ? 1 : 2;
}

ExactPathList::ExactPathList(std::vector<std::string> paths) : paths_(std::move(paths)) {
    bool escaped = false;
    for (std::string& path : paths_) {
        // Points into paths_, which must not change while array_ is in use.
        strings_.push_back(path.data());
        escaped = escaped || path.find('\\') != std::string::npos;
    }
    if (escaped)
        strings_.push_back(guard_.data());
    array_.strings = strings_.data();
    array_.count = strings_.size();
}

} // namespace git_client
