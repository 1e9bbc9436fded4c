#pragma once
// Asking Git credential helpers for a user name and password, and telling
// them whether the server took it ("store") or refused it ("erase"), as
// `git credential approve` and `reject` do. The application itself keeps
// nothing: the values never reach a log, an error text or the disk.

#include "http_transport/credential_scope.h"
#include "http_transport/limits.h"
#include "repository/credentials.h"
#include "repository/error.h"

#include <git2.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// Reads one helper's answer: its "username=" and "password=" lines ("\n" or
// "\r\n" line ends) fill whichever of the two is still missing; other lines
// are ignored. Fails for output that is not valid UTF-8.
Status read_helper_answer(std::string_view output, std::optional<std::string>& username,
                          std::optional<std::string>& password);

// Runs the scope's helpers in order until one set of them has supplied both a
// user name and a password. All helpers share one deadline: the helper budget,
// cut short by `operation_deadline`.
Result<Credentials> obtain_credentials(const CredentialScope& scope,
                                       std::chrono::steady_clock::time_point operation_deadline,
                                       const HttpLimits& limits);

enum class HelperVerdict { Accepted, Rejected };

// Runs every helper of the scope with "store" (accepted) or "erase"
// (rejected) and the credentials, within `deadline`; a helper that fails is
// passed over.
void tell_helpers(const CredentialScope& scope, const Credentials& credentials,
                  HelperVerdict verdict, std::chrono::steady_clock::time_point deadline,
                  const HttpLimits& limits);

// For transports that ask libgit2 for credentials: the helpers configured in
// `config` for `url`, with `username` (from the URL) when given.
Result<Credentials> credentials_from_helpers(git_config* config, std::string_view url,
                                             std::optional<std::string_view> username);

} // namespace git_client
