#include "vesk_ui/instance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesk_ui::instance {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";

// The application's folder in the user's runtime directory, made private;
// nothing when there is no runtime directory or the folder is not ours.
std::optional<std::string> instance_dir(std::string_view app_id) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (base == nullptr || base[0] != '/' || app_id.empty() ||
        app_id.find('/') != std::string_view::npos || app_id.starts_with('.'))
        return std::nullopt;
    std::string dir = std::string(base) + "/" + std::string(app_id);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return std::nullopt;
    return dir;
}

// A file name for a key: FNV-1a over its bytes, so any key (any path, any
// length) gives a short name that is the same in every build.
std::string key_name(std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

bool socket_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int listen_at(const std::string& path) {
    sockaddr_un address;
    if (!socket_address(path, address))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str()); // left by a holder that ended without cleaning up
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, int(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

Claim::~Claim() {
    release();
}

Claim::Claim(Claim&& other) noexcept
    : key_(std::move(other.key_)), socket_path_(std::move(other.socket_path_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)), listen_fd_(std::exchange(other.listen_fd_, -1)) {
}

Claim& Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
        socket_path_ = std::move(other.socket_path_);
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        listen_fd_ = std::exchange(other.listen_fd_, -1);
    }
    return *this;
}

void Claim::release() {
    if (listen_fd_ >= 0) {
        // Only the holder removes the socket: the lock is still ours here.
        ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    key_.clear();
    socket_path_.clear();
}

std::expected<Claim, Refusal> Claim::take(std::string_view app_id, std::string_view key) {
    auto dir = instance_dir(app_id);
    if (!dir)
        return std::unexpected(Refusal::Unavailable);
    const std::string base = *dir + "/" + key_name(key);
    int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return std::unexpected(Refusal::Unavailable);
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        return std::unexpected(error == EWOULDBLOCK ? Refusal::HeldElsewhere
                                                    : Refusal::Unavailable);
    }
    // The key itself, for whoever looks into the folder.
    if (::ftruncate(lock, 0) == 0) {
        std::string line = std::string(key) + "\n";
        ssize_t written = ::pwrite(lock, line.data(), line.size(), 0);
        (void)written;
    }
    Claim claim;
    claim.key_ = std::string(key);
    claim.lock_fd_ = lock;
    claim.socket_path_ = base + ".sock";
    claim.listen_fd_ = listen_at(claim.socket_path_);
    return claim;
}

int answer_show_requests(int listen_fd, const std::function<void()>& show) {
    int answered = 0;
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        // Any request means "show". It is waited for (briefly) and read
        // before the answer, so the asker is never still sending to a
        // socket this side has already closed.
        if (wait_for(fd, POLLIN,
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(250))) {
            char request[16];
            ssize_t got = ::recv(fd, request, sizeof request, MSG_DONTWAIT);
            (void)got;
        }
        if (answered++ == 0)
            show();
        ssize_t n = ::send(fd, kShown, sizeof kShown - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)n;
        ::close(fd);
    }
    return answered;
}

bool ask_holder_to_show(std::string_view app_id, std::string_view key,
                        std::chrono::milliseconds timeout) {
    auto dir = instance_dir(app_id);
    if (!dir)
        return false;
    sockaddr_un address;
    if (!socket_address(*dir + "/" + key_name(key) + ".sock", address))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bool shown = false;
            // The answer is read even when sending failed: a holder that
            // answered and closed first has still answered.
            ssize_t sent = ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL);
            (void)sent;
            if (wait_for(fd, POLLIN, deadline)) {
                char reply[16] = {};
                shown = ::recv(fd, reply, sizeof reply - 1, 0) > 0 &&
                        std::strncmp(reply, kShown, sizeof kShown - 1) == 0;
            }
            ::close(fd);
            return shown;
        }
        ::close(fd);
        // The holder may be between taking the lock and listening.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace vesk_ui::instance
