#include "pipe_transport.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/smart_subtransport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace git_client::test {

namespace {

class PipeStream : public SmartStream {
public:
    PipeStream(pid_t pid, int in, int out) : pid_(pid), to_child_(in), from_child_(out) {}
    ~PipeStream() override {
        if (to_child_ >= 0)
            ::close(to_child_);
        if (from_child_ >= 0)
            ::close(from_child_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        ssize_t n;
        do {
            n = ::read(from_child_, buffer, capacity);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return fail("pipe read failed");
        return static_cast<std::size_t>(n);
    }
    Status write(const char* data, std::size_t length) override {
        while (length > 0) {
            ssize_t n = ::write(to_child_, data, length);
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
    pid_t pid_;
    int to_child_;
    int from_child_;
};

class PipeSubtransport : public SmartSubtransport {
public:
    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override {
        const std::string prefix = "testpipe://";
        std::string path = url.substr(prefix.size());
        const char* program = service == GIT_SERVICE_UPLOADPACK_LS ? "upload-pack" : "receive-pack";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return fail("pipe failed");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execlp("git", "git", program, path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        return std::make_unique<PipeStream>(pid, in[1], out[0]);
    }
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
        signal(SIGPIPE, SIG_IGN);
        git_transport_register("testpipe", pipe_factory, nullptr);
    });
}

} // namespace git_client::test
