/*
 * Builds string fingerprints that tell whether a diff computed earlier can be reused.
 * diff_environment stats every config and attributes file that can change how files are diffed,
 * including each .gitattributes the index lists. diff_source builds a key for one delta from its
 * status, ids, modes and paths. For a staged delta it adds the new blob id; for a work-tree delta
 * it adds the file's stat. It returns an empty key when the work-tree file changed too close to
 * the start of the load, so that file is diffed again.
 */
#include "repository/detail/diff_reuse.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/text.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace git_client {

namespace {

// A work-tree file changed within this long before a load is diffed again
// at the next one.
constexpr std::int64_t kRacyNs = 2'000'000'000;

// Seconds times 1e9 plus nanoseconds, so {3 s, 500 ns} gives 3000000500; this fits in 64 bits for
// times within about 292 years of the epoch.
std::int64_t ns_of(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Appends "path:size:mtime:ctime:inode:mode;", or "path:-;" when lstat fails, so a file that
// appears or disappears also changes the string; lstat stats a symlink itself rather than its
// target.
void add_stat(std::string& out, const std::string& path) {
    out += path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        out += ":-;";
        return;
    }
    out += ':' + std::to_string(st.st_size) + ':' + std::to_string(ns_of(st.st_mtim)) + ':' +
           std::to_string(ns_of(st.st_ctim)) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_mode) + ';';
}

// An unset or empty variable yields the fallback.
std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

} // namespace

// system_clock counts from the Unix epoch, the same origin as the st_mtim and st_ctim values that
// diff_source compares this against.
std::int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The files are appended in a fixed order, so equal environments give equal strings;
// git_repository_path and commondir end in a slash, so "config" is appended directly.
std::string diff_environment(git_repository* repo) {
    std::string out;
    const std::string git_dir = git_repository_path(repo);
    const std::string common_dir = git_repository_commondir(repo);
    add_stat(out, git_dir + "config");
    add_stat(out, common_dir + "config");
    add_stat(out, common_dir + "info/attributes");
    const std::string home = env_or("HOME", "");
    // Follows git's default: without XDG_CONFIG_HOME the directory is $HOME/.config.
    const std::string xdg = env_or("XDG_CONFIG_HOME", home + "/.config");
    add_stat(out, home + "/.gitconfig");
    add_stat(out, xdg + "/git/config");
    add_stat(out, xdg + "/git/attributes");
    add_stat(out, "/etc/gitconfig");
    add_stat(out, "/etc/gitattributes");
    // A core.attributesFile elsewhere.
    if (ConfigPtr config = config_snapshot(repo)) {
        Buf value;
        // git_config_get_path expands the configured path; the file is stat'ed only when the key
        // is set.
        if (git_config_get_path(&value.value, config.get(), "core.attributesfile") == 0)
            add_stat(out, std::string(value.value.ptr, value.value.size));
    }
    // Every .gitattributes of the work tree the index knows of.
    const char* workdir = git_repository_workdir(repo);
    git_index* raw_index = nullptr;
    // A bare repository, or an index that cannot be read, adds nothing past the global files.
    if (workdir && git_repository_index(&raw_index, repo) == 0) {
        IndexPtr index(raw_index);
        add_stat(out, std::string(workdir) + ".gitattributes");
        const std::size_t n = git_index_entrycount(index.get());
        for (std::size_t i = 0; i < n; ++i) {
            const git_index_entry* entry = git_index_get_byindex(index.get(), i);
            const std::string_view path = entry->path;
            // Matches the root file and any nested one, but not a name that merely ends in
            // "gitattributes".
            if (path == ".gitattributes" || path.ends_with("/.gitattributes")) {
                // The staged id and the work-tree stat are both recorded, so a change to either
                // copy changes the string.
                out += hex_id(entry->id);
                add_stat(out, std::string(workdir) + std::string(path));
            }
        }
    }
    return out;
}

std::string diff_source(git_repository* repo, const git_diff_delta& delta, bool staged,
                        std::int64_t load_started_ns) {
    // "S" and "W" keep the same delta in the index and in the work tree from sharing a key.
    std::string key = staged ? "S" : "W";
    key += std::to_string(int(delta.status)) + ':' + hex_id(delta.old_file.id) + ':' +
           std::to_string(delta.old_file.mode) + ':' + std::to_string(delta.new_file.mode) + ':';
    key += delta.old_file.path ? delta.old_file.path : "";
    // NUL separators keep the path boundary unambiguous: "a" then "bc" differs from "ab" then "c".
    key += '\0';
    key += delta.new_file.path ? delta.new_file.path : "";
    key += '\0';
    // Staged content is fixed by its blob id, so no stat is needed.
    if (staged)
        return key + hex_id(delta.new_file.id);
    const char* workdir = git_repository_workdir(repo);
    // Without a work tree or a new path, there is nothing to stat, and the key is empty.
    if (!workdir || !delta.new_file.path)
        return {};
    const std::string file = std::string(workdir) + delta.new_file.path;
    struct stat st {};
    // Example: if the load started at 10 s, a file changed at 8.5 s satisfies 8.5 >= 10 - 2 and
    // gets no key. If lstat fails, add_stat records ":-;" instead.
    if (::lstat(file.c_str(), &st) == 0 &&
        std::max(ns_of(st.st_mtim), ns_of(st.st_ctim)) >= load_started_ns - kRacyNs)
        return {};
    add_stat(key, file);
    return key;
}

} // namespace git_client
