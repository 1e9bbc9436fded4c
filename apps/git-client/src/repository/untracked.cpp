#include "repository/detail/untracked.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/ignore_rules.h"

#include "posix/fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

namespace git_client {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The whole file; with `in_tree`, a symbolic link is not followed, as git
// reads .gitignore files in the work tree.
std::optional<std::string> read_text(const std::string& path, bool in_tree) {
    auto fd = vesk_posix::Fd::open(path.c_str(),
                                   O_RDONLY | O_NONBLOCK | (in_tree ? O_NOFOLLOW : 0));
    struct stat st;
    if (!fd || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The user's excludes file: core.excludesFile, else "ignore" in libgit2's
// search path for the user's own configuration folder.
std::optional<std::string> user_excludes(git_config* config) {
    Buf path;
    if (git_config_get_path(&path.value, config, "core.excludesfile") == 0)
        return std::string(path.value.ptr);
    git_error_clear();
    Buf folders;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, &folders.value) < 0)
        return std::nullopt;
    std::string_view list(folders.value.ptr ? folders.value.ptr : "", folders.value.size);
    while (!list.empty()) {
        const size_t end = std::min(list.find(GIT_PATH_LIST_SEPARATOR), list.size());
        if (end > 0) {
            std::string file = std::string(list.substr(0, end)) + "/ignore";
            if (exists(file))
                return file;
        }
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return std::nullopt;
}

enum class Kind { File, Folder, Other };

Kind kind_of(unsigned char type, const std::string& full) {
    switch (type) {
    case DT_REG:
    case DT_LNK:
        return Kind::File;
    case DT_DIR:
        return Kind::Folder;
    case DT_UNKNOWN: {
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0)
            return Kind::Other;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            return Kind::File;
        return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    }
    default:
        return Kind::Other; // sockets, pipes, devices: git lists none
    }
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

class Walk {
public:
    Walk(std::string workdir, std::vector<IgnoreFile> outer, std::vector<std::string>& out)
        : workdir_(std::move(workdir)), outer_(std::move(outer)), out_(out) {}

    // Lists `folder` ("a/b/new/") with the .gitignore files of the folders
    // above it.
    void list(const std::string& folder) {
        folders_.clear();
        folders_.push_back(&gitignore(""));
        for (size_t slash = folder.find('/'); slash != std::string::npos && slash + 1 < folder.size();
             slash = folder.find('/', slash + 1))
            folders_.push_back(&gitignore(folder.substr(0, slash + 1)));
        if (exists(workdir_ + folder + ".git"))
            out_.push_back(folder); // another repository: git lists the folder
        else
            walk(folder);
    }

private:
    const IgnoreFile& gitignore(const std::string& folder) {
        auto it = cache_.find(folder);
        if (it == cache_.end()) {
            std::optional<std::string> text = read_text(workdir_ + folder + ".gitignore", true);
            it = cache_.emplace(folder, IgnoreFile(folder, text ? *text : "")).first;
        }
        return it->second;
    }

    // Deeper .gitignore files first, then info/exclude, then the user's.
    bool ignored(const std::string& path, bool is_folder) const {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            if (auto decided = (*it)->decide(path, is_folder))
                return *decided;
        for (const IgnoreFile& file : outer_)
            if (auto decided = file.decide(path, is_folder))
                return *decided;
        return false;
    }

    void walk(const std::string& folder) {
        std::unique_ptr<DIR, DirCloser> dir(::opendir((workdir_ + folder).c_str()));
        if (!dir)
            return;
        std::vector<std::pair<std::string, unsigned char>> entries;
        bool has_gitignore = false;
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == ".git")
                continue;
            has_gitignore = has_gitignore || name == ".gitignore";
            entries.emplace_back(std::string(name), entry->d_type);
        }
        dir.reset();
        if (has_gitignore)
            folders_.push_back(&gitignore(folder));
        for (const auto& [name, type] : entries) {
            const std::string path = folder + name;
            const std::string full = workdir_ + path;
            switch (kind_of(type, full)) {
            case Kind::File:
                if (!ignored(path, false))
                    out_.push_back(path);
                break;
            case Kind::Folder:
                if (ignored(path, true))
                    break;
                if (exists(full + "/.git"))
                    out_.push_back(path + "/");
                else
                    walk(path + "/");
                break;
            case Kind::Other:
                break;
            }
        }
        if (has_gitignore)
            folders_.pop_back();
    }

    std::string workdir_;
    std::vector<IgnoreFile> outer_; // info/exclude, then the user's file
    std::vector<std::string>& out_;
    std::map<std::string, IgnoreFile> cache_;
    std::vector<const IgnoreFile*> folders_;
};

} // namespace

std::optional<std::vector<std::string>> untracked_below(git_repository* repo,
                                                        const std::vector<std::string>& folders) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir)
        return std::nullopt;
    ConfigPtr config = config_snapshot(repo);
    if (!config)
        return std::nullopt;
    if (config_value(config.get(), "core.ignorecase") &&
        config_flag(config.get(), "core.ignorecase", true))
        return std::nullopt;
    std::vector<IgnoreFile> outer;
    Buf info;
    if (git_repository_item_path(&info.value, repo, GIT_REPOSITORY_ITEM_INFO) < 0)
        return std::nullopt;
    if (auto text = read_text(std::string(info.value.ptr) + "exclude", false))
        outer.emplace_back("", *text);
    if (auto file = user_excludes(config.get()))
        if (auto text = read_text(*file, false))
            outer.emplace_back("", *text);
    std::vector<std::string> out;
    Walk walk(workdir, std::move(outer), out);
    for (const std::string& folder : folders)
        walk.list(folder);
    return out;
}

} // namespace git_client
