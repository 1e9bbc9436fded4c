/*
 * Reads OpenSSH client configuration files for the settings gathered in SshConfigExtras: identity
 * files, IdentitiesOnly, and the first ProxyJump or ProxyCommand. Reader splits each line with
 * words_of and tracks whether the current Host or Match block applies. It follows Include
 * directives through glob, up to a depth limit, and keeps the first HostName and User so that
 * later Host and Match lines test against them. read_ssh_config_extras runs one Reader over all
 * files in order, so that state carries from file to file. expand_config_path expands "~" and
 * percent tokens in a path.
 */
#include "ssh_transport/ssh_config.h"

#include "ssh_transport/host_pattern.h"

#include <glob.h>

#include <fstream>
#include <optional>
#include <string_view>

namespace git_client {

namespace {

// Nested Include levels are counted from 0, so an Include read at depth 16 fails.
constexpr int kMaxIncludeDepth = 16;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words of a configuration line: blank-separated, double quotes group,
// and the keyword may be followed by "=" instead of (or beside) blanks.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        if (i == line.size())
            break;
        // An "=" standing alone after the keyword is skipped, so "Port = 22" gives ["Port", "22"].
        if (words.size() == 1 && line[i] == '=') {
            ++i;
            continue;
        }
        std::string word;
        bool quoted = false;
        // Quotes toggle grouping and are dropped, so "\"a b\"" gives one word, a b. An unquoted
        // "=" ends the keyword, so "User=git" gives ["User", "git"]. An unclosed quote runs to the
        // end of the line.
        while (i < line.size() && (quoted || !is_space(line[i]))) {
            if (line[i] == '"')
                quoted = !quoted;
            else if (words.empty() && line[i] == '=' && !quoted)
                break;
            else
                word += line[i];
            ++i;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The library's test of one Match condition, with case: a value it does not
// have matches nothing.
bool match_condition(const std::optional<std::string>& value, std::string_view pattern,
                     bool negate) {
    // An absent value counts as 0, so a negated condition on it holds: "Match !user foo" with no
    // user is true.
    const int matched = value ? match_pattern_list(*value, pattern, false) : 0;
    return negate ? matched <= 0 : matched > 0;
}

// Follows the library's parser line by line, with its rules for which
// blocks apply, so that it sees every line the parser acts on.
class Reader {
public:
    Reader(const std::string& host, std::optional<std::string> user, std::string local_user)
        : host_(host), user_(std::move(user)), local_user_(std::move(local_user)) {}

    Status read_file(const std::filesystem::path& path, const std::filesystem::path& include_dir,
                     int depth) {
        std::ifstream in(path);
        // A missing or unreadable file is skipped, not treated as an error.
        if (!in)
            return {};
        std::string line;
        while (std::getline(in, line))
            GC_TRY(read_line(line, include_dir, depth));
        return {};
    }

    // Each file starts outside any block, with lines applying until its first Host or Match.
    void start_file() { applies_ = true; }
    SshConfigExtras take() {
        // When IdentitiesOnly is unset, it counts as "no".
        extras_.identities_only = identities_only_.value_or(false);
        return std::move(extras_);
    }

private:
    Status read_line(std::string_view line, const std::filesystem::path& include_dir, int depth) {
        auto words = words_of(line);
        // Blank lines and lines whose first word begins with "#" are ignored, even when indented.
        if (words.empty() || words[0].starts_with("#"))
            return {};
        const std::string keyword = lower_ascii(words[0]);
        if (keyword == "host") {
            // The first pattern that decides, decides (a negated one after
            // a match does not undo it); host and patterns in lower case.
            applies_ = false;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const int matched = match_pattern_list(lower_ascii(host_), words[i]);
                // A result of 0 leaves the pattern undecided, so the next pattern is tried. If no
                // pattern decides, the block stays off.
                if (matched != 0) {
                    applies_ = matched > 0;
                    break;
                }
            }
        } else if (keyword == "match") {
            applies_ = GC_TRY(match(words));
        } else if (!applies_) {
            return {};
        } else if (keyword == "include") {
            if (depth >= kMaxIncludeDepth)
                return fail("SSH configuration includes too many levels of files");
            for (std::size_t i = 1; i < words.size(); ++i)
                GC_TRY(include(words[i], include_dir, depth + 1));
        } else if (keyword == "hostname" && words.size() > 1 && !hostname_seen_) {
            hostname_seen_ = true;
            host_ = words[1];
        } else if (keyword == "user" && words.size() > 1 && !user_) {
            user_ = words[1];
        } else if (keyword == "identityfile" && words.size() > 1) {
            // Identity files add up in the order they appear, across blocks and files.
            extras_.identity_files.push_back(words[1]);
        } else if (keyword == "identitiesonly" && words.size() > 1 && !identities_only_) {
            identities_only_ = lower_ascii(words[1]) == "yes";
        } else if ((keyword == "proxycommand" || keyword == "proxyjump") && words.size() > 1 &&
                   !extras_.proxy) {
            extras_.proxy = SshProxySetting{keyword == "proxyjump" ? SshProxySetting::Kind::Jump
                                                                   : SshProxySetting::Kind::Command,
                                            words[1]};
        }
        return {};
    }

    // Conditions left to right; "exec" is run only while all before it held.
    Result<bool> match(const std::vector<std::string>& words) {
        bool result = true;
        for (std::size_t i = 1; i < words.size(); ++i) {
            std::string_view criterion = words[i];
            const bool negate = criterion.starts_with("!");
            if (negate)
                criterion.remove_prefix(1);
            const std::string name = lower_ascii(criterion);
            // "all" keeps the result, or makes it false when negated.
            if (name == "all") {
                result = result && !negate;
                continue;
            }
            // These take no argument, so the next word is read as a criterion.
            if (name == "final" || name == "canonical")
                continue;
            // A criterion with no argument makes the whole Match false without an error.
            if (i + 1 >= words.size())
                return false;
            const std::string& argument = words[++i];
            // Once an earlier condition failed, exec is not refused and the result stays false.
            if (name == "exec") {
                if (result)
                    return fail("SSH configuration uses \"Match exec\"; the built-in SSH "
                                "transport does not run other programs");
            } else if (name == "host") {
                result = result && match_condition(host_, argument, negate);
            } else if (name == "user") {
                result = result && match_condition(user_, argument, negate);
            } else if (name == "localuser") {
                result = result && match_condition(local_user_, argument, negate);
            } else {
                result = false; // "originalhost", and what the parser refuses
            }
        }
        return result;
    }

    Status include(const std::string& pattern, const std::filesystem::path& include_dir,
                   int depth) {
        std::string full = pattern;
        // A relative pattern is resolved against include_dir, also for nested Includes. A "~"
        // prefix is left for GLOB_TILDE to expand.
        if (!pattern.starts_with("/") && !pattern.starts_with("~"))
            full = (include_dir / pattern).string();
        glob_t found{};
        int rc = ::glob(full.c_str(), GLOB_TILDE, nullptr, &found);
        Status status;
        // A glob with no match, or a glob error, reads nothing and is not an error. Reading stops
        // at the first file that fails.
        if (rc == 0) {
            for (std::size_t i = 0; i < found.gl_pathc && status; ++i)
                status = read_file(found.gl_pathv[i], include_dir, depth);
        }
        globfree(&found);
        return status;
    }

    std::string host_;
    std::optional<std::string> user_;
    std::string local_user_;
    bool applies_ = true;
    bool hostname_seen_ = false;
    std::optional<bool> identities_only_;
    SshConfigExtras extras_;
};

} // namespace

std::filesystem::path expand_config_path(std::string_view text, const std::filesystem::path& home,
                                         std::string_view host, std::string_view user) {
    std::string out;
    // Only "~" alone or "~/" is replaced by home, so "~/.ssh/id_%h" with host "git.example"
    // becomes home followed by "/.ssh/id_git.example".
    if (text == "~" || text.starts_with("~/")) {
        out = home.string();
        text.remove_prefix(1);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" at the very end is kept as it stands.
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'd': out += home.string(); break;
        case 'h': out += host; break;
        case 'r': out += user; break;
        case '%': out += '%'; break;
        // An unknown token is kept, so "%p" stays "%p".
        default:
            out += '%';
            out += text[i];
            break;
        }
    }
    return out;
}

Result<SshConfigExtras> read_ssh_config_extras(const std::string& host,
                                               const std::optional<std::string>& user,
                                               const std::string& local_user,
                                               const std::vector<SshConfigFile>& files) {
    Reader reader(host, user, local_user);
    for (const auto& file : files) {
        // Only applies_ is reset between files, so a HostName or User from an earlier file stays
        // in effect.
        reader.start_file();
        GC_TRY(reader.read_file(file.path, file.include_dir, 0));
    }
    return reader.take();
}

} // namespace git_client
