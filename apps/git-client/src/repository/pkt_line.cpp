/*
 * Writes and reads the four-digit hexadecimal length header of pkt-line packets.
 */
#include "repository/pkt_line.h"

#include "repository/text.h"

namespace git_client {

void put_packet(std::string& out, std::string_view payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The header counts itself: a 6-byte payload gives 10, written "000a".
    const std::size_t length = payload.size() + 4;
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(length >> shift) & 0xf];
    out += payload;
}

std::optional<std::size_t> packet_length(std::string_view header) {
    if (header.size() != 4)
        return std::nullopt;
    std::size_t length = 0;
    for (char c : header) {
        const int digit = hex_digit_value(c);
        if (digit < 0)
            return std::nullopt;
        // Most significant digit first: "003f" gives 3*16+15 = 63.
        length = length * 16 + static_cast<std::size_t>(digit);
    }
    return length;
}

} // namespace git_client
