#pragma once
// Measures and shapes shared by the screens: the text-height measure, the pill
// shape, and the categorical colour that gives a text (an e-mail address, an
// author) the same colour everywhere.

#include "repository/status.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk_ui {
class Frame;
class TextRenderer;
} // namespace vesk_ui

namespace git_client {

// The line height the renderer measures for "Ag" at this size and weight.
double lh(const vesk_ui::TextRenderer& text, double size, int weight);

// Pills (count badges, labels): a label at weight 1 inset 6 px from the left
// edge; the pill is the label's width + 12 wide and max(lh(size, 1) + 2.5, 16)
// high.
inline constexpr int kPillTextWeight = 1;
inline constexpr double kPillTextInset = 6;
vesk_ui::Size pill_size(const vesk_ui::TextRenderer& text, std::string_view label, double size);

// A rounded rectangle whose corner radius is half its height, filled with
// `fill` and outlined with the edge the runtime derives from it.
void draw_pill(vesk_ui::Frame& frame, vesk_ui::Rect rect, vesk_ui::Color fill);

// Incremental SipHash-1-3 (one compression round per block, three
// finalisation rounds) with a 128-bit key given as two little-endian words.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    std::uint64_t finish() const;

private:
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0; // pending bytes, little-endian
    std::size_t tail_len_ = 0;
    std::uint64_t length_ = 0;
};

// 0 … 5: SipHash-1-3 with an all-zero key over the UTF-8 bytes of `text`
// followed by one 0xFF byte, modulo 6.
std::size_t categorical_index(std::string_view text);
vesk_ui::Color categorical_color(const vesk_ui::Colors& colors, std::string_view text);

// The colour of a change kind's status letter: added and untracked in palette
// slot 0, modified 1, deleted and conflicted 2, renamed 3.
vesk_ui::Color change_kind_color(const vesk_ui::Colors& colors, ChangeKind kind);

} // namespace git_client
