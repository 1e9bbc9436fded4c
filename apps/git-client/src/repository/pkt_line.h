#pragma once
// pkt-line framing, as Git's protocols use it: four hexadecimal digits give
// the packet's length, those digits included; "0000" is a flush packet.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace git_client {

inline constexpr std::size_t kMaxPacket = 65520; // its four-digit length included

// Appends `payload` (at most kMaxPacket - 4 bytes) as one packet.
void put_packet(std::string& out, std::string_view payload);
inline void put_flush(std::string& out) {
    out += "0000";
}

// The length a packet's four header digits give; nothing when they are not
// hexadecimal digits.
std::optional<std::size_t> packet_length(std::string_view header);

} // namespace git_client
