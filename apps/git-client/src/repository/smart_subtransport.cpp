/*
 * Adapts a SmartSubtransport to libgit2's smart transport. make_smart_transport passes libgit2 a
 * definition whose callback wraps the subtransport in a Shim, and sub_action wraps each stream it
 * opens in a StreamShim. Every stream open, read and write first checks the operation's
 * TransferGuard, taken from the calling thread when the transport is made, and reads are counted
 * by a PktMeter. With RPC off the advertisement stream is kept and handed out again for the
 * exchange.
 */
#include "repository/detail/smart_subtransport.h"

#include "repository/detail/network_context.h"

#include <new>
#include <optional>

namespace git_client {

namespace {

struct Shim;

// base must stay the first member: libgit2 hands back a pointer to it, and the callbacks cast that
// pointer to the whole StreamShim.
struct StreamShim {
    git_smart_subtransport_stream base{};
    std::unique_ptr<SmartStream> impl;
    Shim* owner = nullptr;
    std::shared_ptr<TransferGuard> guard;
    // Always set in sub_action before libgit2 sees the stream, so stream_read dereferences it
    // without a check.
    std::optional<PktMeter> meter;
};

struct Shim {
    git_smart_subtransport base{};
    std::unique_ptr<SmartSubtransport> impl;
    Rpc rpc = Rpc::On;
    std::shared_ptr<TransferGuard> guard; // the operation's, shared by its streams
    StreamShim* kept = nullptr;           // the advertisement stream while RPC is off
};

bool is_advertisement(git_smart_service_t service) {
    return service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_RECEIVEPACK_LS;
}

// Checks the guard, reads, then has the meter count the bytes read, which may stop the transfer;
// bytes_read stays zero on every failure.
int stream_read(git_smart_subtransport_stream* stream, char* buffer, size_t size,
                size_t* bytes_read) {
    auto* shim = reinterpret_cast<StreamShim*>(stream);
    *bytes_read = 0;
    TransferGuard::OnNetwork on_network(*shim->guard);
    if (auto go_on = shim->guard->check(); !go_on)
        return report_to_libgit2(go_on.error());
    auto result = shim->impl->read(buffer, size);
    if (!result)
        return report_to_libgit2(result.error());
    if (auto within = shim->meter->count(*shim->guard, buffer, *result); !within)
        return report_to_libgit2(within.error());
    *bytes_read = *result;
    return 0;
}

int stream_write(git_smart_subtransport_stream* stream, const char* buffer, size_t length) {
    auto* shim = reinterpret_cast<StreamShim*>(stream);
    TransferGuard::OnNetwork on_network(*shim->guard);
    if (auto go_on = shim->guard->check(); !go_on)
        return report_to_libgit2(go_on.error());
    auto result = shim->impl->write(buffer, length);
    if (!result)
        return report_to_libgit2(result.error());
    return 0;
}

void stream_free(git_smart_subtransport_stream* stream) {
    auto* shim = reinterpret_cast<StreamShim*>(stream);
    // Clears the Shim's kept pointer so a later exchange request cannot be handed this freed
    // stream; owner is null once the Shim is gone.
    if (shim->owner && shim->owner->kept == shim)
        shim->owner->kept = nullptr;
    delete shim;
}

int sub_action(git_smart_subtransport_stream** out, git_smart_subtransport* transport,
               const char* url, git_smart_service_t service) {
    auto* shim = reinterpret_cast<Shim*>(transport);
    *out = nullptr;
    // Example: a fetch with RPC off opens the upload-pack advertisement stream, and the following
    // upload-pack request gets that same stream back rather than a new connection; with nothing
    // kept, the request fails.
    if (shim->rpc == Rpc::Off && !is_advertisement(service)) {
        if (!shim->kept)
            return report_to_libgit2(Error("no open stream for the Git exchange"));
        *out = &shim->kept->base;
        return 0;
    }
    TransferGuard::OnNetwork on_network(*shim->guard);
    if (auto go_on = shim->guard->check(); !go_on)
        return report_to_libgit2(go_on.error());
    auto stream = shim->impl->action(url ? url : "", service);
    if (!stream)
        return report_to_libgit2(stream.error());
    // An allocation failure is reported to libgit2 as out of memory instead of throwing.
    auto* wrapped = new (std::nothrow) StreamShim;
    if (!wrapped) {
        git_error_set_oom();
        return -1;
    }
    wrapped->base.subtransport = transport;
    wrapped->base.read = stream_read;
    wrapped->base.write = stream_write;
    wrapped->base.free = stream_free;
    wrapped->impl = std::move(*stream);
    wrapped->owner = shim;
    wrapped->guard = shim->guard;
    // Over one persistent channel the exchange follows the advertisement;
    // over stateless requests each response is one or the other.
    wrapped->meter.emplace(!is_advertisement(service)  ? PktMeter::Start::Exchange
                           : shim->rpc == Rpc::Off     ? PktMeter::Start::Advertisement
                                                       : PktMeter::Start::WholeAdvertisement);
    // A newer advertisement stream replaces any earlier kept one.
    if (shim->rpc == Rpc::Off)
        shim->kept = wrapped;
    *out = &wrapped->base;
    return 0;
}

int sub_close(git_smart_subtransport* transport) {
    auto* shim = reinterpret_cast<Shim*>(transport);
    auto result = shim->impl->close();
    if (!result)
        return report_to_libgit2(result.error());
    return 0;
}

void sub_free(git_smart_subtransport* transport) {
    auto* shim = reinterpret_cast<Shim*>(transport);
    // libgit2 frees its streams before the subtransport; a stream that is still
    // kept only loses its back pointer.
    if (shim->kept)
        shim->kept->owner = nullptr;
    delete shim;
}

// What create_subtransport moves into the new Shim; after the first call its impl and guard are
// empty.
struct Pending {
    std::unique_ptr<SmartSubtransport> impl;
    Rpc rpc;
    std::shared_ptr<TransferGuard> guard;
};

int create_subtransport(git_smart_subtransport** out, git_transport*, void* param) {
    auto* pending = static_cast<Pending*>(param);
    auto* shim = new (std::nothrow) Shim;
    if (!shim) {
        git_error_set_oom();
        return -1;
    }
    shim->base.action = sub_action;
    shim->base.close = sub_close;
    shim->base.free = sub_free;
    shim->impl = std::move(pending->impl);
    shim->rpc = pending->rpc;
    shim->guard = std::move(pending->guard);
    *out = &shim->base;
    return 0;
}

} // namespace

int make_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<SmartSubtransport> subtransport, Rpc rpc) {
    // The guard is taken from the calling thread, and every stream of this transport checks that
    // same guard.
    Pending pending{std::move(subtransport), rpc, current_transfer_guard()};
    git_smart_subtransport_definition definition{};
    definition.callback = create_subtransport;
    definition.rpc = rpc == Rpc::On ? 1 : 0;
    definition.param = &pending;
    // libgit2 calls the definition's callback before returning, so `pending`
    // only has to live for this call.
    return git_transport_smart(out, owner, &definition);
}

// Sets libgit2's last error to a network error holding the whole error chain and returns -1, the
// failure code each callback here returns.
int report_to_libgit2(const Error& error) {
    git_error_set_str(GIT_ERROR_NET, error.chain().c_str());
    return -1;
}

} // namespace git_client
