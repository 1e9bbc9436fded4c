#include "transport/registry.h"

#include "http_transport/http_factory.h"
#include "transport/daemon_transport.h"
#include "repository/detail/git_handles.h"
#include "ssh_transport/subtransport.h"

#include <git2/sys/transport.h>

#include <optional>
#include <string>

namespace git_client {

namespace {

struct Scheme {
    const char* prefix;
    git_transport_cb factory;
};

// The outcome of the one registration attempt: empty on success.
std::optional<std::string> register_all() {
    ensure_libgit2();
    const Scheme schemes[] = {
        {"http", http_transport_factory},   {"https", http_transport_factory},
        {"ssh", ssh_transport_factory},     {"git+ssh", ssh_transport_factory},
        {"ssh+git", ssh_transport_factory}, {"git", daemon_transport_factory},
    };
    for (const auto& scheme : schemes) {
        if (int code = git_transport_register(scheme.prefix, scheme.factory, nullptr); code < 0)
            return git_error_text(code);
    }
    return std::nullopt;
}

} // namespace

Status ensure_registration() {
    // A function-local static is initialised exactly once, even when several
    // threads arrive together.
    static const std::optional<std::string> failure = register_all();
    if (failure)
        return fail(*failure);
    return {};
}

} // namespace git_client
