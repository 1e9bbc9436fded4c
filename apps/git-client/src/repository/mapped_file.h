#pragma once
// A read-only view of a whole file, mapped into memory and unmapped with its
// owner.

#include "repository/error.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace git_client {

class [[nodiscard]] MappedFile {
public:
    // Nothing when the file does not exist; an error when it exists but
    // cannot be read. An empty file maps to an empty view.
    static Result<std::optional<MappedFile>> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::byte* data, size_t size) : data_(data), size_(size) {}
    void release() noexcept;

    const std::byte* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace git_client
