/*
 * Opens a file read-only, maps its whole contents privately into memory and hands the mapping to a
 * move-only owner that unmaps it when destroyed or move-assigned over. The descriptor is closed as
 * soon as open returns, because the mapping stays valid without it. A moved-from owner holds a
 * null pointer and a zero size, so its release does nothing.
 */
#include "repository/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace git_client {

namespace {

// Closes the descriptor on scope exit; the mapping outlives it.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

Result<std::optional<MappedFile>> MappedFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<MappedFile>();
        return fail("cannot open '" + path + "': " + std::strerror(errno));
    }
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) < 0)
        return fail("cannot read '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("'" + path + "' is not a file");
    const auto size = static_cast<size_t>(st.st_size);
    // mmap rejects a zero length, so an empty file gets a null, zero-size view that release will
    // never try to unmap.
    if (size == 0)
        return std::optional<MappedFile>(MappedFile(nullptr, 0));
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return fail("cannot map '" + path + "': " + std::strerror(errno));
    return std::optional<MappedFile>(MappedFile(static_cast<const std::byte*>(data), size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The current mapping is unmapped before the other's is taken over; otherwise this owner's
        // mapping would never be unmapped.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() noexcept {
    if (data_)
        ::munmap(const_cast<std::byte*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace git_client
