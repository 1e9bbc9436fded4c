/*
 * Parses known-hosts text line by line into whitespace-separated fields. A host field is matched
 * either as an OpenSSH pattern list or as a salted HMAC-SHA1 hash. Key fields are decoded into
 * wire blobs and checked against a table of key types. Revocation lines are scanned over the whole
 * text before the lines naming the host decide between known, changed (another key of the same
 * family) and unknown. The user's and the system file are combined, a changed line in the user's
 * file reported first. The key types a host already has also order the algorithms offered to the
 * server, and add_known_host appends one plain line.
 */
#include "ssh_transport/known_hosts.h"

#include "repository/text.h"
#include "ssh_transport/host_pattern.h"
#include "ssh_transport/wire.h"

#include "posix/fd.h"

#include <fcntl.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <vector>

namespace git_client {

namespace {

// Reported when the user's file exists but cannot be read, and when no file can be read at all.
constexpr const char* kCannotRead =
    "cannot read ~/.ssh/known_hosts; trust the server explicitly first";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of spaces, tabs and a trailing '\r' separate fields, so CRLF lines and indented lines parse
// alike. A blank line gives no fields.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Padding is stripped first; a length of 1 mod 4 cannot come from whole bytes. Leftover bits below
// 8 are dropped. For example, "QQ==" becomes "QQ", 12 bits, giving one byte 0x41.
std::optional<std::string> base64_decode(std::string_view in) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    if (in.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        std::size_t v = kAlphabet.find(c);
        if (v == std::string_view::npos)
            return std::nullopt;
        // Only the low `bits + 8` bits are ever read, so bits shifted out of the 32-bit
        // accumulator do not matter.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The key type named at the start of a key blob; empty when malformed.
std::string_view blob_type(std::string_view blob) {
    std::size_t pos = 0;
    return read_ssh_string(blob, pos).value_or(std::string_view());
}

// Key types the SSH library understands, with the number of SSH strings that
// follow the type name in a plain key (0: certificate, not counted).
struct KeyKind {
    std::string_view name;
    int fields;
};
constexpr std::array<KeyKind, 16> kKeyKinds{{
    {"ssh-ed25519", 1},
    {"ssh-rsa", 2},
    {"ssh-dss", 4},
    {"ecdsa-sha2-nistp256", 2},
    {"ecdsa-sha2-nistp384", 2},
    {"ecdsa-sha2-nistp521", 2},
    {"sk-ssh-ed25519@openssh.com", 2},
    {"sk-ecdsa-sha2-nistp256@openssh.com", 3},
    {"ssh-ed25519-cert-v01@openssh.com", 0},
    {"ssh-rsa-cert-v01@openssh.com", 0},
    {"ssh-dss-cert-v01@openssh.com", 0},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", 0},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", 0},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", 0},
    {"sk-ssh-ed25519-cert-v01@openssh.com", 0},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", 0},
}};

// Keys of one family compare as "the same type" when deciding whether a
// line records another key for the host (all ECDSA curves are one family).
std::string_view key_family(std::string_view type) {
    // For example, a line with a P-521 key reports a changed key when the server offers P-256.
    // Every other type is its own family, so an ed25519 line never flags an RSA server key.
    if (type.starts_with("ecdsa-sha2-"))
        return "ecdsa";
    return type;
}


// "|1|" + base64(salt) + "|" + base64(HMAC-SHA1(salt, name)).
bool matches_hashed(std::string_view name, std::string_view field) {
    // Callers pass only fields starting with "|1|", which is stripped here. Salt and hash must
    // both be 20 bytes, the SHA-1 size. The name hashed is the lower-cased "host" or "[host]:port"
    // form.
    field.remove_prefix(3);
    std::size_t bar = field.find('|');
    if (bar == std::string_view::npos)
        return false;
    auto salt = base64_decode(field.substr(0, bar));
    auto hash = base64_decode(field.substr(bar + 1));
    if (!salt || !hash || salt->size() != 20 || hash->size() != 20)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!HMAC(EVP_sha1(), salt->data(), int(salt->size()),
              reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
              &digest_len))
        return false;
    // Byte-wise compare, with the decoded chars taken as unsigned so that high bytes match the
    // digest.
    return digest_len == hash->size() &&
           std::equal(hash->begin(), hash->end(), digest,
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// A hashed field names one host. A plain field is a pattern list, where a negated match excludes
// the host even if another pattern matches.
bool host_field_matches(std::string_view name, std::string_view field) {
    if (field.starts_with("|1|"))
        return matches_hashed(name, field);
    return match_pattern_list(name, field) == 1;
}


// Lines are numbered from 1, as the "Key changed" messages show them. A final '\n' does not add an
// empty last line.
template <class F> void for_each_line(std::string_view text, F&& f) {
    std::size_t number = 1, start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        f(number++, text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

// For a plain key, exactly the type's count of strings must fill the blob. For example,
// ssh-ed25519 is its type plus one key string, and any trailing byte fails. For a certificate,
// only the nonce after the type is required.
Result<std::string> decode_public_key(std::string_view base64) {
    auto blob = base64_decode(base64);
    if (!blob)
        return fail("invalid base64 in SSH public key");
    std::size_t pos = 0;
    auto type = read_ssh_string(*blob, pos);
    if (!type)
        return fail("malformed SSH public key");
    const KeyKind* kind = nullptr;
    for (const auto& k : kKeyKinds)
        if (k.name == *type)
            kind = &k;
    if (!kind)
        return fail("unsupported SSH public key type");
    if (kind->fields > 0) {
        for (int i = 0; i < kind->fields; ++i)
            if (!read_ssh_string(*blob, pos))
                return fail("malformed SSH public key");
        if (pos != blob->size())
            return fail("malformed SSH public key");
    } else if (!read_ssh_string(*blob, pos)) { // a certificate starts with its nonce
        return fail("malformed SSH public key");
    }
    return *blob;
}

namespace {

// A revoked server key, or a malformed revocation line, refuses the server.
Status check_revocations(std::string_view text, std::string_view server_key) {
    // The first problem found stops the scan. The host field of a "@revoked" line is ignored, and
    // its key is the fourth field.
    std::optional<Error> revoked;
    for_each_line(text, [&](std::size_t, std::string_view line) {
        if (revoked)
            return;
        auto fields = fields_of(line);
        if (fields.empty() || fields[0] != "@revoked")
            return;
        if (fields.size() < 4) {
            revoked = Error("malformed revoked SSH host key");
            return;
        }
        auto key = decode_public_key(fields[3]);
        if (!key)
            revoked = key.error();
        else if (*key == server_key)
            revoked = Error("SSH host key is explicitly revoked");
    });
    if (revoked)
        return std::unexpected(*revoked);
    return {};
}

std::string host_name(std::string_view host, std::uint16_t port) {
    // For example, host "Example.org" at port 2222 gives "[example.org]:2222", while at port 22 it
    // gives "example.org". Lower case lets it meet the lowered patterns.
    return lower_ascii(port == 22 ? std::string(host)
                                  : "[" + std::string(host) + "]:" + std::to_string(port));
}

// Calls f(line number, key type, key blob) for each plain-key line naming the host.
template <class F>
void for_each_host_key(std::string_view text, std::string_view host, std::uint16_t port, F&& f) {
    const std::string name = host_name(host, port);
    for_each_line(text, [&](std::size_t number, std::string_view line) {
        auto fields = fields_of(line);
        // Comments, and marker lines (revocations are handled apart; CA lines
        // vouch for certificates only), do not vouch for a plain key.
        if (fields.size() < 3 || fields[0].starts_with("#") || fields[0].starts_with("@"))
            return;
        if (!host_field_matches(name, fields[0]))
            return;
        auto key = decode_public_key(fields[2]);
        // The line's type field must equal the type inside its blob; a line whose two types
        // disagree is skipped.
        if (!key || blob_type(*key) != fields[1])
            return; // an unreadable key line vouches for nothing
        f(number, fields[1], std::string_view(*key));
    });
}

struct Vouch {
    bool known = false;
    std::optional<std::size_t> changed_line; // another key of the same family
};

// Known when any line holds exactly the server's blob, even if other lines hold changed keys.
// Otherwise `changed_line` keeps the first line with another key of the same family.
Vouch vouch(std::string_view text, std::string_view host, std::uint16_t port,
            std::string_view server_key) {
    const std::string_view server_family = key_family(blob_type(server_key));
    Vouch result;
    for_each_host_key(text, host, port,
                      [&](std::size_t number, std::string_view type, std::string_view key) {
                          if (key == server_key)
                              result.known = true;
                          else if (key_family(type) == server_family && !result.changed_line)
                              result.changed_line = number;
                      });
    return result;
}

constexpr const char* kUnknownKey =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

// Anything other than a regular file counts as missing, and text that is not valid UTF-8 counts as
// unreadable.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string text = content.str();
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

} // namespace

// Revocations are checked before any vouching, so a revoked key is refused even when a line lists
// it for the host.
Status check_known_hosts_text(std::string_view text, std::string_view host, std::uint16_t port,
                              std::string_view server_key) {
    // A revoked key is refused whatever host names the line has.
    GC_TRY(check_revocations(text, server_key));
    Vouch v = vouch(text, host, port, server_key);
    if (v.known)
        return {};
    if (v.changed_line)
        return fail("Key changed, line " + std::to_string(*v.changed_line));
    return fail(kUnknownKey);
}

std::vector<std::string> known_host_key_types(std::string_view text, std::string_view host,
                                              std::uint16_t port) {
    std::vector<std::string> types;
    // Types keep the order they are first seen in, so the file's first type leads the algorithm
    // list.
    for_each_host_key(text, host, port, [&](std::size_t, std::string_view type, std::string_view) {
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.emplace_back(type);
    });
    return types;
}

// Types outside kUsual, such as certificates or ssh-dss, are not moved forward. For example,
// {"ssh-rsa", "ssh-ed25519"} gives
// "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256".
std::string host_key_algorithms(const std::vector<std::string>& known_types) {
    static constexpr std::string_view kUsual[] = {
        "ssh-ed25519",         "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
        "ecdsa-sha2-nistp256", "rsa-sha2-512",        "rsa-sha2-256"};
    std::vector<std::string_view> order;
    auto add = [&](std::string_view algorithm) {
        if (std::find(order.begin(), order.end(), algorithm) == order.end())
            order.push_back(algorithm);
    };
    for (const auto& type : known_types) {
        if (type == "ssh-rsa") {
            add("rsa-sha2-512");
            add("rsa-sha2-256");
        } else if (std::find(std::begin(kUsual), std::end(kUsual), type) != std::end(kUsual)) {
            add(type);
        }
    }
    for (auto algorithm : kUsual)
        add(algorithm);
    std::string list;
    for (auto algorithm : order)
        list += (list.empty() ? "" : ",") + std::string(algorithm);
    return list;
}

std::optional<std::string> read_known_hosts(const std::filesystem::path& path) {
    return read_text(path);
}

Result<bool> server_key_known(std::string_view host, std::uint16_t port,
                              std::string_view server_key,
                              const std::filesystem::path& known_hosts,
                              const std::optional<std::filesystem::path>& global_known_hosts) {
    std::error_code ec;
    auto user = read_text(known_hosts);
    // A user file that is there but cannot be read is an error; a system
    // file that cannot be read is left out.
    if (!user && std::filesystem::exists(known_hosts, ec))
        return fail(kCannotRead);
    auto global = global_known_hosts ? read_text(*global_known_hosts) : std::nullopt;
    // Both files' revocations are checked before either vouches, so a revocation in the system
    // file overrides a user line that lists the key.
    if (user)
        GC_TRY(check_revocations(*user, server_key));
    if (global)
        GC_TRY(check_revocations(*global, server_key));
    Vouch in_user = user ? vouch(*user, host, port, server_key) : Vouch{};
    Vouch in_global = global ? vouch(*global, host, port, server_key) : Vouch{};
    if (in_user.known || in_global.known)
        return true;
    if (in_user.changed_line)
        return fail("Key changed, line " + std::to_string(*in_user.changed_line));
    // Only the system file's line is named with its path; a user line number stands alone.
    if (in_global.changed_line)
        return fail("Key changed, line " + std::to_string(*in_global.changed_line) + " of " +
                    global_known_hosts->string());
    // False both when neither file lists the key and when neither file could be read.
    return false;
}

Status check_server_key(std::string_view host, std::uint16_t port, std::string_view server_key,
                        const std::filesystem::path& known_hosts,
                        const std::optional<std::filesystem::path>& global_known_hosts) {
    if (GC_TRY(server_key_known(host, port, server_key, known_hosts, global_known_hosts)))
        return {};
    // The files are read again to tell "no readable file" (kCannotRead) from "key not listed"
    // (kUnknownKey).
    const bool any_file = read_text(known_hosts) ||
                          (global_known_hosts && read_text(*global_known_hosts));
    return fail(any_file ? kUnknownKey : kCannotRead);
}

Status add_known_host(const std::filesystem::path& known_hosts, std::string_view host,
                      std::uint16_t port, std::string_view type, std::string_view base64) {
    const std::string context = "cannot add the host to " + known_hosts.string();
    std::error_code ec;
    const std::filesystem::path folder = known_hosts.parent_path();
    // The folder is created and restricted to its owner only when it was missing. A failure to set
    // permissions is ignored through `ec`.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        if (!std::filesystem::create_directories(folder, ec))
            return fail(context + ": " + ec.message());
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // O_NOFOLLOW refuses a symlink at the file's path. Mode 0600 applies only when the file is
    // created, and O_APPEND leaves existing lines untouched.
    auto file = vesk_posix::Fd::open(known_hosts.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                                     0600);
    if (!file)
        return fail(context + ": " + file.error().message());
    // A last line without its line end keeps it.
    std::string line;
    // The whole file is read to check its last byte. If it cannot be read back, for example
    // because it is not UTF-8, no line end is added.
    if (auto text = read_text(known_hosts); text && !text->empty() && text->back() != '\n')
        line += '\n';
    // The host is written as given, neither lower-cased nor hashed. Reading matches it anyway,
    // since patterns are lowered before comparing.
    line += port == 22 ? std::string(host) : "[" + std::string(host) + "]:" + std::to_string(port);
    line += " " + std::string(type) + " " + std::string(base64) + "\n";
    if (!vesk_posix::write_all(file->get(), line) || !file->close())
        return fail(context + ": " + std::strerror(errno));
    return {};
}

} // namespace git_client
