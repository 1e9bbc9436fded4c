#pragma once
// The fixed sizes and time limits of the HTTP transport (the transfer itself
// is bounded by its progress, see TransferGuard). Tests may replace them for a
// while (ScopedHttpLimits); everything else reads the shipped values.

#include "repository/limits_slot.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace git_client {

struct HttpLimits {
    std::chrono::milliseconds connect_limit{10'000};
    std::chrono::milliseconds helper_budget{5'000}; // all credential helpers together
    std::size_t helper_output_limit = 65'536;
    std::uint64_t upload_limit = 268'435'456; // 256 MiB, inclusive
};

// The limits in force; a transport copies them when it is created.
LimitsSlot<HttpLimits>& http_limits_slot();
inline HttpLimits http_limits() { return http_limits_slot().get(); }

// Test-only: installs other limits until the scope ends.
class [[nodiscard]] ScopedHttpLimits : public ScopedLimits<HttpLimits> {
public:
    explicit ScopedHttpLimits(const HttpLimits& limits)
        : ScopedLimits(http_limits_slot(), limits) {}
};

} // namespace git_client
