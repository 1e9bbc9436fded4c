/*
 * Serves the application over newline-delimited JSON-RPC 2.0. serve reads lines from a descriptor,
 * handle_line validates each message, and dispatch answers requests; replies and notifications
 * collect in Impl::out and are written back one per line. The application runs headless inside a
 * FrameHarness. Tools outside the Remote group run to completion within the call. A Remote tool
 * starts a lifecycle operation, is kept as the single pending call, and is answered later from
 * tick. tick runs after each request and on each idle wakeup: it renders, sends progress, delivers
 * the pending result and tells subscribers when the snapshot changed.
 */
#include "mcp/mcp_server.h"

#include "actions/operation.h"
#include "mcp/mcp_resources.h"
#include "mcp/mcp_tools.h"
#include "posix/fd.h"

#include "vesk_ui/harness.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <random>
#include <set>

namespace git_client::mcp {

namespace {

using nlohmann::json;

// Answered whenever the client proposes a version not in kVersions.
constexpr std::string_view kLatestVersion = "2025-11-25";
// Versions echoed back when the client proposes one of them.
constexpr std::string_view kVersions[] = {"2025-11-25", "2025-06-18"};
// 16 << 20 = 16,777,216 bytes. It caps both a line given to handle_line and the unterminated input
// serve may buffer.
constexpr std::size_t kMaxLineBytes = 16u << 20;

// Standard JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Thrown by handle_line and its callees and caught in handle_line, which turns it into an error
// reply carrying whatever id was read by then.
struct RpcError {
    int code;
    std::string message;
};

// Indent -1 dumps compactly, with newlines inside strings escaped, so every message fits on the
// single output line the framing requires.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// id stays null when the message failed before its id was read.
json error_reply(const json& id, int code, std::string message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

json notification(std::string_view method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// A tool's result: a short text and the same facts as structured content.
json tool_result(std::string_view outcome, const std::string& text, const std::string& message,
                 const std::string& lost, const std::string& result = {}) {
    // The result text is parsed so it nests as JSON instead of as a string.
    json structured = {{"outcome", outcome}};
    if (!message.empty())
        structured["message"] = message;
    if (!lost.empty())
        structured["lost"] = lost;
    if (!result.empty())
        structured["result"] = json::parse(result, nullptr, false);
    // isError is set for every outcome except "done", so a "refused" confirmation request also
    // reports an error.
    return {{"content", json::array({{{"type", "text"}, {"text", text}}})},
            {"structuredContent", std::move(structured)},
            {"isError", outcome != "done"}};
}

// Failed and NotHandled both become "failed" without lost text. Every other kind counts as done,
// with the outcome's result attached when it has one.
json outcome_result(const Tool& tool, const vesk_ui::Outcome& outcome, const std::string& lost) {
    if (outcome.kind == vesk_ui::Outcome::Kind::Failed)
        return tool_result("failed", tool.name + " failed: " + outcome.message, outcome.message,
                           {});
    if (outcome.kind == vesk_ui::Outcome::Kind::NotHandled)
        return tool_result("failed", tool.name + " is not available here", "not handled", {});
    if (!outcome.result.empty())
        return tool_result("done", tool.name + " done: " + outcome.result, {}, lost,
                           outcome.result);
    return tool_result("done", lost.empty() ? tool.name + " done" : tool.name + " done; lost " + lost,
                       {}, lost);
}

// The random bytes identify one lifecycle operation to poll_lifecycle, cancel_lifecycle and
// answer_credentials. Each byte keeps the low 8 bits of one draw from the shared device.
vesk_ui::LifecycleContext fresh_context() {
    static std::random_device device;
    vesk_ui::LifecycleContext context{};
    for (auto& byte : context)
        byte = std::uint8_t(device());
    return context;
}

// Returns a reference: the static empty object lives for the whole program, so the fallback never
// dangles.
const json& params_object(const json& params) {
    static const json empty = json::object();
    return params.is_object() ? params : empty;
}

// A missing or non-string member throws InvalidParams, which reaches the client as an error reply.
std::string required_string(const json& params, const char* name) {
    auto it = params.find(name);
    if (it == params.end() || !it->is_string())
        throw RpcError{kInvalidParams, std::string("parameter '") + name + "' must be a string"};
    return it->get<std::string>();
}

} // namespace

// A remote tool call answered when its operation ends.
struct PendingCall {
    // Echoed in the deferred reply, and compared with a cancellation's requestId.
    json id;
    // Points into the tool table returned by find_tool.
    const Tool* tool = nullptr;
    vesk_ui::LifecycleContext context{};
    std::optional<json> progress_token;
    // The highest object count already reported; a progress notification goes out only when the
    // count rises above it.
    double progress = 0;
    std::uint64_t total = 0; // objects to transfer, once known
    bool pushing = false;
    bool cancelled = false; // the caller cancelled: its answer is not sent
};

struct Server::Impl {
    // Must stay declared before harness: it is initialized from owned.get() before the harness
    // takes ownership of the app.
    GitClientApp* app;
    vesk_ui::FrameHarness harness;
    bool initialized = false;
    // URIs from resources/subscribe; each one is notified whenever the snapshot changes.
    std::set<std::string> subscriptions;
    std::optional<PendingCall> pending;
    // The snapshot at the last tick, compared against the current one to decide whether to send
    // resource updates.
    RepositorySnapshot last_seen;
    std::vector<std::string> out;

    explicit Impl(std::unique_ptr<GitClientApp> owned)
        : app(owned.get()),
          harness(vesk_ui::FrameHarness::new_with_theme(
              std::move(owned), 1280, 800, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark))) {
        harness.render();
        last_seen = app->state().snapshot;
        // A tool call has nobody to type a password: remote operations fail
        // as they do without a window.
        app->state().remote.set_user_prompts(UserPrompts::None);
    }

    // Only queues the line; handle_line returns the queue and serve writes it out.
    void send(const json& message) { out.push_back(dump(message)); }

    std::optional<json> dispatch(const std::string& method, const json& params, const json& id);
    void notify(const std::string& method, const json& params);
    json initialize(const json& params);
    std::optional<json> call_tool(const json& params, const json& id);
    json read(const json& params);
    // Sends the transfer's object counts to a caller that asked for progress.
    void report_progress();
    void report_completed_progress();
    // Lets the application catch up (reloads, remote progress) and reports
    // what changed.
    void tick();
};

json Server::Impl::initialize(const json& params) {
    // Echoes the client's protocolVersion if it is known, otherwise offers the latest.
    std::string version(kLatestVersion);
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
        for (std::string_view known : kVersions)
            if (*it == known)
                version = std::string(known);
    initialized = true;
    return {{"protocolVersion", version},
            {"capabilities",
             {{"tools", {{"listChanged", false}}},
              {"resources", {{"subscribe", true}, {"listChanged", false}}},
              {"logging", json::object()}}},
            {"serverInfo", {{"name", "git-client"}, {"title", "Git Client"}, {"version", GIT_CLIENT_VERSION}}},
            {"instructions",
             "Tools run the Git Client's operations on the open repository, with the same checks "
             "as its window. Read git-client://status before changing files. Destructive tools "
             "(discard_file, discard_hunk, discard_lines, drop_stash, delete_branch, abort_merge) run only with \"confirm\": true and say what they "
             "threw away."}};
}

// Checks the name and arguments and turns them into an operation payload. For a destructive tool
// it first works out what would be lost and refuses unless confirmed; the refusal is a tool
// result, not an RPC error. A Remote tool returns nullopt so dispatch sends nothing yet. Any other
// tool runs now and is answered at once.
std::optional<json> Server::Impl::call_tool(const json& params, const json& id) {
    const std::string name = required_string(params, "name");
    const Tool* tool = find_tool(name);
    if (!tool)
        throw RpcError{kInvalidParams, "unknown tool '" + name + "'"};
    // Absent or null arguments are treated as an empty object.
    json arguments = params.contains("arguments") && !params.at("arguments").is_null()
                         ? params.at("arguments")
                         : json::object();
    auto payload = operation_payload(*tool, arguments);
    if (!payload)
        throw RpcError{kInvalidParams, payload.error()};
    auto op = decode_operation(*payload);
    if (!op)
        throw RpcError{kInvalidParams, op.error()};

    std::string lost;
    if (tool->risk == Risk::Destructive) {
        lost = what_is_lost(app->state(), *op);
        // Only a present "confirm" of true lets the call go ahead; an absent member counts as
        // false.
        if (!arguments.value("confirm", false)) {
            const std::string what = lost.empty() ? "data" : lost;
            return tool_result("refused",
                               tool->name + " would throw away " + what +
                                   "; call it again with \"confirm\": true to go ahead",
                               "not confirmed", lost);
        }
    }
    if (tool->group == OperationGroup::Remote) {
        PendingCall call{id, tool, fresh_context(), std::nullopt, 0};
        if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object())
            if (auto token = meta->find("progressToken"); token != meta->end())
                call.progress_token = *token;
        vesk_ui::Outcome outcome = app->execute_operation_lifecycle(
            call.context, vesk_ui::kClassChangesState, kOperationKind, *payload);
        // An operation that does not start (for example, one that is refused at once) is answered
        // now.
        if (outcome.kind != vesk_ui::Outcome::Kind::Started)
            return outcome_result(*tool, outcome, {});
        // Kept until tick sees the operation's Completed or Failed event and sends the deferred
        // reply.
        pending = std::move(call);
        return std::nullopt;
    }
    // Navigation tools run in the navigation class; every other group runs as a state change.
    const std::uint8_t requested = tool->group == OperationGroup::Navigation
                                       ? vesk_ui::kClassNavigation
                                       : vesk_ui::kClassChangesState;
    vesk_ui::Outcome outcome = app->execute_operation(requested, kOperationKind, *payload);
    harness.render();
    // The lost text is reported only when the operation actually finished Done.
    return outcome_result(*tool, outcome, outcome.kind == vesk_ui::Outcome::Kind::Done ? lost : "");
}

json Server::Impl::read(const json& params) {
    const std::string uri = required_string(params, "uri");
    // Switches the window to the requested screen with a navigation operation, then renders it.
    // The window is left on that screen afterwards. Any name other than history or branches shows
    // the changes screen.
    auto render = [&](std::string_view screen) -> std::expected<std::string, std::string> {
        const std::string op = screen == "history"    ? "\"ShowHistory\""
                               : screen == "branches" ? "\"ShowBranches\""
                                                      : "\"ShowChanges\"";
        app->execute_operation(vesk_ui::kClassNavigation, kOperationKind, op);
        return harness.render_png_bytes();
    };
    auto contents = read_resource(app->state(), uri, render);
    if (!contents)
        throw RpcError{kInvalidParams, "unknown resource " + uri};
    return {{"contents", std::move(*contents)}};
}

// initialize and ping work before initialization. Only a deferred tools/call returns nullopt,
// meaning no reply now.
std::optional<json> Server::Impl::dispatch(const std::string& method, const json& params,
                                           const json& id) {
    if (method == "initialize")
        return initialize(params);
    if (method == "ping")
        return json::object();
    if (!initialized)
        throw RpcError{kInvalidRequest, "the server is not initialized: send initialize first"};
    if (method == "tools/list") {
        json list = json::array();
        for (const Tool& tool : tools())
            list.push_back(tool_json(tool));
        return json{{"tools", std::move(list)}};
    }
    if (method == "tools/call")
        return call_tool(params, id);
    if (method == "resources/list")
        return json{{"resources", resource_list(app->state())}};
    if (method == "resources/templates/list")
        return json{{"resourceTemplates", resource_templates()}};
    if (method == "resources/read")
        return read(params);
    if (method == "resources/subscribe") {
        // Any URI is accepted; subscribing twice stores it once, and a single unsubscribe removes
        // it.
        subscriptions.insert(required_string(params, "uri"));
        return json::object();
    }
    if (method == "resources/unsubscribe") {
        subscriptions.erase(required_string(params, "uri"));
        return json::object();
    }
    // Accepted without effect.
    if (method == "logging/setLevel")
        return json::object();
    throw RpcError{kMethodNotFound, "unknown method '" + method + "'"};
}

// Notifications never get a reply. Only a cancellation naming the pending call's id has an effect.
void Server::Impl::notify(const std::string& method, const json& params) {
    if (method == "notifications/initialized")
        return;
    if (method == "notifications/cancelled" && pending && params.contains("requestId") &&
        params.at("requestId") == pending->id) {
        // The transfer stops within a second; the caller has given up on
        // the answer, so none is sent.
        app->cancel_lifecycle(pending->context);
        // The call is only marked, not dropped, so tick still consumes its final event before
        // clearing it without replying.
        pending->cancelled = true;
    }
}

// Example: 40 of 100 objects received, then 40 again. The second poll sends nothing because done
// did not rise above 40.
void Server::Impl::report_progress() {
    if (!pending || !pending->progress_token)
        return;
    auto transfer = app->state().remote.progress();
    if (!transfer)
        return;
    // Once push_total is nonzero, push counts take precedence over fetch counts.
    const bool pushing = transfer->push_total > 0;
    const std::uint64_t done = pushing ? transfer->pushed_objects : transfer->received_objects;
    const std::uint64_t total = pushing ? transfer->push_total : transfer->total_objects;
    const std::uint64_t bytes = pushing ? transfer->pushed_bytes : transfer->received_bytes;
    if (total == 0 || double(done) <= pending->progress)
        return;
    pending->progress = double(done);
    pending->total = total;
    pending->pushing = pushing;
    send(notification("notifications/progress",
                      {{"progressToken", *pending->progress_token},
                       {"progress", done},
                       {"total", total},
                       {"message", std::string(pushing ? "sent " : "received ") +
                                       std::to_string(done) + " of " + std::to_string(total) +
                                       " objects, " + std::to_string(bytes) + " bytes"}}));
}

// If the last report was 90 of 100, this sends 100 of 100 before the reply. Nothing is sent if no
// total was ever known.
void Server::Impl::report_completed_progress() {
    // The transfer can end between two ticks: its last objects still count.
    if (!pending || !pending->progress_token || pending->total == 0 ||
        pending->progress >= double(pending->total))
        return;
    pending->progress = double(pending->total);
    send(notification("notifications/progress",
                      {{"progressToken", *pending->progress_token},
                       {"progress", pending->total},
                       {"total", pending->total},
                       {"message", std::string(pending->pushing ? "sent " : "received ") +
                                       std::to_string(pending->total) + " of " +
                                       std::to_string(pending->total) + " objects"}}));
}

// Renders, reports progress, drains the pending call's lifecycle events until none remain or the
// call ends, and finally compares snapshots so that updates include the result of a finished
// operation.
void Server::Impl::tick() {
    harness.render();
    report_progress();
    while (pending) {
        auto event = app->poll_lifecycle(pending->context);
        if (!event)
            break;
        switch (event->kind) {
        case vesk_ui::LifecycleEvent::Kind::Running:
            break;
        case vesk_ui::LifecycleEvent::Kind::CredentialsNeeded:
            // Never asked (prompts are off); declined should it come.
            app->answer_credentials(pending->context, nullptr);
            break;
        case vesk_ui::LifecycleEvent::Kind::Completed:
            if (pending->cancelled) {
                pending.reset();
                harness.render();
                break;
            }
            report_completed_progress();
            // The deferred reply goes to the id stored with the call; non-empty event text becomes
            // the tool's result.
            send({{"jsonrpc", "2.0"},
                  {"id", pending->id},
                  {"result", outcome_result(*pending->tool,
                                            event->text.empty()
                                                ? vesk_ui::Outcome::done()
                                                : vesk_ui::Outcome::done_with(event->text),
                                            {})}});
            pending.reset();
            harness.render();
            break;
        case vesk_ui::LifecycleEvent::Kind::Failed:
            if (pending->cancelled) {
                pending.reset();
                harness.render();
                break;
            }
            send({{"jsonrpc", "2.0"},
                  {"id", pending->id},
                  {"result",
                   outcome_result(*pending->tool, vesk_ui::Outcome::failed(event->text), {})}});
            pending.reset();
            harness.render();
            break;
        }
    }
    // Any change to the whole snapshot notifies every subscribed URI, whether or not that
    // resource's content changed.
    if (app->state().snapshot != last_seen) {
        last_seen = app->state().snapshot;
        for (const std::string& uri : subscriptions)
            send(notification("notifications/resources/updated", {{"uri", uri}}));
    }
}

Server::Server(std::unique_ptr<GitClientApp> app) : impl_(std::make_unique<Impl>(std::move(app))) {}

Server::~Server() = default;

// Clears out first so the returned lines belong to this call only. An error raised before the id
// is read gets a reply with a null id.
std::vector<std::string> Server::handle_line(std::string_view line) {
    Impl& d = *impl_;
    d.out.clear();
    json id = nullptr;
    try {
        if (line.size() > kMaxLineBytes)
            throw RpcError{kInvalidRequest, "message too large"};
        json message = json::parse(line.begin(), line.end(), nullptr, false);
        if (message.is_discarded())
            throw RpcError{kParseError, "parse error: not a JSON text"};
        if (message.is_array())
            throw RpcError{kInvalidRequest, "batches are not supported"};
        if (!message.is_object())
            throw RpcError{kInvalidRequest, "a message must be a JSON object"};
        // The id is taken before the jsonrpc check, so later validation errors still carry it.
        const bool has_id = message.contains("id");
        if (has_id) {
            const json& raw = message.at("id");
            if (!raw.is_string() && !raw.is_number_integer())
                throw RpcError{kInvalidRequest, "'id' must be a string or an integer"};
            id = raw;
        }
        if (message.value("jsonrpc", json()) != "2.0")
            throw RpcError{kInvalidRequest, "'jsonrpc' must be \"2.0\""};
        auto method = message.find("method");
        if (method == message.end()) {
            // A response, recognized by a result or error member without a method, is dropped
            // without a reply.
            if (message.contains("result") || message.contains("error"))
                return {}; // an answer to nothing we asked
            throw RpcError{kInvalidRequest, "'method' must be a string"};
        }
        if (!method->is_string())
            throw RpcError{kInvalidRequest, "'method' must be a string"};
        json params = json::object();
        if (auto p = message.find("params"); p != message.end() && !p->is_null()) {
            if (!p->is_object())
                throw RpcError{kInvalidParams, "'params' must be an object"};
            params = *p;
        }
        // A notification returns before tick runs.
        if (!has_id) {
            d.notify(method->get<std::string>(), params_object(params));
            return std::move(d.out);
        }
        // A nullopt result sends nothing now; the reply follows from tick.
        if (auto result = d.dispatch(method->get<std::string>(), params, id))
            d.send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(*result)}});
    } catch (const RpcError& e) {
        d.send(error_reply(id, e.code, e.message));
    } catch (const std::exception& e) {
        d.send(error_reply(id, kInternalError, std::string("internal error: ") + e.what()));
    }
    d.tick();
    return std::move(d.out);
}

// Returns 0 at end of input, and 1 when poll or read fails or a write fails.
int Server::serve(int in_fd, int out_fd) {
    // With SIGPIPE ignored, writing to a closed reader fails with EPIPE instead of ending the
    // process, so flush returns false and serve returns 1.
    std::signal(SIGPIPE, SIG_IGN);
    Impl& d = *impl_;
    auto flush = [&](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            line += '\n';
            if (!vesk_posix::write_all(out_fd, line))
                return false;
        }
        return true;
    };
    std::string buffer;
    bool skipping = false; // inside an over-long line
    char chunk[65536];
    for (;;) {
        // Read again on every pass. A negative descriptor makes poll watch only the input.
        const int wake = d.app->wake_fd();
        pollfd fds[2] = {{in_fd, POLLIN, 0}, {wake, POLLIN, 0}};
        // Idle, the server sleeps until input or a change on disk arrives.
        const int timeout = d.pending || d.app->needs_frames() ? 50 : -1;
        int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            return 1;
        // HUP and ERR also lead to a read, whose 0 or -1 result then ends the loop.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(in_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            buffer.append(chunk, std::size_t(n));
            std::size_t start = 0;
            for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos;
                 start = nl + 1) {
                // Drops the rest of an over-long line, up to and including its newline.
                if (skipping) {
                    skipping = false;
                    continue;
                }
                std::string_view line(buffer.data() + start, nl - start);
                // Tolerates CRLF endings; blank lines are skipped.
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                if (line.empty())
                    continue;
                if (!flush(handle_line(line)))
                    return 1;
            }
            // Keeps only the unterminated tail for the next read.
            buffer.erase(0, start);
            // An unterminated line over the cap is thrown away with one error reply (null id). A
            // line that completes within the same read is caught by handle_line's own size check
            // instead.
            if (buffer.size() > kMaxLineBytes) {
                buffer.clear();
                skipping = true;
                if (!flush({dump(error_reply(nullptr, kInvalidRequest, "message too large"))}))
                    return 1;
            }
            continue;
        }
        // Woken by the wake descriptor or the timeout: tick runs alone and its output is written.
        d.out.clear();
        d.tick();
        if (!flush(std::move(d.out)))
            return 1;
    }
}

} // namespace git_client::mcp
