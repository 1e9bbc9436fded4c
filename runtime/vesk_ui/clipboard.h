#pragma once
// The system clipboard's text. Offscreen (tests, the automation server) it is
// the process's own clipboard, read back the same way.

#include <string>
#include <string_view>

namespace vesk_ui::clipboard {

// Puts `text` on the clipboard; false when there is no application to own it.
bool set_text(std::string_view text);
// The clipboard's text; empty when it holds none.
std::string text();

} // namespace vesk_ui::clipboard
