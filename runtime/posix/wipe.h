#pragma once
// Overwriting secrets in memory before it is given back.

#include <string>

namespace vesk_posix {

// Overwrites the whole buffer of `text` (also what a move or a shorter value
// left behind it: a moved-from short string keeps its bytes in place) and
// empties it.
void wipe(std::string& text);

} // namespace vesk_posix
