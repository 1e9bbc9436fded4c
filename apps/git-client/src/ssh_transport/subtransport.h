#pragma once
// The SSH subtransport that libgit2's smart transport drives, its stream, and
// the transport factory registered for the "ssh", "git+ssh" and "ssh+git"
// schemes.

#include "repository/detail/smart_subtransport.h"
#include "ssh_transport/session.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace git_client {

class SshStream : public SmartStream {
public:
    explicit SshStream(std::shared_ptr<SshSession> session) : session_(std::move(session)) {}
    Result<std::size_t> read(char* buffer, std::size_t capacity) override;
    Status write(const char* data, std::size_t length) override;

private:
    std::shared_ptr<SshSession> session_;
};

class SshSubtransport : public SmartSubtransport {
public:
    SshSubtransport(std::optional<std::string> configured_user,
                    std::shared_ptr<TransferGuard> guard)
        : configured_user_(std::move(configured_user)), guard_(std::move(guard)) {}
    // Opens the one session of this transport for an advertisement request;
    // every failure reads "SSH: " + its own text.
    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override;
    // Takes the session out of the slot and ends it; succeeds without one.
    Status close() override;

private:
    std::optional<std::string> configured_user_;
    std::shared_ptr<TransferGuard> guard_;
    std::mutex slot_mutex_;
    std::shared_ptr<SshSession> session_;
};

// libgit2 transport factory for the SSH schemes: refuses custom SSH commands
// (core.sshCommand, GIT_SSH_COMMAND, GIT_SSH), reads "credential.username"
// and builds a smart transport with RPC off. Needs a network context.
int ssh_transport_factory(git_transport** out, git_remote* owner, void* param);

} // namespace git_client
