#include "ssh_transport/address.h"

#include "repository/text.h"
#include "ssh_transport/account.h"
#include "url/url.h"

#include <cstdlib>

namespace git_client {

namespace {

bool valid_field(std::string_view s) {
    if (s.empty())
        return false;
    bool control = false;
    bool utf8 = vesk_unicode::for_each_char(s, [&](char32_t cp, std::size_t, std::size_t) {
        control = control || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    });
    return utf8 && !control;
}

Result<std::string> strict_percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        const int high = i + 2 < s.size() ? hex_digit_value(s[i + 1]) : -1;
        const int low = i + 2 < s.size() ? hex_digit_value(s[i + 2]) : -1;
        if (high < 0 || low < 0)
            return fail("invalid percent escape in SSH URL");
        out += char(high * 16 + low);
        i += 2;
    }
    if (!is_valid_utf8(out))
        return fail("SSH URL is not UTF-8");
    return out;
}


struct Parts {
    std::string host;
    std::optional<std::uint16_t> port;
    std::string user;
    std::string path;
};

Result<Parts> parse_scp_like(std::string_view text) {
    std::size_t separator = std::string_view::npos;
    if (std::size_t open = text.find('['); open != std::string_view::npos) {
        std::size_t close = text.find("]:", open);
        if (close != std::string_view::npos)
            separator = close + 1;
    } else {
        separator = text.find(':');
    }
    if (separator == std::string_view::npos)
        return fail("SSH remote must have host:path or ssh:// form");
    std::string_view authority = text.substr(0, separator);
    Parts parts;
    parts.path = std::string(text.substr(separator + 1));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.user = std::string(authority.substr(0, at));
        parts.host = std::string(authority.substr(at + 1));
    } else {
        parts.host = std::string(authority);
    }
    return parts;
}

Result<Parts> parse_url_form(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed)
        return fail("invalid SSH URL");
    const url::Url& u = *parsed;
    if ((u.scheme != "ssh" && u.scheme != "git+ssh" && u.scheme != "ssh+git") ||
        !u.password.empty() || u.query || u.fragment)
        return fail("unsupported SSH URL components");
    if (!u.host || u.host->empty())
        return fail("SSH URL has no host");
    Parts parts;
    parts.host = *u.host;
    parts.port = u.port;
    parts.user = GC_TRY(strict_percent_decode(u.username));
    std::string path = u.pathname();
    if (path.starts_with("/~"))
        path.erase(0, 1);
    parts.path = GC_TRY(strict_percent_decode(path));
    return parts;
}

} // namespace

Result<SshTarget> parse_ssh_target(std::string_view text,
                                   const std::optional<std::string>& configured_user) {
    Parts parts = GC_TRY(text.find("://") != std::string_view::npos ? parse_url_form(text)
                                                                    : parse_scp_like(text));
    std::string_view host = parts.host;
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);

    SshTarget target;
    target.host = std::string(host);
    target.port = parts.port.value_or(22);
    target.port_given = parts.port.has_value();
    target.path = std::move(parts.path);
    if (!parts.user.empty()) {
        target.user = std::move(parts.user);
        target.user_given = true;
    } else if (configured_user) {
        target.user = *configured_user;
    } else if (auto user = default_ssh_user()) {
        target.user = *user;
    } else {
        return fail("SSH remote needs a username");
    }
    if (!valid_field(target.host) || !valid_field(target.user) || !valid_field(target.path) ||
        target.path.front() == '-')
        return fail("invalid SSH host, username, or repository path");
    return target;
}

std::optional<std::string> default_ssh_user() {
    if (auto user = env_text("USER"))
        return user;
    if (auto username = env_text("USERNAME"))
        return username;
    return account_name();
}

std::string ssh_remote_command(git_smart_service_t service, std::string_view path) {
    bool upload = service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_UPLOADPACK;
    std::string command = upload ? "git-upload-pack '" : "git-receive-pack '";
    for (char c : path) {
        if (c == '\'')
            command += "'\\''";
        else
            command += c;
    }
    command += '\'';
    return command;
}

} // namespace git_client
