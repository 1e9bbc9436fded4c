#pragma once
// Adapter between libgit2's smart-transport interface and the application's
// own subtransports: libgit2 keeps speaking the Git protocol, a subtransport
// only moves bytes.

#include "repository/error.h"

#include <git2.h>
#include <git2/sys/transport.h>

#include <cstddef>
#include <memory>
#include <string>

namespace git_client {

class SmartStream {
public:
    virtual ~SmartStream() = default;
    // Bytes from the server into `buffer`; 0 means the end of the data.
    virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
    // Sends all of `data` or fails.
    virtual Status write(const char* data, std::size_t length) = 0;
};

class SmartSubtransport {
public:
    virtual ~SmartSubtransport() = default;
    virtual Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                        git_smart_service_t service) = 0;
    virtual Status close() = 0;
};

// RPC on: every action asks the subtransport for a new stream (stateless
// request/response pairs). RPC off: only the two advertisement services reach
// the subtransport and the stream they return is handed back for the exchange
// that follows (one persistent channel).
enum class Rpc { Off, On };

// Builds a libgit2 smart transport for `owner` around `subtransport`. Returns
// 0, or a negative code with libgit2's last error set.
int make_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<SmartSubtransport> subtransport, Rpc rpc);

// Hands `error` to libgit2 as its last error (network class) and returns -1,
// the value a failing callback gives back to libgit2.
int report_to_libgit2(const Error& error);

} // namespace git_client
