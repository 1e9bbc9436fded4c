/*
 * Reads remote settings straight from a configuration: remote names, fetch and push URLs after
 * url.<base>.insteadOf and pushInsteadOf rewriting, fetch refspecs, tag and prune options, and the
 * remote-tracking ref that a branch's upstream maps to. Entries are walked with libgit2 iterators
 * wrapped in owning pointers. remote_url is the gate the others use to decide whether a remote
 * exists.
 */
#include "repository/detail/remote_config.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/text.h"

#include <algorithm>
#include <string_view>

namespace git_client {

namespace {

// Calls `visit(name, value)` for every configuration entry.
template <class F> void for_each_entry(git_config* config, F&& visit) {
    git_config_iterator* raw = nullptr;
    int rc = git_config_iterator_new(&raw, config);
    ConfigIteratorPtr iter(raw);
    if (rc < 0)
        return;
    git_config_entry* entry = nullptr;
    // Stops at the end or at the first error alike.
    while (git_config_next(&entry, iter.get()) == 0)
        visit(view_of(entry->name), view_of(entry->value));
}

// The values of a multi-valued key in file order.
std::vector<std::string> all_values(git_config* config, const std::string& key) {
    std::vector<std::string> values;
    git_config_iterator* raw = nullptr;
    int rc = git_config_multivar_iterator_new(&raw, config, key.c_str(), nullptr);
    ConfigIteratorPtr iter(raw);
    if (rc < 0)
        return values;
    git_config_entry* entry = nullptr;
    while (git_config_next(&entry, iter.get()) == 0)
        values.emplace_back(view_of(entry->value));
    return values;
}

// The longest "url.<base>.<key>" prefix of `url` replaced by its base, where
// `key` is "insteadof" or "pushinsteadof"; nothing when none matches.
std::optional<std::string> rewritten(git_config* config, const std::string& url,
                                     std::string_view key) {
    constexpr std::string_view kPrefix = "url.";
    const std::string suffix = "." + std::string(key);
    std::string base;
    size_t longest = 0;
    for_each_entry(config, [&](std::string_view name, std::string_view value) {
        // For "url.insteadof", the prefix and suffix both match yet overlap; the size check skips
        // such a name so the base-length subtraction below cannot wrap.
        if (!name.starts_with(kPrefix) || !name.ends_with(suffix) ||
            name.size() < kPrefix.size() + suffix.size())
            return;
        if (value.size() > longest && url.starts_with(value)) {
            longest = value.size();
            base = std::string(
                name.substr(kPrefix.size(), name.size() - kPrefix.size() - suffix.size()));
        }
    });
    // An empty value never counts as a match, since longest only grows past 0.
    if (!longest)
        return std::nullopt;
    return base + url.substr(longest);
}

std::string apply_instead_of(git_config* config, const std::string& url) {
    return rewritten(config, url, "insteadof").value_or(url);
}

} // namespace

std::vector<std::string> remote_names(git_config* config) {
    constexpr std::string_view kPrefix = "remote.";
    std::vector<std::string> names;
    for_each_entry(config, [&](std::string_view name, std::string_view) {
        if (!name.starts_with(kPrefix))
            return;
        std::string_view rest = name.substr(kPrefix.size());
        // "remote.a.b.url" yields "a.b"; the size check drops an empty name such as the one in
        // "remote..url".
        for (std::string_view suffix : {std::string_view(".url"), std::string_view(".pushurl")})
            if (rest.ends_with(suffix) && rest.size() > suffix.size())
                names.emplace_back(rest.substr(0, rest.size() - suffix.size()));
    });
    // A remote with both url and pushurl is found twice; sorting and unique leave one copy, in
    // name order.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::string> remote_url(git_config* config, const std::string& name) {
    int valid = 0;
    // Invalid remote names are refused before any lookup.
    if (git_remote_name_is_valid(&valid, name.c_str()) < 0 || !valid)
        return std::nullopt;
    auto url = config_value(config, "remote." + name + ".url");
    if (url && !url->empty())
        return apply_instead_of(config, *url);
    // A remote with only a pushurl exists but has no fetch URL, which the empty string shows; an
    // empty url with no pushurl means there is no remote.
    if (config_value(config, "remote." + name + ".pushurl"))
        return std::string();
    return std::nullopt;
}

std::optional<RemoteSettings> remote_settings(git_config* config, const std::string& name) {
    auto url = remote_url(config, name);
    if (!url)
        return std::nullopt;
    RemoteSettings settings;
    settings.url = std::move(*url);
    const std::string section = "remote." + name + ".";
    auto push_url = config_value(config, section + "pushurl");
    // An explicit pushurl gets insteadOf. Otherwise pushInsteadOf is tried on the unrewritten url,
    // and push_url stays unset when no rule matches. A non-empty settings.url implies the url key
    // is set, which the dereference relies on.
    if (push_url && !push_url->empty())
        settings.push_url = apply_instead_of(config, *push_url);
    else if (!settings.url.empty())
        settings.push_url = rewritten(config, *config_value(config, section + "url"), "pushinsteadof");
    settings.fetch_refspecs = all_values(config, section + "fetch");
    // Only "--no-tags" and "--tags" change tags; any other value leaves the default.
    if (auto tagopt = config_value(config, section + "tagopt")) {
        if (*tagopt == "--no-tags")
            settings.tags = GIT_REMOTE_DOWNLOAD_TAGS_NONE;
        else if (*tagopt == "--tags")
            settings.tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;
    }
    // remote.<name>.prune overrides fetch.prune, which defaults to false.
    settings.prune =
        config_flag(config, section + "prune", config_flag(config, "fetch.prune", false));
    return settings;
}

std::optional<std::string> upstream_name(git_config* config, const std::string& branch) {
    auto remote = config_value(config, "branch." + branch + ".remote");
    auto merge = config_value(config, "branch." + branch + ".merge");
    if (!remote || !merge || remote->empty() || merge->empty())
        return std::nullopt;
    // Remote "." means the upstream is a local branch, so the merge ref itself is the answer.
    if (*remote == ".")
        return merge;
    if (!remote_url(config, *remote))
        return std::nullopt;
    for (const std::string& text : all_values(config, "remote." + *remote + ".fetch")) {
        git_refspec* raw = nullptr;
        int rc = git_refspec_parse(&raw, text.c_str(), 1);
        RefspecPtr refspec(raw);
        if (rc < 0)
            return std::nullopt; // libgit2 refuses a remote with a bad refspec
        if (!git_refspec_src_matches(refspec.get(), merge->c_str()))
            continue;
        Buf target;
        if (git_refspec_transform(&target.value, refspec.get(), merge->c_str()) < 0)
            return std::nullopt;
        return std::string(target.value.ptr, target.value.size);
    }
    return std::nullopt;
}

} // namespace git_client
