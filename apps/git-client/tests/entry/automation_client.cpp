/*
 * Runs the git-client binary as a child process in automation mode and talks to it one line at a
 * time over two pipes, one for its stdin and one for its stdout. request wraps a method in a
 * JSON-RPC envelope with a rising id. raw writes the line and blocks until one reply line arrives,
 * and call unwraps the reply's "result". Problems are reported as non-fatal gtest failures and
 * return empty values, so a test keeps running after a bad reply. finish closes the child's stdin
 * and collects its exit status.
 */
#include "automation_client.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace git_client::test {

// With GC_BINARY_DIR unset the path is relative to the working directory, e.g.
// "./apps/git-client/src/entry/git-client".
std::filesystem::path git_client_binary() {
    const char* dir = std::getenv("GC_BINARY_DIR");
    return std::filesystem::path(dir ? dir : ".") / "apps/git-client/src/entry/git-client";
}

AutomationClient::AutomationClient(const std::filesystem::path& cwd,
                                   std::map<std::string, std::string> env) {
    test_home();
    auto to_child = vesk_posix::make_pipe();
    auto from_child = vesk_posix::make_pipe();
    // On failure child_ stays empty, so finish later returns -1.
    if (!to_child || !from_child) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    // The child reads from the read end of one pipe and writes to the write end of the other; its
    // stderr is discarded, and the offscreen Qt platform lets the binary run without a display.
    vesk_posix::Spawn spec{.program = git_client_binary().string(),
                           .arguments = {"--automation"},
                           .cwd = cwd.string(),
                           .environment = {{"QT_QPA_PLATFORM", "offscreen"}},
                           .input = vesk_posix::Stream::to(to_child->read),
                           .output = vesk_posix::Stream::to(from_child->write),
                           .error_output = vesk_posix::Stream::null()};
    // Entries in env overwrite defaults of the same name, QT_QPA_PLATFORM included.
    for (const auto& [name, value] : env)
        spec.environment[name] = value;
    auto child = vesk_posix::spawn(spec);
    if (!child) {
        ADD_FAILURE() << "cannot start git-client: " << child.error().message();
        return;
    }
    // Only the parent's ends of the two pipes are kept as members.
    child_.emplace(std::move(*child));
    to_child_ = std::move(to_child->write);
    from_child_ = std::move(from_child->read);
}

// Members are destroyed in reverse order of declaration, so both pipe ends close before child_
// goes.
AutomationClient::~AutomationClient() = default;

// Serves a complete line from buffer_ when there is one; otherwise it waits up to timeout_ms for
// output and reads up to 64 KiB. The loop is needed because one read may bring part of a line or
// several lines. The timeout restarts on each poll, and nullopt means a timeout, a poll error, end
// of file or a read error; partial text stays buffered.
std::optional<std::string> AutomationClient::read_line(int timeout_ms) {
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            // The newline is dropped as well, and any further lines stay in buffer_ for later
            // calls.
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd fd{from_child_.get(), POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0)
            return std::nullopt;
        char chunk[65536];
        ssize_t n = ::read(from_child_.get(), chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// A short or failed write is reported but the reply is still awaited. Each reply has up to 60
// seconds, because replies are matched to requests only by their order.
std::string AutomationClient::raw(const std::string& line) {
    std::string out = line + "\n";
    if (::write(to_child_.get(), out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        ADD_FAILURE() << "write to git-client failed";
    auto reply = read_line(60000);
    if (!reply) {
        ADD_FAILURE() << "no reply to " << line.substr(0, 200);
        // An empty reply then fails JSON parsing in request, which adds a second failure naming
        // the text.
        return {};
    }
    return *reply;
}

nlohmann::json AutomationClient::request(const std::string& method, nlohmann::json params) {
    nlohmann::json req = {
        {"jsonrpc", "2.0"}, {"id", next_id_++}, {"method", method}, {"params", std::move(params)}};
    std::string reply = raw(req.dump());
    // With exceptions off, malformed text yields a discarded value instead of throwing, and that
    // value is returned as it is.
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded())
        ADD_FAILURE() << "not JSON: " << reply;
    return parsed;
}

nlohmann::json AutomationClient::call(const std::string& method, nlohmann::json params) {
    nlohmann::json reply = request(method, std::move(params));
    // An error reply or a discarded parse both lack "result" and come back as null.
    if (!reply.contains("result")) {
        ADD_FAILURE() << method << " failed: " << reply.dump();
        return nullptr;
    }
    return reply["result"];
}

int AutomationClient::finish() {
    // Closing stdin gives the child end of file on its request stream; wait then collects its
    // status. A second call returns -1.
    to_child_.reset();
    if (!child_)
        return -1;
    const int status = child_->wait();
    child_.reset();
    return status;
}

} // namespace git_client::test
