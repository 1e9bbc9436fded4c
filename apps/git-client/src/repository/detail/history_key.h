#pragma once
// What the history window is read from: where HEAD points, every reference,
// the shallow file and the grafts. Two loads with the same key have the same
// window, labels included, so a reload can keep the window it has.

#include <git2.h>

#include <string>

namespace git_client {

// A text that changes whenever HEAD, a reference, the shallow file or the
// grafts do. Empty when the references cannot be listed: such a key matches nothing.
std::string history_key(git_repository* repo);

} // namespace git_client
