#pragma once
// Drives the real git-client binary through its automation channel
// (JSON-RPC 2.0, one object per line on stdin/stdout).

#include "posix/child.h"
#include "posix/fd.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace git_client::test {

// The git-client program of this build.
std::filesystem::path git_client_binary();

class AutomationClient {
public:
    // Starts `git-client --automation` in `cwd` with `env` added to the
    // environment (the test environment's HOME and XDG_CONFIG_HOME apply).
    explicit AutomationClient(const std::filesystem::path& cwd,
                              std::map<std::string, std::string> env = {});
    ~AutomationClient();
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    // Sends a request and returns the whole reply object.
    nlohmann::json request(const std::string& method, nlohmann::json params = nlohmann::json::object());
    // The reply's "result" (fails the test on an error reply).
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object());
    // Sends a raw line and returns the reply line.
    std::string raw(const std::string& line);
    // Closes stdin and waits for the exit status.
    int finish();

private:
    std::optional<std::string> read_line(int timeout_ms);
    std::optional<vesk_posix::Child> child_; // killed when the client goes
    vesk_posix::Fd to_child_;
    vesk_posix::Fd from_child_;
    std::string buffer_;
    int next_id_ = 1;
};

} // namespace git_client::test
