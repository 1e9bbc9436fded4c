/*
 * Supplies the screens' shared measures (a text line height and the pill size and shape) and gives
 * a text a stable colour by hashing it. categorical_index feeds the text and one terminator byte
 * into SipHasher13, and takes the result modulo 6 to pick one of six categorical colours. The
 * hasher packs incoming bytes into a little-endian tail word and runs one round on each full
 * 8-byte block. finish works on copies of the state, so more writes may follow it.
 */
#include "app/screens/metrics.h"

#include "vesk_ui/frame.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"

#include <algorithm>
#include <bit>

namespace git_client {

double lh(const vesk_ui::TextRenderer& text, double size, int weight) {
    return text.measure_weighted("Ag", size, weight).height;
}

vesk_ui::Size pill_size(const vesk_ui::TextRenderer& text, std::string_view label, double size) {
    // The height has a 16 px floor: a measured line height of 12 gives 12 + 2.5 = 14.5, raised to
    // 16, while 15 gives 17.5.
    return {text.measure_weighted(label, size, kPillTextWeight).width + 2 * kPillTextInset,
            std::max(lh(text, size, kPillTextWeight) + 2.5, 16.0)};
}

void draw_pill(vesk_ui::Frame& frame, vesk_ui::Rect rect, vesk_ui::Color fill) {
    // A corner radius of half the height rounds both ends fully into semicircles.
    vesk_ui::surface::card(frame, rect, rect.height() / 2, fill);
}

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

} // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull), v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull), v3_(k1 ^ 0x7465646279746573ull) {}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        // Byte b lands at bit 8 * tail_len_, so the first pending byte is the lowest:
        // little-endian order.
        tail_ |= std::uint64_t(b) << (8 * tail_len_);
        if (++tail_len_ == 8) {
            v3_ ^= tail_;
            sip_round(v0_, v1_, v2_, v3_);
            v0_ ^= tail_;
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    // Counts every byte written, including those still pending in the tail; finish keeps only the
    // low 8 bits of this count.
    length_ += bytes.size();
}

void SipHasher13::write(std::string_view bytes) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::uint64_t SipHasher13::finish() const {
    // Copies of the state keep finish const and leave the hasher free to take more writes.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The total length modulo 256 goes in the top byte and the pending bytes sit below it;
    // tail_len_ is always under 8 here, so the tail fits in 56 bits.
    std::uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::size_t categorical_index(std::string_view text) {
    SipHasher13 hasher;
    hasher.write(text);
    // The byte is hashed after the text, so changing or dropping it changes every text's colour.
    static constexpr std::uint8_t kTerminator[1] = {0xff};
    hasher.write(kTerminator);
    return std::size_t(hasher.finish() % 6);
}

vesk_ui::Color categorical_color(const vesk_ui::Colors& colors, std::string_view text) {
    return colors.categorical(categorical_index(text));
}

vesk_ui::Color change_kind_color(const vesk_ui::Colors& colors, ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
    case ChangeKind::Untracked:
        return colors.palette[0];
    case ChangeKind::Modified:
    case ChangeKind::TypeChanged:
        return colors.palette[1];
    case ChangeKind::Deleted:
    case ChangeKind::Conflicted:
        return colors.palette[2];
    case ChangeKind::Renamed:
        return colors.palette[3];
    }
    // Reached only for a value outside the listed enumerators; such a value gets the modified
    // colour.
    return colors.palette[1];
}

} // namespace git_client
