/*
 * Picks the key files to try and reads private keys through the SSH library's import. Its
 * passphrase callback refuses and records the request, so a locked key is told apart from an
 * unreadable one. A public blob goes through decode_public_key, the same check known-hosts lines
 * get.
 */
#include "ssh_transport/key_files.h"

#include "ssh_transport/known_hosts.h"

namespace git_client {

namespace {

// The library's request for a passphrase: the key is left out instead.
int refuse_passphrase(const char*, char*, std::size_t, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    // Returning -1 makes the import fail instead of prompting; the flag set just before tells the
    // caller why.
    return -1;
}

// The private key of `path`; `needs_passphrase` tells why there is none.
SshKeyPtr import_private_key(const std::filesystem::path& path, bool& needs_passphrase) {
    needs_passphrase = false;
    ssh_key raw = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, &refuse_passphrase, &needs_passphrase,
                                    &raw) != SSH_OK) {
        ssh_key_free(raw);
        return nullptr;
    }
    return SshKeyPtr(raw);
}

} // namespace

std::vector<SshKeyFile> ssh_key_files(const SshConfigExtras& extras,
                                      const std::filesystem::path& home,
                                      const std::filesystem::path& ssh_dir, std::string_view host,
                                      std::string_view user) {
    std::vector<SshKeyFile> files;
    for (const auto& name : extras.identity_files)
        files.push_back({expand_config_path(name, home, host, user), true});
    // Default names are tried only when no IdentityFile is configured, in this order, and are
    // marked as not configured.
    if (files.empty())
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"})
            files.push_back({ssh_dir / name, false});
    return files;
}

std::string key_file_name(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string text = path.string();
    // The trailing "/" keeps "/home/user2/k" from being shortened under home "/home/user". With
    // home "/home/u", "/home/u/.ssh/id_rsa" becomes "key ~/.ssh/id_rsa".
    const std::string prefix = home.string() + "/";
    if (!home.empty() && text.starts_with(prefix))
        return "key ~/" + text.substr(prefix.size());
    return "key " + text;
}

Result<SshKeyPtr> load_private_key(const std::filesystem::path& path,
                                   const std::filesystem::path& home) {
    bool needs_passphrase = false;
    SshKeyPtr key = import_private_key(path, needs_passphrase);
    // The flag is checked before the key, so a locked file reports the passphrase, not "cannot
    // read".
    if (needs_passphrase)
        return fail(key_file_name(path, home) + " needs a passphrase");
    if (!key)
        return fail("cannot read " + key_file_name(path, home));
    return key;
}

bool key_needs_passphrase(const std::filesystem::path& path) {
    bool needs_passphrase = false;
    (void)import_private_key(path, needs_passphrase);
    return needs_passphrase;
}

SshKeyPtr unlock_private_key(const std::filesystem::path& path, const std::string& passphrase) {
    ssh_key raw = nullptr;
    // No callback is given, so a wrong passphrase just fails the import and null is returned.
    if (ssh_pki_import_privkey_file(path.c_str(), passphrase.c_str(), nullptr, nullptr, &raw) !=
        SSH_OK) {
        ssh_key_free(raw);
        return nullptr;
    }
    return SshKeyPtr(raw);
}

std::optional<std::string> public_key_blob(const std::filesystem::path& path) {
    ssh_key raw = nullptr;
    // ".pub" is appended to the whole path, e.g. "id_rsa.pub". The fallback derives the public key
    // from the private one, which the refusing callback makes fail for a locked key.
    if (ssh_pki_import_pubkey_file((path.string() + ".pub").c_str(), &raw) != SSH_OK) {
        bool needs_passphrase = false;
        SshKeyPtr private_key = import_private_key(path, needs_passphrase);
        if (!private_key || ssh_pki_export_privkey_to_pubkey(private_key.get(), &raw) != SSH_OK)
            return std::nullopt;
    }
    SshKeyPtr key(raw);
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &base64) != SSH_OK)
        return std::nullopt;
    auto blob = decode_public_key(base64);
    // The base64 text is freed before the result is checked, so it is released on both paths.
    ssh_string_free_char(base64);
    if (!blob)
        return std::nullopt;
    return std::move(*blob);
}

} // namespace git_client
