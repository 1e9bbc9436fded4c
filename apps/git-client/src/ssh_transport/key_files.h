#pragma once
// Private key files for public-key authentication: which ones to try, and
// reading them without a passphrase, or with one the user gave.

#include "repository/error.h"
#include "ssh_transport/ssh_config.h"
#include "ssh_transport/ssh_handles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

struct SshKeyFile {
    std::filesystem::path path;
    bool configured = false; // named by an IdentityFile (else a default name)
};

// The configuration's IdentityFiles, else ~/.ssh/id_ed25519, id_ecdsa and
// id_rsa.
std::vector<SshKeyFile> ssh_key_files(const SshConfigExtras& extras,
                                      const std::filesystem::path& home,
                                      const std::filesystem::path& ssh_dir, std::string_view host,
                                      std::string_view user);

// A private key that needs no passphrase. Fails with "key <name> needs a
// passphrase" or "cannot read key <name>", the name shortened to "~/..."
// under `home`.
Result<SshKeyPtr> load_private_key(const std::filesystem::path& path,
                                   const std::filesystem::path& home);

// Whether the key file holds a private key that only a passphrase opens.
bool key_needs_passphrase(const std::filesystem::path& path);
// The private key of a file that needs a passphrase, opened with
// `passphrase`; null when that does not open it.
SshKeyPtr unlock_private_key(const std::filesystem::path& path, const std::string& passphrase);

// The public-key blob of a key file: from the ".pub" file beside it, else
// from the private key when that needs no passphrase.
std::optional<std::string> public_key_blob(const std::filesystem::path& path);

// "key ~/.ssh/id_ed25519": a key file as error texts name it.
std::string key_file_name(const std::filesystem::path& path, const std::filesystem::path& home);

} // namespace git_client
