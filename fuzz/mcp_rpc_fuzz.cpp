// libFuzzer harness: what an MCP client sends to `git-client --mcp`, one
// message per input, to the real server on the demonstration repository
// (which lives in memory: no tool call reaches a disk). Inputs asking for a
// screen image are skipped: drawing is not what is being read.

#include "app/demo/demo_repository.h"
#include "mcp/mcp_server.h"

#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace git_client;
    static mcp::Server* server = [] {
        auto app = std::make_unique<GitClientApp>(demo_repository(), std::nullopt, false, "");
        app->state().fixed_now = kDemoNow;
        auto* made = new mcp::Server(std::move(app));
        (void)made->handle_line(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
        return made;
    }();
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (line.find("screen/") != std::string_view::npos)
        return 0;
    (void)server->handle_line(line);
    return 0;
}
