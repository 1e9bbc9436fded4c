#include "repository/detail/plain_add.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"

#include "posix/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace git_client {

namespace {

// Files above this size are streamed by libgit2 instead of read whole.
constexpr std::uint64_t kLargestHeld = 32u << 20;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A file named `name` in any folder of libgit2's search path for `level`.
bool in_search_path(git_config_level_t level, const char* name) {
    Buf path;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &path.value) < 0)
        return true;
    std::string_view list(path.value.ptr ? path.value.ptr : "", path.value.size);
    while (!list.empty()) {
        const size_t end = std::min(list.find(GIT_PATH_LIST_SEPARATOR), list.size());
        std::string_view folder = list.substr(0, end);
        if (!folder.empty() && exists(std::string(folder) + "/" + name))
            return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

// The whole file behind `fd`, when it is what `st` describes.
std::optional<std::string> read_exactly(int fd, std::uint64_t size) {
    std::string content(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    char extra;
    ssize_t n;
    while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
    }
    if (n != 0)
        return std::nullopt; // it grew while it was read
    return content;
}

} // namespace

std::optional<PlainContent> PlainContent::of(git_repository* repo, git_index* index) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir)
        return std::nullopt;
    ConfigPtr config = config_snapshot(repo);
    if (!config)
        return std::nullopt;
    // A value that is set and not plainly false (core.autocrlf "input" is
    // no boolean) may convert content or names.
    auto set = [&](const char* key) { return config_value(config.get(), key).has_value(); };
    auto not_false = [&](const char* key) { return set(key) && config_flag(config.get(), key, true); };
    if (not_false("core.autocrlf") || set("core.eol") || not_false("core.ignorecase") ||
        (set("core.filemode") && !config_flag(config.get(), "core.filemode", false)) ||
        (set("core.symlinks") && !config_flag(config.get(), "core.symlinks", false)) ||
        set("core.attributesfile"))
        return std::nullopt;
    if (in_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes") ||
        in_search_path(GIT_CONFIG_LEVEL_XDG, "attributes"))
        return std::nullopt;
    Buf info;
    if (git_repository_item_path(&info.value, repo, GIT_REPOSITORY_ITEM_INFO) < 0 ||
        exists(std::string(info.value.ptr) + "attributes"))
        return std::nullopt;
    return PlainContent(workdir, index);
}

bool PlainContent::holds_for(std::string_view path) {
    size_t slash = 0;
    for (;;) {
        std::string folder(path.substr(0, slash));
        auto [it, added] = clear_folders_.try_emplace(folder, false);
        if (added) {
            const std::string file = folder + ".gitattributes";
            it->second =
                !exists(workdir_ + file) && git_index_find(nullptr, index_, file.c_str()) != 0;
        }
        if (!it->second)
            return false;
        const size_t next = path.find('/', slash);
        if (next == std::string_view::npos)
            return true;
        slash = next + 1;
    }
}

Result<bool> add_plain_file(git_index* index, const std::string& workdir, const char* path) {
    // Non-blocking: a pipe put in the file's place is not waited on.
    auto opened =
        vesk_posix::Fd::open((workdir + path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened)
        return false;
    struct stat st;
    if (::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kLargestHeld)
        return false;
    std::optional<std::string> content = read_exactly(opened->get(), st.st_size);
    if (!content)
        return false;
    // The entry as libgit2 makes it from the file's stat data.
    git_index_entry entry{};
    entry.ctime.seconds = static_cast<int32_t>(st.st_ctim.tv_sec);
    entry.ctime.nanoseconds = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    entry.mtime.seconds = static_cast<int32_t>(st.st_mtim.tv_sec);
    entry.mtime.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    entry.dev = static_cast<uint32_t>(st.st_rdev);
    entry.ino = static_cast<uint32_t>(st.st_ino);
    entry.mode = (st.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    entry.path = path;
    entry.file_size = static_cast<uint32_t>(st.st_size);
    // git_odb_write only touches an object that is there already, as git
    // does; a stream would write it out again first.
    git_odb* raw_odb = nullptr;
    if (int rc = git_repository_odb(&raw_odb, git_index_owner(index)); rc < 0)
        return std::unexpected(git_plain(rc));
    OdbPtr odb(raw_odb);
    if (int rc = git_odb_write(&entry.id, odb.get(), content->data(), content->size(),
                               GIT_OBJECT_BLOB);
        rc < 0)
        return std::unexpected(git_plain(rc));
    if (int rc = git_index_add(index, &entry); rc < 0)
        return std::unexpected(git_plain(rc));
    return true;
}

} // namespace git_client
