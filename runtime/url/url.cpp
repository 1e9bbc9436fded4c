#include "url/url.h"

#include "url/encoding.h"
#include "url/host.h"

#include "unicode/utf8.h"

namespace url {

using namespace detail;

namespace {

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten_path(Url& u) {
    if (u.scheme == "file" && u.path.size() == 1 && is_normalized_windows_drive_letter(u.path[0]))
        return;
    if (!u.path.empty())
        u.path.pop_back();
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string preprocess(std::string_view raw) {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r')
            out += raw[i];
    return vesk_unicode::lossy_utf8(out);
}

class Parser {
public:
    Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    std::expected<Url, ParseError> run();

private:
    int at(std::size_t i) const {
        return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
    }
    std::string_view remaining_after(std::size_t i) const {
        return i + 1 <= input_.size() ? std::string_view(input_).substr(i + 1) : std::string_view();
    }
    bool special() const { return is_special_scheme(url_.scheme); }
    bool set_host(std::string_view buffer) {
        auto host = parse_host(buffer, special());
        if (!host)
            return false;
        url_.host = std::move(*host);
        return true;
    }

    std::string input_;
    const Url* base_;
    Url url_;
};

std::expected<Url, ParseError> Parser::run() {
    auto failure = [] { return std::unexpected(ParseError{"invalid URL"}); };
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // `p` may step to "-1" (start over), so it is kept signed.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = p < 0 ? kEof : at(std::size_t(p));
        const std::size_t up = std::size_t(p);
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer += ascii_lower(char(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;
        case State::Scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer += ascii_lower(char(c));
            } else if (c == ':') {
                url_.scheme = std::move(buffer);
                buffer.clear();
                if (url_.scheme == "file") {
                    state = State::File;
                } else if (special() && base_ && base_->scheme == url_.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(up + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url_.has_opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;
        case State::NoScheme:
            if (!base_ || (base_->has_opaque_path && c != '#'))
                return failure();
            if (base_->has_opaque_path && c == '#') {
                url_.scheme = base_->scheme;
                url_.has_opaque_path = true;
                url_.opaque_path = base_->opaque_path;
                url_.query = base_->query;
                url_.fragment = "";
                state = State::Fragment;
            } else if (base_->scheme != "file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(up + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::Relative:
            url_.scheme = base_->scheme;
            if (c == '/' || (special() && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                url_.username = base_->username;
                url_.password = base_->password;
                url_.host = base_->host;
                url_.port = base_->port;
                url_.path = base_->path;
                url_.query = base_->query;
                if (c == '?') {
                    url_.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    url_.query.reset();
                    shorten_path(url_);
                    state = State::Path;
                    --p;
                }
            }
            break;
        case State::RelativeSlash:
            if (special() && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                url_.username = base_->username;
                url_.password = base_->password;
                url_.host = base_->host;
                url_.port = base_->port;
                state = State::Path;
                --p;
            }
            break;
        case State::SpecialAuthoritySlashes:
            if (c == '/' && at(up + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::SpecialAuthorityIgnoreSlashes;
                --p;
            }
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::Authority:
            if (c == '@') {
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (std::size_t i = 0; i < buffer.size(); ++i) {
                    if (buffer[i] == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    percent_encode_append(password_token_seen ? url_.password : url_.username,
                                          std::string_view(buffer).substr(i, 1),
                                          EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return failure();
                p -= std::ptrdiff_t(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += char(c);
            }
            break;
        case State::Host:
            if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return failure();
                if (!set_host(buffer))
                    return failure();
                buffer.clear();
                state = State::Port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                --p;
                if (special() && buffer.empty())
                    return failure();
                if (!set_host(buffer))
                    return failure();
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer += char(c);
            }
            break;
        case State::Port:
            if (is_ascii_digit(c)) {
                buffer += char(c);
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + std::uint32_t(d - '0');
                        if (port > 65535)
                            return failure();
                    }
                    if (default_port(url_.scheme) == port)
                        url_.port.reset();
                    else
                        url_.port = std::uint16_t(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return failure();
            }
            break;
        case State::File:
            url_.scheme = "file";
            url_.host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base_ && base_->scheme == "file") {
                url_.host = base_->host;
                url_.path = base_->path;
                url_.query = base_->query;
                if (c == '?') {
                    url_.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    url_.query.reset();
                    if (!starts_with_windows_drive_letter(std::string_view(input_).substr(up)))
                        shorten_path(url_);
                    else
                        url_.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    if (!starts_with_windows_drive_letter(std::string_view(input_).substr(up)) &&
                        !base_->path.empty() && is_normalized_windows_drive_letter(base_->path[0]))
                        url_.path.push_back(base_->path[0]);
                }
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    state = State::Path;
                } else if (buffer.empty()) {
                    url_.host = "";
                    state = State::PathStart;
                } else {
                    if (!set_host(buffer))
                        return failure();
                    if (url_.host == "localhost")
                        url_.host = "";
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += char(c);
            }
            break;
        case State::PathStart:
            if (special()) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (c == '?') {
                url_.query = "";
                state = State::Query;
            } else if (c == '#') {
                url_.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/')
                    --p;
            }
            break;
        case State::Path: {
            const bool slash = c == '/' || (special() && c == '\\');
            if (c == kEof || slash || c == '?' || c == '#') {
                if (is_double_dot(buffer)) {
                    shorten_path(url_);
                    if (!slash)
                        url_.path.emplace_back();
                } else if (is_single_dot(buffer) && !slash) {
                    url_.path.emplace_back();
                } else if (!is_single_dot(buffer)) {
                    if (url_.scheme == "file" && url_.path.empty() &&
                        is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url_.path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url_.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state = State::Fragment;
                }
            } else {
                percent_encode_append(buffer, std::string_view(input_).substr(up, 1),
                                      EncodeSet::Path);
            }
            break;
        }
        case State::OpaquePath:
            if (c == '?') {
                url_.query = "";
                state = State::Query;
            } else if (c == '#') {
                url_.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                percent_encode_append(url_.opaque_path, std::string_view(input_).substr(up, 1),
                                      EncodeSet::C0Control);
            }
            break;
        case State::Query:
            if (c == '#' || c == kEof) {
                percent_encode_append(*url_.query, buffer,
                                      special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (c == '#') {
                    url_.fragment = "";
                    state = State::Fragment;
                }
            } else {
                buffer += char(c);
            }
            break;
        case State::Fragment:
            if (c != kEof)
                percent_encode_append(*url_.fragment, std::string_view(input_).substr(up, 1),
                                      EncodeSet::Fragment);
            break;
        }
        if (c == kEof && p >= std::ptrdiff_t(input_.size()))
            break;
    }
    return std::move(url_);
}

} // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
    return Parser(preprocess(input), base).run();
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

bool Url::cannot_have_username_password_port() const {
    return !host || host->empty() || scheme == "file";
}

std::string Url::host_and_port() const {
    if (!host)
        return "";
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
    if (has_opaque_path)
        return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (includes_credentials()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += '@';
        }
        out += host_and_port();
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
        scheme == "wss")
        return scheme + "://" + host_and_port();
    return "null";
}

bool Url::set_username(std::string_view value) {
    if (cannot_have_username_password_port())
        return false;
    username.clear();
    percent_encode_append(username, vesk_unicode::lossy_utf8(value), EncodeSet::Userinfo);
    return true;
}

bool Url::set_password(std::string_view value) {
    if (cannot_have_username_password_port())
        return false;
    password.clear();
    percent_encode_append(password, vesk_unicode::lossy_utf8(value), EncodeSet::Userinfo);
    return true;
}

} // namespace url
