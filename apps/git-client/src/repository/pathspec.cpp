#include "repository/detail/pathspec.h"

namespace git_client {

ExactPathspec::ExactPathspec(const std::string& path) : path_(path) {
    strings_[0] = path_.data();
    strings_[1] = guard_.data();
    array_.strings = strings_;
    array_.count = path_.find('\\') == std::string::npos ? 1 : 2;
}

} // namespace git_client
