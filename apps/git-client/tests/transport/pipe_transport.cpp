/*
 * Registers a "testpipe" libgit2 transport that serves a URL by running git upload-pack or git
 * receive-pack on the path after the scheme. It talks to that program over two pipes. For each
 * service request, PipeSubtransport::action starts a child and returns a PipeStream that owns the
 * child and this side's ends of both pipes. make_smart_transport wraps the subtransport for
 * libgit2. register_pipe_transport must run before any testpipe URL is used, and it registers only
 * once.
 */
#include "pipe_transport.h"

#include "posix/child.h"
#include "posix/fd.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/smart_subtransport.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace git_client::test {

namespace {

class PipeStream : public SmartStream {
public:
    PipeStream(vesk_posix::Child child, vesk_posix::Fd to_child, vesk_posix::Fd from_child)
        : child_(std::move(child)), to_child_(std::move(to_child)),
          from_child_(std::move(from_child)) {}
    // Order matters here: closing the child's input first lets git see end of input and exit, so
    // the wait below reaps a child that is ending rather than one still blocked on a read.
    ~PipeStream() override {
        // Without its input, git ends by itself.
        to_child_.reset();
        from_child_.reset();
        child_.wait();
    }
    // Retries when interrupted by a signal. It may return fewer bytes than capacity, and returns 0
    // once git has closed its output.
    Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        ssize_t n;
        do {
            n = ::read(from_child_.get(), buffer, capacity);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return fail("pipe read failed");
        return static_cast<std::size_t>(n);
    }
    // Loops because a pipe write may take only part of the data. For example, 70000 bytes may go
    // as 65536 and then 4464.
    Status write(const char* data, std::size_t length) override {
        while (length > 0) {
            ssize_t n = ::write(to_child_.get(), data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail("pipe write failed");
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    vesk_posix::Child child_;
    vesk_posix::Fd to_child_;
    vesk_posix::Fd from_child_;
};

class PipeSubtransport : public SmartSubtransport {
public:
    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override {
        const std::string prefix = "testpipe://";
        std::string path = url.substr(prefix.size());
        const char* program = service == GIT_SERVICE_UPLOADPACK_LS ? "upload-pack" : "receive-pack";
        auto to_child = vesk_posix::make_pipe();
        auto from_child = vesk_posix::make_pipe();
        if (!to_child || !from_child)
            return fail("pipe failed");
        auto child = vesk_posix::spawn({.program = "git",
                                        .arguments = {program, path},
                                        .input = vesk_posix::Stream::to(to_child->read),
                                        .output = vesk_posix::Stream::to(from_child->write)});
        if (!child)
            return fail("cannot start git " + std::string(program));
        return std::make_unique<PipeStream>(std::move(*child), std::move(to_child->write),
                                            std::move(from_child->read));
    }
    // Nothing to release here; each child ends in its stream's destructor.
    Status close() override { return {}; }
};

int pipe_factory(git_transport** out, git_remote* owner, void*) {
    return make_smart_transport(out, owner, std::make_unique<PipeSubtransport>(), Rpc::Off);
}

} // namespace

void register_pipe_transport() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensure_libgit2();
        // SIGPIPE is ignored for the whole process, so a write to a git that has already exited
        // fails in write() and is reported, rather than killing the test.
        signal(SIGPIPE, SIG_IGN);
        git_transport_register("testpipe", pipe_factory, nullptr);
    });
}

} // namespace git_client::test
