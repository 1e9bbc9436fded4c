/*
 * Gives libgit2 a smart transport whose streams are pipes to git upload-pack or receive-pack
 * running as child processes. local_transport offers it only when the remote URL resolves to a
 * local directory and git can be found. Each action starts one PackProcess, and PackStream
 * forwards libgit2's reads and writes to it. close waits for that process to end and reports how
 * it ended. The path helpers decide what counts as local and how the path is passed to git.
 */
#include "transport/local_transport.h"

#include "repository/detail/network_context.h"
#include "repository/detail/smart_subtransport.h"
#include "transport/pack_process.h"

#include "posix/child.h"
#include "url/url.h"

#include <sys/stat.h>

namespace git_client {

namespace {

// Holds the process jointly with the subtransport, so close() can still finish it after libgit2
// has dropped the stream.
class PackStream : public SmartStream {
public:
    explicit PackStream(std::shared_ptr<PackProcess> process) : process_(std::move(process)) {}
    Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        return process_->read(buffer, capacity);
    }
    Status write(const char* data, std::size_t length) override {
        return process_->write(data, length);
    }

private:
    std::shared_ptr<PackProcess> process_;
};

class LocalSubtransport : public SmartSubtransport {
public:
    explicit LocalSubtransport(std::shared_ptr<TransferGuard> guard) : guard_(std::move(guard)) {}

    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override {
        auto path = local_remote_path(url);
        if (!path)
            return fail("not a local repository: " + url);
        // Only the upload-pack listing starts upload-pack; any other service starts receive-pack.
        const char* command = service == GIT_SERVICE_UPLOADPACK_LS ? "upload-pack" : "receive-pack";
        // One child per subtransport at a time; a second action before close() is an error.
        if (process_)
            return fail(std::string("git ") + command + " is already running");
        process_ = GC_TRY(PackProcess::start({command, repository_argument(*path)}, guard_));
        return std::make_unique<PackStream>(process_);
    }

    // libgit2 closes after the stream is gone, and again when it frees the
    // transport.
    Status close() override {
        // Moving the process out first makes the second close() find nothing and succeed instead
        // of waiting again.
        auto process = std::move(process_);
        process_.reset();
        if (process)
            return process->finish();
        return {};
    }

private:
    std::shared_ptr<TransferGuard> guard_;
    std::shared_ptr<PackProcess> process_;
};

} // namespace

std::optional<std::string> local_remote_path(std::string_view url) {
    constexpr std::string_view kFile = "file://";
    if (url.starts_with(kFile)) {
        // As libgit2 reads a file URL: an absolute path, or one on "localhost".
        std::string_view rest = url.substr(kFile.size());
        if (rest.starts_with("localhost/"))
            rest.remove_prefix(std::string_view("localhost").size());
        if (!rest.starts_with("/") || rest.size() < 2 || rest[1] == '/')
            return std::nullopt;
        return url::percent_decode(rest);
    }
    if (url.empty() || url.find(':') != std::string_view::npos)
        return std::nullopt;
    const std::string path(url);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return path;
}

std::optional<std::string> git_served_path(std::string_view url) {
    auto path = local_remote_path(url);
    if (!path || !vesk_posix::find_program("git"))
        return std::nullopt;
    return path;
}

std::string repository_argument(const std::string& path) {
    // "-repo" becomes "./-repo", so git does not read it as an option.
    return path.starts_with("-") ? "./" + path : path;
}

int local_transport(git_transport** out, git_remote* owner, git_direction direction) {
    *out = nullptr;
    // For a push the push URL wins when set; otherwise the remote's URL is used.
    const char* url = direction == GIT_DIRECTION_PUSH ? git_remote_pushurl(owner) : nullptr;
    if (!url)
        url = git_remote_url(owner);
    // Returning 0 with *out left null lets libgit2 choose its own transport.
    if (!url || !git_served_path(url))
        return 0;
    return make_smart_transport(
        out, owner, std::make_unique<LocalSubtransport>(current_transfer_guard()), Rpc::Off);
}

} // namespace git_client
