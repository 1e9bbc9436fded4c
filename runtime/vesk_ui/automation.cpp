/*
 * Serves JSON-RPC 2.0 requests, one per line, that drive an application without a window. serve
 * reads lines from a file descriptor; handle_line checks each request's envelope, refreshes the
 * host and hands the method to Impl::dispatch, whose helpers read parameters through readers that
 * throw; every failure ends as an error reply carrying the request's id. Impl owns the AppHost,
 * the options and a canvas reused between requests. Lifecycle operations are addressed by 16-byte
 * contexts, written as 32 hex digits, which the client passes back to poll, sign_in and cancel;
 * the document is saved after each registry dispatch and when serve ends.
 */
#include "vesk_ui/automation.h"

#include "vesk_ui/host.h"
#include "vesk_ui/qt_app.h"
#include "vesk_ui/render_qt.h"

#include "posix/fd.h"
#include "vesk_actions/publish.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace vesk_ui::automation {

using nlohmann::json;

namespace {

// The standard JSON-RPC error codes, with -32000 for a failure of the server's own work, such as a
// screenshot that could not be written.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerError = -32000;
// Requests nested deeper than this are refused before the parser sees them.
constexpr std::size_t kMaxDepth = 256;

struct RpcError {
    int code;
    std::string message;
};

// Invalid UTF-8 in a string is replaced rather than making dump throw, so an answer can always be
// written.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json error_reply(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Nesting depth of a JSON text, counting brackets outside strings.
std::size_t nesting_depth(std::string_view s) {
    // Only brackets outside strings count, and a closing bracket at depth zero is ignored:
    // {"a":"[["} has depth 1.
    std::size_t depth = 0, max_depth = 0;
    bool in_string = false, escape = false;
    for (char c : s) {
        if (in_string) {
            // A backslash escapes exactly one character, so an escaped quote inside a string does
            // not end it.
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
            max_depth = std::max(max_depth, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return max_depth;
}

std::string hex_of(const LifecycleContext& c) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : c) {
        // High nibble first in lowercase, two digits per byte, so the text is always 32 characters
        // and context_from_hex reads it back.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::optional<LifecycleContext> context_from_hex(std::string_view s) {
    // Upper and lower case digits are both accepted; any other character or a length other than 32
    // gives nothing.
    if (s.size() != 32)
        return std::nullopt;
    LifecycleContext c{};
    auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        c[i] = std::uint8_t(hi * 16 + lo);
    }
    return c;
}

LifecycleContext fresh_context() {
    // Seeded once from random_device; each context takes two 64-bit draws, each written low byte
    // first.
    static std::random_device device;
    static std::mt19937_64 rng(device());
    LifecycleContext c{};
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t v = rng();
        for (std::size_t k = 0; k < 8; ++k)
            c[i + k] = std::uint8_t(v >> (8 * k));
    }
    return c;
}

json outcome_json(const Outcome& o, const std::optional<LifecycleContext>& ctx = std::nullopt) {
    json j;
    switch (o.kind) {
    case Outcome::Kind::NotHandled:
        j["outcome"] = "not_handled";
        break;
    case Outcome::Kind::Done:
        j["outcome"] = "done";
        if (!o.result.empty())
            j["result"] = json::parse(o.result, nullptr, false);
        break;
    case Outcome::Kind::Failed:
        j["outcome"] = "failed";
        j["message"] = o.message;
        break;
    case Outcome::Kind::Started:
        j["outcome"] = "started";
        break;
    }
    // Only a started operation carries its context, which the client then uses for poll, sign_in
    // and cancel.
    if (ctx && o.kind == Outcome::Kind::Started)
        j["context"] = hex_of(*ctx);
    return j;
}

json node_json(const AccessNode& n) {
    json children = json::array();
    for (const AccessNode& c : n.children)
        children.push_back(node_json(c));
    json j = {{"id", n.id},
              {"role", access_role_name(n.role)},
              {"label", n.label},
              {"rect", {n.rect.x0, n.rect.y0, n.rect.x1, n.rect.y1}},
              {"selected", n.selected},
              {"children", std::move(children)}};
    if (!n.description.empty())
        j["description"] = n.description;
    // A text field always has a value, even an empty one, so a client can tell an empty field from
    // a node without text.
    if (!n.value.empty() || n.role == AccessRole::TextField)
        j["value"] = n.value;
    if (n.focused)
        j["focused"] = true;
    if (n.disabled)
        j["disabled"] = true;
    return j;
}

// Parameter readers: each throws RpcError{-32602} with a clear message.
const json& require(const json& p, const char* name) {
    // Every reader throws RpcError with kInvalidParams; handle_line turns it into an error reply
    // with the request's id.
    if (!p.contains(name))
        throw RpcError{kInvalidParams, std::string("missing parameter '") + name + "'"};
    return p.at(name);
}

std::string get_string(const json& p, const char* name) {
    const json& v = require(p, name);
    if (!v.is_string())
        throw RpcError{kInvalidParams, std::string("parameter '") + name + "' must be a string"};
    return v.get<std::string>();
}

std::optional<std::string> opt_string(const json& p, const char* name) {
    // An absent or null parameter counts as not given; any other non-string is refused by
    // get_string.
    if (!p.contains(name) || p.at(name).is_null())
        return std::nullopt;
    return get_string(p, name);
}

double get_number(const json& p, const char* name) {
    const json& v = require(p, name);
    // Integers count as numbers too; NaN and infinities are refused.
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw RpcError{kInvalidParams, std::string("parameter '") + name + "' must be a number"};
    return v.get<double>();
}

std::optional<double> opt_number(const json& p, const char* name) {
    if (!p.contains(name) || p.at(name).is_null())
        return std::nullopt;
    return get_number(p, name);
}

std::uint64_t get_uint(const json& p, const char* name, std::uint64_t max) {
    const json& v = require(p, name);
    // Floats such as 1.5 fail is_number_integer, negative integers are refused before being read
    // as unsigned, and anything above max fails: with max 255, 256 is refused.
    if (!v.is_number_integer() || (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
        v.get<std::uint64_t>() > max)
        throw RpcError{kInvalidParams, std::string("parameter '") + name +
                                           "' must be an integer from 0 to " + std::to_string(max)};
    return v.get<std::uint64_t>();
}

LifecycleContext get_context(const json& p, const char* name) {
    auto ctx = context_from_hex(get_string(p, name));
    if (!ctx)
        throw RpcError{kInvalidParams, std::string("parameter '") + name +
                                           "' must be 32 hexadecimal digits"};
    return *ctx;
}

} // namespace

struct Server::Impl {
    AppHost host;
    ServerOptions options;

    QImage canvas; // reused between answers

    // The host starts from the given document and the theme named in the options.
    Impl(app_state::Document doc, ServerOptions opts)
        : host(std::move(doc), Theme::of(opts.theme)), options(opts) {}

    // Updates the application; draws it too when `draw` is set, so that the
    // regions the next input is read against are those of a fresh frame.
    void refresh(bool draw = true) {
        // Queued Qt events are handled first so that anything they change is seen by the update.
        QCoreApplication::processEvents();
        if (!host.has_widget())
            return;
        host.update(options.size, options.scale);
        if (!draw)
            return;
        // The canvas is in device pixels: 800 by 600 at scale 1.5 gives 1200 by 900; it is
        // reallocated only when that size changes.
        int w = int(std::lround(options.size.width * options.scale));
        int h = int(std::lround(options.size.height * options.scale));
        if (canvas.width() != w || canvas.height() != h) {
            canvas = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            // With the device pixel ratio set, painting is given in device-independent pixels.
            canvas.setDevicePixelRatio(options.scale);
        }
        // QImage yields a null image when it cannot be allocated, and nothing is drawn then.
        if (canvas.isNull())
            return;
        QPainter painter(&canvas);
        render_into(painter, host.widget(), options.size, options.scale, host.theme(), host.text());
    }

    json dispatch(const std::string& method, const json& p);
    json invoke(const json& p);
    json key(const json& p);
    json pointer(const json& p);
    json render(const json& p);
    json wait_idle(const json& p);
};

json Server::Impl::dispatch(const std::string& method, const json& p) {
    AppWidget& w = host.widget();
    if (method == "resources")
        return vesk_actions::resources_to_json(w.resources(host.document()));
    if (method == "invoke")
        return invoke(p);
    if (method == "execute") {
        // Any class from 0 to 255 fits the uint8_t it is cast to.
        std::uint64_t cls = get_uint(p, "class", 255);
        std::string kind = get_string(p, "kind");
        const json& payload_v = require(p, "payload");
        // A string payload is passed as it is; any other JSON is passed as its compact text.
        std::string payload = payload_v.is_string() ? payload_v.get<std::string>() : dump(payload_v);
        // A given context routes the call through the lifecycle hook, and a started outcome echoes
        // it back.
        if (p.contains("context") && !p.at("context").is_null()) {
            LifecycleContext ctx = get_context(p, "context");
            return outcome_json(w.execute_operation_lifecycle(ctx, std::uint8_t(cls), kind, payload), ctx);
        }
        return outcome_json(w.execute_operation(std::uint8_t(cls), kind, payload));
    }
    if (method == "poll") {
        LifecycleContext ctx = get_context(p, "context");
        auto ev = w.poll_lifecycle(ctx);
        // With no event pending the answer is a JSON null.
        if (!ev)
            return nullptr;
        json j;
        switch (ev->kind) {
        case LifecycleEvent::Kind::Running:
            j = {{"event", "running"}, {"code", ev->code}, {"text", ev->text}};
            if (ev->progress)
                j["progress"] = *ev->progress;
            if (ev->completed_units)
                j["completed_units"] = *ev->completed_units;
            if (ev->total_units)
                j["total_units"] = *ev->total_units;
            break;
        case LifecycleEvent::Kind::Completed:
            j = {{"event", "completed"}};
            if (!ev->text.empty())
                j["text"] = ev->text;
            break;
        case LifecycleEvent::Kind::Failed:
            j = {{"event", "failed"}, {"code", ev->code}, {"message", ev->text}};
            break;
        case LifecycleEvent::Kind::CredentialsNeeded:
            j = {{"event", "credentials_needed"}, {"code", ev->code}, {"text", ev->text}};
            if (ev->credentials) {
                // A host key question takes precedence over a passphrase, and either over a plain
                // password.
                j["kind"] = ev->credentials->host_key ? "host_key"
                            : ev->credentials->key    ? "passphrase"
                                                      : "password";
                if (ev->credentials->key)
                    j["key"] = *ev->credentials->key;
                if (ev->credentials->host_key) {
                    j["key_type"] = ev->credentials->host_key->first;
                    j["fingerprint"] = ev->credentials->host_key->second;
                }
                j["host"] = ev->credentials->host;
                if (ev->credentials->username)
                    j["username"] = *ev->credentials->username;
                j["refused"] = ev->credentials->refused;
            }
            break;
        }
        j["context"] = hex_of(ctx);
        return j;
    }
    if (method == "sign_in") {
        LifecycleContext ctx = get_context(p, "context");
        // Declining passes no answer at all; decline: false is refused rather than ignored.
        if (p.contains("decline") && !p.at("decline").is_null()) {
            if (!p.at("decline").is_boolean() || !p.at("decline").get<bool>())
                throw RpcError{kInvalidParams, "parameter 'decline' must be true when given"};
            return {{"answered", w.answer_credentials(ctx, nullptr)}};
        }
        // A passphrase needs no user name; trusting a host key needs only
        // "trust": true.
        if (p.contains("trust") && !p.at("trust").is_null()) {
            if (!p.at("trust").is_boolean() || !p.at("trust").get<bool>())
                throw RpcError{kInvalidParams, "parameter 'trust' must be true when given"};
            // Trusting a host key sends an answer with empty fields; each answer object is
            // destroyed, and its strings wiped, when the branch returns.
            const CredentialsAnswer trust("", "");
            return {{"answered", w.answer_credentials(ctx, &trust)}};
        }
        // The user name is optional, as a passphrase needs none; the password is required.
        const CredentialsAnswer answer(opt_string(p, "username").value_or(""),
                                       get_string(p, "password"));
        return {{"answered", w.answer_credentials(ctx, &answer)}};
    }
    if (method == "cancel") {
        LifecycleContext ctx = get_context(p, "context");
        return {{"cancelled", w.cancel_lifecycle(ctx)}};
    }
    if (method == "accessibility")
        return node_json(w.accessibility());
    if (method == "perform") {
        std::string node = get_string(p, "node");
        // Without an action the default action is performed, with an empty value unless one is
        // given.
        std::string name = opt_string(p, "action").value_or("default");
        auto kind = access_action_from_name(name);
        if (!kind)
            throw RpcError{kInvalidParams, "unknown action '" + name + "'"};
        AccessAction a{*kind, opt_string(p, "value").value_or("")};
        return {{"handled", w.perform_action(node, a)}};
    }
    if (method == "key")
        return key(p);
    if (method == "pointer")
        return pointer(p);
    if (method == "settings") {
        const json& root = host.document().root();
        auto it = root.find("settings");
        // Anything but an object under settings is answered as an empty object.
        return it != root.end() && it->is_object() ? *it : json::object();
    }
    if (method == "render")
        return render(p);
    if (method == "wait_idle")
        return wait_idle(p);
    throw RpcError{kMethodNotFound, "unknown method '" + method + "'"};
}

json Server::Impl::invoke(const json& p) {
    AppWidget& w = host.widget();
    std::string resource_id = get_string(p, "resource");
    std::string action_id = get_string(p, "action");
    vesk_actions::ActionArgs args;
    // Arguments are optional; when given they must decode as ActionArgs, whose error message is
    // passed on.
    if (p.contains("args") && !p.at("args").is_null()) {
        auto parsed = vesk_actions::ActionArgs::from_json(p.at("args"));
        if (!parsed)
            throw RpcError{kInvalidParams, "parameter 'args': " + parsed.error().message};
        args = std::move(*parsed);
    }
    std::vector<vesk_actions::Resource> roots = w.resources(host.document());
    const vesk_actions::Resource* r = vesk_actions::find_resource(roots, resource_id);
    // A missing resource, a missing action or arguments that do not encode are answered with a
    // failed outcome, not an RPC error.
    if (r == nullptr)
        return outcome_json(Outcome::failed("no resource '" + resource_id + "'"));
    const vesk_actions::ActionSpec* spec = r->find_action(action_id);
    if (spec == nullptr)
        return outcome_json(
            Outcome::failed("resource '" + resource_id + "' has no action '" + action_id + "'"));
    auto encoded = spec->encode(args);
    if (!encoded)
        return outcome_json(Outcome::failed(encoded.error().message));
    std::vector<std::string> kinds = w.handled_operation_kinds();
    // Kinds the widget handles itself go to it directly: a state-changing action runs as a
    // lifecycle operation under a new context the client can poll, anything else as navigation.
    if (std::find(kinds.begin(), kinds.end(), encoded->kind) != kinds.end()) {
        // An action whose changes_state is unknown counts as not changing state.
        if (spec->changes_state().value_or(false)) {
            LifecycleContext ctx = fresh_context();
            return outcome_json(w.execute_operation_lifecycle(ctx, kClassChangesState,
                                                              encoded->kind, encoded->payload),
                                ctx);
        }
        return outcome_json(w.execute_operation(kClassNavigation, encoded->kind, encoded->payload));
    }
    // Other kinds are applied to the document through the registry, and the document is saved only
    // when that succeeded.
    auto dispatched = host.registry().dispatch_by(*encoded, host.document());
    if (!dispatched)
        return outcome_json(Outcome::failed(dispatched.error().message));
    host.save_document();
    return outcome_json(Outcome::done());
}

json Server::Impl::key(const json& p) {
    KeyEvent k;
    auto name = opt_string(p, "key");
    auto text = opt_string(p, "text");
    // key names a key and text the characters it types; either alone or both may be given.
    if (!name && !text)
        throw RpcError{kInvalidParams, "give 'key', 'text' or both"};
    if (name) {
        k.key = key_from_name(*name);
        if (k.key == Key::None)
            throw RpcError{kInvalidParams, "unknown key '" + *name + "'"};
    }
    k.text = text.value_or("");
    if (p.contains("modifiers") && !p.at("modifiers").is_null()) {
        const json& m = p.at("modifiers");
        if (!m.is_object())
            throw RpcError{kInvalidParams, "parameter 'modifiers' must be an object"};
        auto flag = [&](const char* n) {
            if (!m.contains(n))
                return false;
            if (!m.at(n).is_boolean())
                throw RpcError{kInvalidParams, std::string("modifier '") + n + "' must be a boolean"};
            return m.at(n).get<bool>();
        };
        // A missing modifier counts as not held; a present one must be a boolean.
        k.modifiers = {flag("shift"), flag("ctrl"), flag("alt"), flag("meta")};
    }
    AppWidget& w = host.widget();
    // Every key is pressed and then released, but only the press decides whether it counts as
    // handled.
    bool handled = w.event(k);
    KeyEvent release = k;
    release.release = true;
    w.event(release);
    return {{"handled", handled}};
}

json Server::Impl::pointer(const json& p) {
    std::string kind = get_string(p, "kind");
    double x = get_number(p, "x"), y = get_number(p, "y");
    PointerButton button = PointerButton::Primary;
    if (auto b = opt_string(p, "button")) {
        if (*b == "secondary")
            button = PointerButton::Secondary;
        else if (*b == "middle")
            button = PointerButton::Middle;
        else if (*b != "primary")
            throw RpcError{kInvalidParams, "unknown button '" + *b + "'"};
    }
    // The click count of a press: 2 for the second click of a double click.
    const std::uint64_t clicks_param = p.contains("clicks") ? get_uint(p, "clicks", 3) : 1;
    // get_uint allows 0, so it is refused here; without clicks the count is 1.
    if (clicks_param < 1)
        throw RpcError{kInvalidParams, "parameter 'clicks' must be 1, 2 or 3"};
    const int clicks = int(clicks_param);
    // Keys held during a press ("shift": true extends a selection).
    Modifiers modifiers;
    // Unlike the other parameters, a shift or ctrl that is not a boolean is read as false rather
    // than refused.
    modifiers.shift = p.contains("shift") && p["shift"].is_boolean() && p["shift"].get<bool>();
    modifiers.ctrl = p.contains("ctrl") && p["ctrl"].is_boolean() && p["ctrl"].get<bool>();
    AppWidget& w = host.widget();
    bool handled = false;
    // The pointer always moves to (x, y) first, so the press, release or scroll that follows lands
    // there.
    w.event(PointerMove{x, y});
    if (kind == "move") {
        handled = true;
    } else if (kind == "press") {
        handled = w.event(PointerPress{button, clicks, modifiers});
    } else if (kind == "release") {
        handled = w.event(PointerRelease{button});
    } else if (kind == "click") {
        // A click reports how the press was handled; its release is sent regardless.
        handled = w.event(PointerPress{button, clicks, modifiers});
        w.event(PointerRelease{button});
    } else if (kind == "scroll") {
        double dy = opt_number(p, "dy").value_or(0.0), dx = opt_number(p, "dx").value_or(0.0);
        // Scroll distances arrive in device-independent pixels and are sent in device pixels: dy
        // 10 at scale 2 scrolls by 20.
        handled = w.event(Scroll{dx * options.scale, dy * options.scale, false});
    } else {
        throw RpcError{kInvalidParams, "parameter 'kind' must be move, press, release, click or scroll"};
    }
    return {{"handled", handled}};
}

namespace {

// Limits on a screenshot in device pixels: each side at most 8192, the area at most 32 million
// pixels.
constexpr double kMaxRenderSide = 8192;
constexpr double kMaxRenderPixels = 32e6;

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Paths compare component by component, so /data/xy/a.png is not inside /data/x even though
    // the text starts the same.
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

bool is_png_file(const std::filesystem::path& path) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    // Only the first eight bytes are compared; a file shorter than that cannot match.
    return in.read(head, sizeof head) && std::equal(head, head + 8, kSignature);
}

// A screenshot goes only where an image belongs: a path ending in .png,
// outside the application's protected folders, replacing nothing but an
// earlier image.
void check_render_path(const std::string& text, const std::vector<std::string>& protected_dirs) {
    namespace fs = std::filesystem;
    fs::path path(text);
    std::string extension = path.extension().string();
    // The extension compares without regard to case, so shot.PNG is accepted.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (text.empty() || extension != ".png")
        throw RpcError{kInvalidParams, "'path' must name a .png file"};
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists, so a symbolic link or a .. step
    // is followed before the path is compared with the protected folders.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        throw RpcError{kInvalidParams, "cannot resolve " + text + ": " + ec.message()};
    for (const std::string& dir : protected_dirs) {
        fs::path folder = fs::weakly_canonical(fs::absolute(dir, ec), ec);
        if (!ec && inside(resolved, folder))
            throw RpcError{kInvalidParams, "will not write inside " + dir};
    }
    fs::file_status status = fs::status(resolved, ec);
    // A missing target is allowed; an existing one must be a regular file that already starts with
    // the PNG signature.
    if (fs::exists(status) && (!fs::is_regular_file(status) || !is_png_file(resolved)))
        throw RpcError{kInvalidParams, "will not replace " + text + ": it is not a PNG image"};
}

} // namespace

json Server::Impl::render(const json& p) {
    std::string path = get_string(p, "path");
    check_render_path(path, host.widget().protected_directories());
    // Width and height are in device-independent pixels and default to the server's window size;
    // the limits apply after scaling.
    double width = opt_number(p, "width").value_or(options.size.width);
    double height = opt_number(p, "height").value_or(options.size.height);
    const double pixel_width = width * options.scale, pixel_height = height * options.scale;
    if (width < 1 || height < 1 || pixel_width > kMaxRenderSide || pixel_height > kMaxRenderSide)
        throw RpcError{kInvalidParams, "width and height must be between 1 and 8192 pixels"};
    // 4000 by 3000 at scale 2 passes the side limit at 8000 by 6000 pixels but is refused here at
    // 48 million pixels.
    if (pixel_width * pixel_height > kMaxRenderPixels)
        throw RpcError{kInvalidParams, "an image may hold at most 32 megapixels"};
    Size size{std::round(width), std::round(height)};
    // The application is updated at the requested size before drawing, so its layout fits the
    // image.
    host.update(size, options.scale);
    QImage image = render_to_image(host.widget(), size, options.scale, host.theme(), host.text());
    QImageWriter writer(QString::fromStdString(path), "png");
    // The image is converted to non-premultiplied ARGB32 before writing.
    if (image.isNull() || !writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        throw RpcError{kServerError, "could not write " + path + ": " + writer.errorString().toStdString()};
    return {{"path", path}, {"width", size.width}, {"height", size.height}};
}

json Server::Impl::wait_idle(const json& p) {
    // The timeout is capped at 600000 milliseconds, ten minutes; with 0 the widget is checked
    // once.
    std::uint64_t timeout = get_uint(p, "timeout_ms", 600000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        if (!host.widget().needs_frames())
            return {{"idle", true}};
        if (std::chrono::steady_clock::now() >= deadline)
            return {{"idle", false}};
        // Between checks the application is updated and drawn, so animations and background work
        // advance while the server waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        refresh();
    }
}

Server::Server(std::unique_ptr<AppWidget> widget, std::function<void(App&)> app_created,
               app_state::Document document, ServerOptions options) {
    // ensure_gui_app runs before Impl, whose canvas is a QImage, is built.
    ensure_gui_app(true);
    impl_ = std::make_unique<Impl>(std::move(document), options);
    impl_->host.set_widget(std::move(widget));
    // The application-created hook runs last, once the widget is in place.
    if (app_created)
        app_created(impl_->host);
}

Server::~Server() = default;

std::string Server::handle_line(std::string_view line) {
    // The id stays null until it has been checked, so replies to earlier errors carry null.
    json id = nullptr;
    try {
        // The depth check runs on the raw text, before parsing.
        if (nesting_depth(line) > kMaxDepth)
            return dump(error_reply(id, kParseError, "request nested too deeply"));
        // Parsing without exceptions gives a discarded value for invalid text, which is answered
        // as a parse error.
        json req = json::parse(line.begin(), line.end(), nullptr, false);
        if (req.is_discarded())
            return dump(error_reply(id, kParseError, "parse error: not a JSON text"));
        if (!req.is_object())
            return dump(error_reply(id, kInvalidRequest, req.is_array() ? "batch requests are not supported"
                                                                        : "request must be a JSON object"));
        // Every request is answered: one without an id is refused, not run
        // silently.
        if (!req.contains("id"))
            return dump(error_reply(nullptr, kInvalidRequest,
                                    "a request needs an 'id'; notifications are not supported"));
        {
            const json& rid = req.at("id");
            // Only a string, number or null id is echoed back.
            if (!rid.is_string() && !rid.is_number() && !rid.is_null())
                return dump(error_reply(nullptr, kInvalidRequest, "'id' must be a string, number or null"));
            id = rid;
        }
        auto jv = req.find("jsonrpc");
        if (jv == req.end() || *jv != "2.0")
            return dump(error_reply(id, kInvalidRequest, "'jsonrpc' must be \"2.0\""));
        auto mv = req.find("method");
        if (mv == req.end() || !mv->is_string())
            return dump(error_reply(id, kInvalidRequest, "'method' must be a string"));
        json params = json::object();
        // Absent or null params count as an empty object; positional params in an array are
        // refused.
        if (auto pv = req.find("params"); pv != req.end() && !pv->is_null()) {
            if (!pv->is_object())
                return dump(error_reply(id, kInvalidParams, "'params' must be an object"));
            params = *pv;
        }
        if (!impl_->host.has_widget())
            return dump(error_reply(id, kInternalError, "no application"));
        const std::string method = mv->get<std::string>();
        // Only the methods that read what was drawn (regions, the
        // accessibility tree, input against them) need a drawn frame.
        const bool reads_frame = method == "accessibility" || method == "perform" ||
                                 method == "key" || method == "pointer";
        // Every request updates the application first; only those that read drawn regions also
        // draw a frame, sparing the others the cost of painting.
        impl_->refresh(reads_frame);
        if (method == "resources") {
            // The tree can be large: its text goes into the answer as written.
            AppWidget& w = impl_->host.widget();
            // The resources tree goes in as already serialized text spliced into the envelope,
            // instead of being built as a JSON value.
            return "{\"jsonrpc\":\"2.0\",\"id\":" + dump(id) + ",\"result\":" +
                   vesk_actions::resources_json_text(w.resources(impl_->host.document())) + "}";
        }
        json result = impl_->dispatch(method, params);
        return dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    } catch (const RpcError& e) {
        // Parameter errors keep their own code; any other exception becomes an internal error,
        // still with the request's id.
        return dump(error_reply(id, e.code, e.message));
    } catch (const std::exception& e) {
        return dump(error_reply(id, kInternalError, std::string("internal error: ") + e.what()));
    } catch (...) {
        return dump(error_reply(id, kInternalError, "internal error"));
    }
}

int Server::serve(int in_fd, int out_fd) {
    // With SIGPIPE ignored, writing to a closed output fails with an error that ends serve with 1
    // rather than ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string buffer;
    bool skipping = false; // inside an over-long line
    char chunk[65536];
    auto answer = [&](std::string_view line) {
        std::string reply = handle_line(line);
        if (reply.empty())
            return true;
        reply += '\n';
        return vesk_posix::write_all(out_fd, reply);
    };
    for (;;) {
        // Reads retry on EINTR; end of input or a read error stops the loop.
        ssize_t n = ::read(in_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A line may span several reads: its parts collect in buffer until a line feed arrives,
        // and the skipping state carries over between reads.
        std::string_view data(chunk, std::size_t(n));
        while (!data.empty()) {
            std::size_t nl = data.find('\n');
            std::string_view part = data.substr(0, nl);
            if (!skipping) {
                // Once a line would exceed max_line_bytes its text is dropped and the rest is
                // skipped up to the line feed: with a limit of 10, parts of 8 and 7 bytes switch
                // to skipping at the second.
                if (buffer.size() + part.size() > impl_->options.max_line_bytes) {
                    skipping = true;
                    buffer.clear();
                    // shrink_to_fit gives back the memory the dropped line held.
                    buffer.shrink_to_fit();
                } else {
                    buffer.append(part);
                }
            }
            if (nl == std::string_view::npos)
                break;
            data.remove_prefix(nl + 1);
            bool ok = true;
            if (skipping) {
                // An over-long line is answered with one error carrying a null id, since its
                // request was never read.
                ok = vesk_posix::write_all(out_fd, dump(error_reply(nullptr, kInvalidRequest,
                                                        "request line longer than " +
                                                            std::to_string(impl_->options.max_line_bytes) +
                                                            " bytes")) +
                                           "\n");
                skipping = false;
            } else {
                std::string line = std::move(buffer);
                buffer.clear();
                // A trailing carriage return is dropped so CRLF input works; lines of only spaces
                // and tabs get no reply.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.find_first_not_of(" \t") != std::string::npos)
                    ok = answer(line);
            }
            // A failed write of an answer ends serving with status 1.
            if (!ok)
                return 1;
        }
    }
    // A last line without a line feed still gets its answer.
    if (skipping) {
        if (!vesk_posix::write_all(out_fd, dump(error_reply(nullptr, kInvalidRequest,
                                                "request line longer than " +
                                                    std::to_string(impl_->options.max_line_bytes) +
                                                    " bytes")) +
                                   "\n"))
            return 1;
    } else if (buffer.find_first_not_of(" \t\r") != std::string::npos) {
        if (!answer(buffer))
            return 1;
    }
    // The document is saved once input ends and every answer has been written.
    impl_->host.save_document();
    return 0;
}

} // namespace vesk_ui::automation
