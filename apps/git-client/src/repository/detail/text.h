#pragma once
// Texts of libgit2 object ids.

#include <git2.h>

#include <string>

namespace git_client {

// Full lower-case hex id, and its first 7 characters.
std::string hex_id(const git_oid& id);
std::string short_id(const git_oid& id);

} // namespace git_client
