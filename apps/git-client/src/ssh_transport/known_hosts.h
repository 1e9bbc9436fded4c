#pragma once
// Host-key trust against the user's OpenSSH known-hosts file. A server is
// trusted when a line vouches for its key, and a key listed under "@revoked"
// is refused for every host name. The file is written only when the user
// explicitly trusts an unknown host (add_known_host); a changed key is never
// trusted that way.

#include "repository/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// Decodes the base64 key field of a known-hosts line into the key blob and
// checks that the blob is a public key of a known type.
Result<std::string> decode_public_key(std::string_view base64);

// Applies the known-hosts rules to the file's `text` for a server at
// `host`:`port` that offered `server_key` (the key blob as sent in the key
// exchange): revocation lines first, then the lines naming the host.
Status check_known_hosts_text(std::string_view text, std::string_view host, std::uint16_t port,
                              std::string_view server_key);

// The key types of the plain-key lines of `text` that name `host`:`port`, in
// file order, each once.
std::vector<std::string> known_host_key_types(std::string_view text, std::string_view host,
                                              std::uint16_t port);

// The host-key algorithms to ask the server for: those that show a key of
// `known_types` first (RSA keys with SHA-2 signatures), then the usual ones.
std::string host_key_algorithms(const std::vector<std::string>& known_types);

// The text of a known-hosts file; nullopt when it is missing, unreadable or
// not UTF-8.
std::optional<std::string> read_known_hosts(const std::filesystem::path& path);

// Reads the user's `known_hosts` and the system-wide `global_known_hosts`
// (left out when it cannot be read): a key revoked in either is refused, a
// key listed for the host in either is trusted. A user file that exists but
// cannot be read fails, as do two missing files.
Status check_server_key(std::string_view host, std::uint16_t port, std::string_view server_key,
                        const std::filesystem::path& known_hosts,
                        const std::optional<std::filesystem::path>& global_known_hosts = std::nullopt);

// As check_server_key, but a key that neither file lists for the host (or no
// file at all) is not a failure: the answer is false.
Result<bool> server_key_known(std::string_view host, std::uint16_t port,
                              std::string_view server_key,
                              const std::filesystem::path& known_hosts,
                              const std::optional<std::filesystem::path>& global_known_hosts);

// Adds a line for `host`:`port` with the key of `type` (base64 as in the
// file) to the user's `known_hosts` as OpenSSH writes it, creating the file
// (for the user alone) and its folder when missing.
Status add_known_host(const std::filesystem::path& known_hosts, std::string_view host,
                      std::uint16_t port, std::string_view type, std::string_view base64);

} // namespace git_client
