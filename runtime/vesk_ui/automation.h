#pragma once
// The automation server: JSON-RPC 2.0 over a pair of file descriptors, one
// JSON object per line in each direction. The application is updated and
// drawn at a virtual size before every answer.
//
// Methods: resources; invoke {resource, action, args?: {value}};
// execute {class, kind, payload, context?}; poll {context}; cancel {context}
// (answers {"cancelled": bool}); accessibility;
// perform {node, action, value?}; key {key?, text?, modifiers?};
// pointer {kind: move|press|release|click|scroll, x, y, dy?, dx?, button?};
// settings; render {path, width?, height?}; wait_idle {timeout_ms}.
// Outcomes: {"outcome": "done"|"failed"|"started"|"not_handled",
// "message"?, "context"?} with contexts as 32 lowercase hex digits.

#include "vesk_ui/app.h"
#include "vesk_ui/theme.h"

#include "app_state/document.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vesk_ui::automation {

struct ServerOptions {
    Size size{1280, 800};
    double scale = 1.0;
    ThemeKind theme = ThemeKind::Dark;
    // Longer request lines are skipped whole and answered with an error.
    std::size_t max_line_bytes = 16u << 20;
};

class Server {
public:
    // Builds the server around an application widget, calling `app_created`
    // with the runtime's App as the window would.
    Server(std::unique_ptr<AppWidget> widget, std::function<void(App&)> app_created,
           app_state::Document document, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Answers one request line; a request without an id gets an error.
    std::string handle_line(std::string_view line);
    // Serves requests from `in_fd` until end of input; answers go to `out_fd`,
    // one line each, written whole. Returns 0 at end of input, 1 when the
    // output cannot be written.
    int serve(int in_fd, int out_fd);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vesk_ui::automation
