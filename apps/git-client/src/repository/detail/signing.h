#pragma once
// Signing commits as git signs them when commit.gpgSign is set: the commit's
// bytes go to the program gpg.format names (gpg for "openpgp", gpgsm for
// "x509", ssh-keygen for "ssh", each replaceable by gpg.<format>.program),
// with the key user.signingKey names, and the signature it returns is stored
// in the commit's "gpgsig" header.

#include "repository/error.h"

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// The signature of `content` (a commit object's bytes) when the
// configuration asks commits to be signed; nothing when it does not. The
// signing program failing, or a format or key git would refuse, is an error:
// the commit must then not be written unsigned. `committer` names the
// default OpenPGP key, as git takes it.
Result<std::optional<std::string>> commit_signature(git_repository* repo,
                                                    std::string_view content,
                                                    const git_signature* committer);

} // namespace git_client
