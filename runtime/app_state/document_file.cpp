// Reading and atomically writing the document's file.

#include "app_state/document.h"

#include "posix/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app_state {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxDepth = 64;

using vesk_posix::Fd;

std::string errno_text(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<fs::path> home_directory() {
    if (auto home = absolute_env("HOME"))
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

enum class ReadOutcome { Missing, Read, Failed };

ReadOutcome read_file(const fs::path& path, std::string& content, std::string& problem) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return ReadOutcome::Missing;
        problem = errno_text("cannot open", path, errno);
        return ReadOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        problem = errno_text("cannot inspect", path, errno);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = path.string() + " is not a regular file";
        return ReadOutcome::Failed;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = errno_text("cannot read", path, errno);
            return ReadOutcome::Failed;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > kMaxFileSize)
            break; // judged as corrupt below
    }
    return ReadOutcome::Read;
}

// The root map of a stored document, or nothing when the text is not one.
std::optional<nlohmann::json> parse_document(const std::string& content) {
    if (content.size() > kMaxFileSize)
        return std::nullopt;
    bool too_deep = false;
    nlohmann::json::parser_callback_t limit_depth =
        [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (static_cast<std::size_t>(depth) > kMaxDepth)
                too_deep = true;
            return !too_deep;
        };
    nlohmann::json root = nlohmann::json::parse(content, limit_depth, /*allow_exceptions=*/false);
    if (too_deep || root.is_discarded() || !root.is_object())
        return std::nullopt;
    return root;
}

} // namespace

std::optional<fs::path> Document::default_path(std::string_view app_id) {
    if (!is_plain_name(app_id))
        return std::nullopt;
    std::optional<fs::path> base = absolute_env("XDG_CONFIG_HOME");
    if (!base) {
        auto home = home_directory();
        if (!home)
            return std::nullopt;
        base = *home / ".config";
    }
    return *base / fs::path(std::string(app_id)) / "state.json";
}

Document Document::open(std::string_view app_id) {
    if (auto path = default_path(app_id))
        return open_file(std::move(*path));
    Document document;
    document.load_problem_ = "no location for the application document of \"" +
                             std::string(app_id) + "\"; it is kept in memory";
    return document;
}

Document Document::open_file(fs::path file) {
    Document document;
    std::string content;
    std::string problem;
    const ReadOutcome outcome = read_file(file, content, problem);
    if (outcome == ReadOutcome::Failed) {
        document.load_problem_ = std::move(problem);
    } else if (outcome == ReadOutcome::Read) {
        if (auto root = parse_document(content)) {
            document.root_ = std::move(*root);
        } else {
            fs::path aside = file;
            aside += ".bad";
            if (::rename(file.c_str(), aside.c_str()) == 0)
                document.load_problem_ = "corrupt document set aside as " + aside.string();
            else
                document.load_problem_ =
                    errno_text("corrupt document could not be set aside:", file, errno);
        }
    }
    document.file_ = std::move(file);
    return document;
}

std::expected<void, Error> Document::save() {
    if (!file_)
        return {};
    const fs::path& file = *file_;
    const fs::path directory = file.parent_path();
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec)
        return std::unexpected(Error{"cannot create " + directory.string() + ": " + ec.message()});

    std::string text = root_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';

    std::string temp = (directory / (file.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(
            Error{errno_text("cannot create a temporary file for", file, errno)});
    auto fail = [&](const std::string& what) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(Error{errno_text(what, file, error)});
    };
    if (!vesk_posix::write_all(fd.get(), text))
        return fail("cannot write");
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush");
    if (!fd.close())
        return fail("cannot close");
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return fail("cannot replace");
    // Make the rename itself durable; a failure here leaves a complete file.
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    dirty_ = false;
    return {};
}

} // namespace app_state
