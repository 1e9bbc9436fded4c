#pragma once
// The fixed sizes and time limits of one part of the program, read whole by
// every operation when it starts. Tests may install others for a while
// (ScopedLimits); everything else reads the shipped values.

#include <mutex>

namespace git_client {

template <class Limits> class LimitsSlot {
public:
    Limits get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Installs `value`; returns the limits it replaces.
    Limits exchange(const Limits& value) {
        std::lock_guard lock(mutex_);
        Limits previous = value_;
        value_ = value;
        return previous;
    }

private:
    mutable std::mutex mutex_;
    Limits value_{};
};

// Test-only: installs other limits in a slot until the scope ends.
template <class Limits> class [[nodiscard]] ScopedLimits {
public:
    ScopedLimits(LimitsSlot<Limits>& slot, const Limits& limits)
        : slot_(slot), previous_(slot.exchange(limits)) {}
    ~ScopedLimits() { slot_.exchange(previous_); }
    ScopedLimits(const ScopedLimits&) = delete;
    ScopedLimits& operator=(const ScopedLimits&) = delete;

private:
    LimitsSlot<Limits>& slot_;
    Limits previous_;
};

} // namespace git_client
