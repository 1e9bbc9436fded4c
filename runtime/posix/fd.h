#pragma once
// File descriptors: the one type that owns a descriptor and closes it once.

#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace vesk_posix {

// errno as an error code.
std::error_code last_error();

class [[nodiscard]] Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    // open(2) with close-on-exec added to `flags`.
    static std::expected<Fd, std::error_code> open(const char* path, int flags, unsigned mode = 0);

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor, if any, and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now; false when close reports an error (for a file, written data
    // may not have reached it).
    bool close() noexcept;

private:
    int fd_ = -1;
};

// Both ends of a pipe, close-on-exec and never descriptors 0, 1 or 2, so that
// a child's copies onto those numbers are always distinct descriptors.
struct Pipe {
    Fd read;
    Fd write;
};
std::expected<Pipe, std::error_code> make_pipe();

// Puts the descriptor into non-blocking mode.
std::error_code set_nonblocking(const Fd& fd);

// Writes all of `data` to a blocking descriptor, again after an interruption;
// false when a write fails.
bool write_all(int fd, std::string_view data);

} // namespace vesk_posix
