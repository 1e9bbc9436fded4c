#pragma once
// The HTTP client of one remote operation for `remote_url`: certificate
// verification always on, optional extra roots from "http.sslCAInfo", the
// proxy of "http.proxy" (else the environment's), redirects left to the
// caller, user agent "git/vesk"; each setting also as "http.<url>.<key>".

#include "http_transport/limits.h"
#include "repository/error.h"

#include "vesk_net/http.h"

#include <git2.h>

#include <cstdint>

namespace git_client {

// The largest CA bundle accepted (exactly this size is allowed).
inline constexpr std::uint64_t kCaBundleLimit = 4'194'304;

Result<vesk_net::http::Client> build_http_client(git_config* config, const HttpLimits& limits,
                                                 std::string_view remote_url);

} // namespace git_client
