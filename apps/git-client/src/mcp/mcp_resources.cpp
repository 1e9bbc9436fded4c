#include "mcp/mcp_resources.h"

#include "actions/resource_tree.h"
#include "repository/text.h"
#include "repository/untracked_content.h"

#include <algorithm>

namespace git_client::mcp {

namespace {

using nlohmann::json;

// Every URI read_resource accepts starts with this prefix, and the text after it selects the
// resource.
constexpr std::string_view kScheme = "git-client://";
// The screens that are both listed and readable: a "screen/" URI naming anything else reads as an
// unknown resource.
constexpr std::string_view kScreens[] = {"changes", "history", "branches"};

// Conflicted breaks out of the switch to the final return, which also catches any value outside
// the listed cases.
const char* kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Modified:
        return "modified";
    case ChangeKind::Deleted:
        return "deleted";
    case ChangeKind::Renamed:
        return "renamed";
    case ChangeKind::Untracked:
        return "untracked";
    case ChangeKind::TypeChanged:
        return "type changed";
    case ChangeKind::Conflicted:
        break;
    }
    return "conflicted";
}

// Builds one object per entry with its displayed path, kind word and line counts. old_path is
// added only for entries that carry one.
json entries_json(const std::vector<StatusEntry>& entries) {
    json list = json::array();
    for (const StatusEntry& e : entries) {
        json item = {{"path", display_path(e.path)},
                     {"kind", kind_word(e.kind)},
                     {"additions", e.additions},
                     {"deletions", e.deletions}};
        if (e.old_path)
            item["old_path"] = display_path(*e.old_path);
        list.push_back(std::move(item));
    }
    return list;
}

// refs holds only the label names. parents and time go out as the entry stores them.
json commit_json(const HistoryEntry& e) {
    json refs = json::array();
    for (const auto& label : e.labels)
        refs.push_back(label.name);
    return {{"id", e.id},         {"summary", e.summary}, {"body", e.body},
            {"author", e.author_name}, {"email", e.author_email}, {"time", e.time},
            {"parents", e.parents},    {"refs", std::move(refs)}};
}

json status_json(const WindowState& state) {
    const RepositorySnapshot& s = state.snapshot;
    return {{"repository", s.name},
            {"branch", s.branch},
            {"staged", entries_json(s.staged)},
            {"unstaged", entries_json(s.unstaged)},
            {"untracked", entries_json(s.untracked)}};
}

json history_json(const WindowState& state) {
    json commits = json::array();
    for (const HistoryEntry& e : state.snapshot.history)
        commits.push_back(commit_json(e));
    return {{"commits", std::move(commits)}};
}

json refs_json(const WindowState& state) {
    const RepositorySnapshot& s = state.snapshot;
    json branches = json::array(), tags = json::array(), stashes = json::array(),
         remotes = json::array();
    for (const BranchEntry& b : s.branches) {
        json item = {{"name", b.name}, {"tip", b.tip}, {"current", b.is_current},
                     {"remote", b.is_remote}, {"ahead", b.ahead}, {"behind", b.behind}};
        if (b.upstream)
            item["upstream"] = *b.upstream;
        branches.push_back(std::move(item));
    }
    for (const TagEntry& t : s.tags)
        tags.push_back({{"name", t.name}, {"target", t.target}});
    for (const StashEntry& st : s.stashes)
        stashes.push_back({{"index", st.index}, {"message", st.message}});
    for (const RemoteEntry& r : s.remotes)
        remotes.push_back({{"name", r.name}, {"url", r.url}});
    return {{"branches", std::move(branches)}, {"tags", std::move(tags)},
            {"stashes", std::move(stashes)}, {"remotes", std::move(remotes)}};
}

// resources/read puts a one-element array under "contents"; here that element is a text item.
json text_contents(std::string_view uri, std::string_view mime, std::string text) {
    return json::array({{{"uri", uri}, {"mimeType", mime}, {"text", std::move(text)}}});
}

// Indents by 2. With the replace handler, invalid UTF-8 in a string is substituted during the dump
// instead of throwing.
json json_contents(std::string_view uri, const json& value) {
    return text_contents(uri, "application/json",
                         value.dump(2, ' ', false, json::error_handler_t::replace));
}

// Returns nullptr for any area word other than the three list names, and read_resource treats that
// as an unknown resource.
const std::vector<StatusEntry>* list_of(const WindowState& state, std::string_view area) {
    if (area == "staged")
        return &state.snapshot.staged;
    if (area == "unstaged")
        return &state.snapshot.unstaged;
    if (area == "untracked")
        return &state.snapshot.untracked;
    return nullptr;
}

// Standard padded base64. The reserve is exact: 4 input bytes give (4+2)/3*4 = 8 output
// characters.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // A group holds 1 to 3 bytes; missing bytes enter v as zero so the 24-bit shifts below
        // stay uniform.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes carry 8n bits, which take n+1 six-bit characters, and the remaining positions
        // become '='. For example, n=1 gives two characters and then "==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

} // namespace

// Copies unreserved characters and '/' unchanged and turns every other byte into '%' plus two
// upper-case hex digits. A space becomes "%20", and a multi-byte UTF-8 character becomes one
// escape per byte.
std::string encode_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Copies any character except '%' as is. A '%' must be followed by two hex digits, otherwise the
// whole text is rejected with nullopt.
std::optional<std::string> decode_path(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside text: "%4" at the end (i=0, size 2) fails here.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        // Steps past the two digits just consumed; the loop's own ++i then moves to the next
        // character.
        i += 2;
    }
    return out;
}

// Built fresh from the given state, so the diff entries follow the current status lists.
json resource_list(const WindowState& state) {
    json list = json::array();
    auto add = [&](std::string uri, std::string name, std::string description,
                   std::string_view mime) {
        list.push_back({{"uri", std::move(uri)},
                        {"name", std::move(name)},
                        {"description", std::move(description)},
                        {"mimeType", mime}});
    };
    add("git-client://status", "status",
        "Staged, unstaged and untracked files with their line counts", "application/json");
    add("git-client://history", "history", "The history window, newest first",
        "application/json");
    add("git-client://refs", "refs", "Branches, tags, stashes and remotes", "application/json");
    for (std::string_view screen : kScreens)
        add("git-client://screen/" + std::string(screen), std::string(screen) + " screen",
            "The " + std::string(screen) + " screen as the window draws it", "image/png");
    // The URI uses the raw path, percent-encoded, so read_resource can compare it exactly after
    // decode_path. The name and description use display_path instead.
    for (ChangeArea area : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked})
        for (const StatusEntry& e : *list_of(state, area_text(area)))
            add("git-client://diff/" + std::string(area_text(area)) + "/" + encode_path(e.path),
                display_path(e.path) + " (" + std::string(area_text(area)) + ")",
                "The " + std::string(area_text(area)) + " diff of " + display_path(e.path),
                "text/x-diff");
    return list;
}

json resource_templates() {
    return json::array(
        {{{"uriTemplate", "git-client://diff/{area}/{+path}"},
          {"name", "diff"},
          {"description", "A changed file's diff; area is staged, unstaged or untracked"},
          {"mimeType", "text/x-diff"}},
         {{"uriTemplate", "git-client://commit/{id}"},
          {"name", "commit"},
          {"description", "A commit of the history window by its full id"},
          {"mimeType", "application/json"}}});
}

// Returns nullopt for a URI without the scheme, an unknown name or screen, a failed render, a
// commit outside the history window, a diff URI with no area slash or a bad escape, and a path
// missing from its list.
std::optional<json> read_resource(const WindowState& state, std::string_view uri,
                                  const ScreenRenderer& render) {
    if (!uri.starts_with(kScheme))
        return std::nullopt;
    const std::string_view rest = uri.substr(kScheme.size());
    if (rest == "status")
        return json_contents(uri, status_json(state));
    if (rest == "history")
        return json_contents(uri, history_json(state));
    if (rest == "refs")
        return json_contents(uri, refs_json(state));
    if (rest.starts_with("screen/")) {
        // 7 is the length of "screen/".
        const std::string_view screen = rest.substr(7);
        if (std::find(std::begin(kScreens), std::end(kScreens), screen) == std::end(kScreens))
            return std::nullopt;
        // The renderer's error text is dropped; a failed render reads the same as an unknown
        // resource.
        auto png = render(screen);
        if (!png)
            return std::nullopt;
        return json::array({{{"uri", uri}, {"mimeType", "image/png"}, {"blob", base64(*png)}}});
    }
    if (rest.starts_with("commit/")) {
        // 7 is the length of "commit/". Only commits in the loaded history match, and only by the
        // exact full id.
        const std::string_view id = rest.substr(7);
        for (const HistoryEntry& e : state.snapshot.history)
            if (e.id == id)
                return json_contents(uri, commit_json(e));
        return std::nullopt;
    }
    if (rest.starts_with("diff/")) {
        // 5 is the length of "diff/".
        const std::string_view tail = rest.substr(5);
        // The first slash ends the area word; the path after it keeps its own slashes.
        const std::size_t slash = tail.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const auto* entries = list_of(state, tail.substr(0, slash));
        auto path = decode_path(tail.substr(slash + 1));
        if (!entries || !path)
            return std::nullopt;
        for (const StatusEntry& e : *entries) {
            if (e.path != *path)
                continue;
            // Untracked files are read only when asked for.
            std::optional<FileDiff> read;
            // An untracked file's diff is read from disk when a repository path is known. If there
            // is no path or the read yields nothing, the lookup falls back to state.diffs like the
            // other areas.
            if (e.area == ChangeArea::Untracked && state.repository_path)
                if (auto content = untracked_file_diff(*state.repository_path, e.path))
                    read = std::move(*content);
            const FileDiff* diff =
                read ? &*read : find_diff(state.diffs, e.path, e.area == ChangeArea::Staged);
            // A listed file with no diff found reads as empty text rather than as an unknown
            // resource.
            return text_contents(uri, "text/x-diff", diff ? lossy_utf8(diff_text(*diff)) : "");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace git_client::mcp
