/*
 * Produces a commit's signature when commit.gpgSign is set, with program and key chosen from
 * gpg.format, the per-format program setting and user.signingKey. commit_signature reads a
 * configuration snapshot and configured_signer turns it into a Signer. gpg and gpgsm sign the
 * content piped to them, while ssh-keygen signs a copy written into a private temporary folder.
 * Either program runs under a time and output limit, and a failure becomes text built from its
 * standard error without gpg's status lines.
 */
#include "repository/detail/signing.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/text.h"

#include "bounded_command/bounded_command.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace git_client {

namespace {

using namespace std::chrono_literals;

// The signing program may ask for a passphrase in a window of its own.
constexpr auto kSigningTimeLimit = 2min;
// The most output a signing program may write, 1 MiB; more ends the run as OutputTooLarge.
constexpr std::size_t kSignatureLimit = std::size_t(1) << 20;

enum class Format { OpenPgp, X509, Ssh };

struct Signer {
    Format format = Format::OpenPgp;
    std::string program;
    std::string key;
};

// Resolves format, program and key from the configuration. An unset gpg.format means openpgp with
// gpg; x509 uses gpg.x509.program or else gpgsm, never gpg.program. An unset or empty
// user.signingKey fails for ssh and otherwise becomes the committer's "name <email>", read from
// committer.
Result<Signer> configured_signer(git_config* config, const git_signature* committer) {
    Signer signer;
    const std::string format = config_value(config, "gpg.format").value_or("openpgp");
    std::string fallback = "gpg";
    if (format == "openpgp") {
        signer.format = Format::OpenPgp;
    } else if (format == "x509") {
        signer.format = Format::X509;
        fallback = "gpgsm";
    } else if (format == "ssh") {
        signer.format = Format::Ssh;
        fallback = "ssh-keygen";
    } else {
        return fail("cannot sign the commit: gpg.format is \"" + format +
                    "\", which is none of openpgp, x509 and ssh");
    }
    // gpg.program is the older name of the OpenPGP program.
    signer.program = config_value(config, "gpg." + format + ".program")
                         .or_else([&] {
                             return signer.format == Format::OpenPgp
                                        ? config_value(config, "gpg.program")
                                        : std::nullopt;
                         })
                         .value_or(fallback);
    signer.key = config_value(config, "user.signingKey").value_or("");
    if (signer.key.empty()) {
        if (signer.format == Format::Ssh)
            return fail("cannot sign the commit: user.signingKey must name the SSH key to sign "
                        "with (a key file, or a public key starting with \"key::\")");
        signer.key = std::string(committer->name) + " <" + committer->email + ">";
    }
    return signer;
}

// What the signing program said, without the machine-readable status lines.
std::string program_said(std::string_view output) {
    std::string said;
    // Example: "[GNUPG:] KEY_CONSIDERED …\ngpg: signing failed\n" leaves "gpg: signing failed";
    // status and blank lines are dropped, and the rest are trimmed and joined by newlines.
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.starts_with("[GNUPG:]") || trim(line).empty())
            continue;
        if (!said.empty())
            said += "\n";
        said += trim(line);
    }
    return lossy_utf8(said);
}

// Describes why the program could not be run at all, checked in this order: not found, out of
// time, too much output, then the system error.
std::string ending(const bounded_command::Failure& failure, const std::string& program) {
    if (failure.not_found())
        return program + " was not found";
    if (failure.kind == bounded_command::FailureKind::TimedOut)
        return program + " did not finish within two minutes";
    if (failure.kind == bounded_command::FailureKind::OutputTooLarge)
        return program + " wrote more than a signature";
    return program + " could not be run: " + failure.os_error.message();
}

// Used when the program ran but gave no usable signature; its own words are appended only when
// there are any.
Result<std::string> refused(const std::string& program, const bounded_command::Finished& ran) {
    std::string reason = program + " failed to sign the commit";
    const std::string said = program_said(ran.error_output);
    return fail(said.empty() ? reason : reason + ": " + said);
}

// gpg and gpgsm: the content on standard input, an armored detached
// signature on standard output, the status lines on standard error.
Result<std::string> sign_with_gpg(const Signer& signer, std::string_view content) {
    // --status-fd=2 sends gpg's status lines to the captured standard error; -bsau asks for a
    // detached, armored signature made with the given local user key.
    auto ran = bounded_command::run({.program = signer.program,
                                     .arguments = {"--status-fd=2", "-bsau", signer.key},
                                     .input = std::string(content),
                                     .error_output = bounded_command::Stream::Capture,
                                     .output_limit = kSignatureLimit,
                                     .time_limit = kSigningTimeLimit});
    if (!ran)
        return fail("cannot sign the commit: " + ending(ran.error(), signer.program));
    const std::string& status = ran->error_output;
    // SIG_CREATED must open a line, either the first line or one after a newline, so the same text
    // inside another line does not count.
    const bool created =
        status.starts_with("[GNUPG:] SIG_CREATED ") ||
        status.find("\n[GNUPG:] SIG_CREATED ") != std::string::npos;
    // A zero exit alone is not enough: the status must report the signature and the output must
    // hold it.
    if (!ran->success || !created || ran->output.empty())
        return refused(signer.program, *ran);
    std::string signature;
    // Carriage returns are dropped, so the stored signature has bare newlines.
    for (char c : ran->output)
        if (c != '\r')
            signature += c;
    return signature;
}

// A folder only this process can read, removed with everything in it.
class PrivateFolder {
public:
    // mkdtemp replaces the six X's and creates the folder with owner-only permissions; TMPDIR,
    // when set and non-empty, is used in place of /tmp.
    static Result<PrivateFolder> make() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/git-client-sign-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return fail("cannot sign the commit: cannot make a temporary folder");
        return PrivateFolder(pattern);
    }
    PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    // Removes the folder and every file in it, ignoring any error.
    ~PrivateFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

private:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

Status write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << bytes) || !out.flush())
        return fail("cannot sign the commit: cannot write " + path);
    return {};
}

// A key file path as git takes it: "~/" is the home folder.
std::string key_path(const std::string& key) {
    // Example: with HOME=/home/u, "~/.ssh/id_ed25519" becomes "/home/u/.ssh/id_ed25519", as
    // substr(1) keeps the slash; without HOME, or for a "~user/" form, the key is returned
    // unchanged.
    if (key.starts_with("~/"))
        if (const char* home = std::getenv("HOME"))
            return std::string(home) + key.substr(1);
    return key;
}

// ssh-keygen -Y sign: the content in a file, the signature beside it in
// "<file>.sig". A public key given literally ("key::ssh-ed25519 …" or
// "ssh-ed25519 …") is signed with by the SSH agent (-U).
Result<std::string> sign_with_ssh(const Signer& signer, std::string_view content) {
    // The folder, the content copy and the signature file are all removed when the function
    // returns, on success or failure.
    PrivateFolder folder = GC_TRY(PrivateFolder::make());
    const std::string buffer = folder.path() + "/commit";
    GC_TRY(write_file(buffer, content));
    std::vector<std::string> arguments{"-Y", "sign", "-n", "git", "-f"};
    const bool literal = signer.key.starts_with("key::") || signer.key.starts_with("ssh-");
    if (literal) {
        const std::string key_file = folder.path() + "/key.pub";
        // The five-character "key::" prefix is stripped so the file holds a plain public key line.
        GC_TRY(write_file(key_file, signer.key.starts_with("key::") ? signer.key.substr(5)
                                                                      : signer.key));
        arguments.push_back(key_file);
        arguments.push_back("-U");
    } else {
        arguments.push_back(key_path(signer.key));
    }
    // The file to sign comes last; ssh-keygen writes the signature beside it with ".sig" appended,
    // which is read below.
    arguments.push_back(buffer);
    auto ran = bounded_command::run({.program = signer.program,
                                     .arguments = arguments,
                                     .output = bounded_command::Stream::Discard,
                                     .error_output = bounded_command::Stream::Capture,
                                     .output_limit = kSignatureLimit,
                                     .time_limit = kSigningTimeLimit});
    if (!ran)
        return fail("cannot sign the commit: " + ending(ran.error(), signer.program));
    if (!ran->success)
        return refused(signer.program, *ran);
    std::ifstream in(buffer + ".sig", std::ios::binary);
    std::string signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error other than end of file empties the signature, so the attempt counts as refused
    // rather than returning partial bytes.
    if (!in.good() && !in.eof())
        signature.clear();
    if (signature.empty())
        return refused(signer.program, *ran);
    return signature;
}

} // namespace

// Returns an empty optional when commit.gpgSign is unset or false, a signature when signing
// succeeds, and an error otherwise; every setting comes from one snapshot of the configuration.
Result<std::optional<std::string>> commit_signature(git_repository* repo,
                                                    std::string_view content,
                                                    const git_signature* committer) {
    git_config* raw = nullptr;
    if (int rc = git_repository_config_snapshot(&raw, repo); rc < 0)
        return std::unexpected(git_plain(rc));
    ConfigPtr config(raw);
    if (!config_flag(config.get(), "commit.gpgSign", false))
        return std::optional<std::string>();
    const Signer signer = GC_TRY(configured_signer(config.get(), committer));
    if (signer.format == Format::Ssh)
        return std::optional<std::string>(GC_TRY(sign_with_ssh(signer, content)));
    return std::optional<std::string>(GC_TRY(sign_with_gpg(signer, content)));
}

} // namespace git_client
