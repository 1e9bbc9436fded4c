/*
 * Looks up logged texts by exact string match, scanning every entry in drawing order.
 */
#include "vesk_ui/draw_log.h"

#include <algorithm>

namespace vesk_ui {

const DrawLog::Text* DrawLog::find(std::string_view text) const {
    auto it =
        std::find_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
    return it == texts.end() ? nullptr : &*it;
}

// Duplicates all count, so two identical labels give 2.
std::size_t DrawLog::count(std::string_view text) const {
    return std::size_t(
        std::count_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; }));
}

} // namespace vesk_ui
