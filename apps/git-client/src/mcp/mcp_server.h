#pragma once
// A Model Context Protocol server over stdio: JSON-RPC 2.0, one message per
// line. The application is built as for the window and drawn offscreen; every
// tool runs through the same operation executor as the window and the
// automation channel.

#include "app/git_client_app.h"

#include <memory>
#include <string>
#include <vector>

namespace git_client::mcp {

class Server {
public:
    explicit Server(std::unique_ptr<GitClientApp> app);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Handles one message line; returns the lines to send (answers and
    // notifications), none for a notification that needs no answer.
    std::vector<std::string> handle_line(std::string_view line);
    // Serves `in_fd` until end of input, writing to `out_fd`; 0 at end of
    // input, 1 when the output cannot be written.
    int serve(int in_fd, int out_fd);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace git_client::mcp
