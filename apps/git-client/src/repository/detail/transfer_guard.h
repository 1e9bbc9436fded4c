#pragma once
// What bounds a remote transfer: progress, not clocks. One guard per fetch or
// push, shared by the transports of that operation: it fails the transfer when
// the user cancels, when the connection stops making progress, or when one
// phase of the exchange (reference advertisement, server messages, pack) grows
// past its byte budget.

#include "repository/cancellation.h"
#include "repository/error.h"
#include "repository/limits_slot.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace git_client {

struct TransferLimits {
    // No progress for this long fails the transfer. Progress means at least
    // `progress_bytes` moved either way, so a server that drips a byte now
    // and then is caught, while keep-alive packets still count.
    std::chrono::milliseconds stall{60'000};
    std::uint64_t progress_bytes = 32;
    std::uint64_t advertisement_budget = 64ull << 20; // reference advertisement
    std::uint64_t message_budget = 16ull << 20;       // negotiation lines and progress messages
    std::uint64_t pack_budget = 16ull << 30;          // the pack itself
};

// The limits new operations use.
LimitsSlot<TransferLimits>& transfer_limits_slot();
inline TransferLimits transfer_limits() { return transfer_limits_slot().get(); }

// Test-only: installs other limits until the scope ends.
class [[nodiscard]] ScopedTransferLimits : public ScopedLimits<TransferLimits> {
public:
    explicit ScopedTransferLimits(const TransferLimits& limits)
        : ScopedLimits(transfer_limits_slot(), limits) {}
};

// The failure text of a transfer stopped by the user.
inline constexpr const char* kTransferCancelled = "remote operation cancelled";

enum class TransferPhase { Advertisement, Messages, Pack };

class TransferGuard {
public:
    using Clock = std::chrono::steady_clock;
    TransferGuard(const TransferLimits& limits, CancelFlag cancel);

    // Fails once the operation is cancelled or has made no progress within
    // the stall limit. Transports call it wherever they wait.
    Status check();
    // Bytes moved over the network, either way.
    void moved(std::uint64_t bytes);
    // Received bytes of one phase, counted against that phase's budget.
    Status spend(TransferPhase phase, std::uint64_t bytes);

    bool cancelled() const { return cancel_.cancelled(); }
    const TransferLimits& limits() const { return limits_; }

    // Marks the time spent talking to the server: only that counts towards
    // the stall limit, not libgit2's own work between reads and writes (a big
    // pack being built or indexed) nor a wait for the user.
    class [[nodiscard]] OnNetwork {
    public:
        explicit OnNetwork(TransferGuard& guard) : guard_(guard) { guard_.enter(); }
        ~OnNetwork() { guard_.leave(); }
        OnNetwork(const OnNetwork&) = delete;
        OnNetwork& operator=(const OnNetwork&) = delete;

    private:
        TransferGuard& guard_;
    };
    // The opposite, inside an OnNetwork scope: a wait that is not the server's.
    class [[nodiscard]] OffNetwork {
    public:
        explicit OffNetwork(TransferGuard& guard) : guard_(guard) { guard_.leave(); }
        ~OffNetwork() { guard_.enter(); }
        OffNetwork(const OffNetwork&) = delete;
        OffNetwork& operator=(const OffNetwork&) = delete;

    private:
        TransferGuard& guard_;
    };

private:
    void enter();
    void leave();

    TransferLimits limits_;
    CancelFlag cancel_;
    std::mutex mutex_;
    Clock::time_point last_progress_;
    Clock::time_point left_at_;
    int on_network_ = 0;
    std::uint64_t since_progress_ = 0;
    std::uint64_t spent_[3] = {};
};

// Classifies the bytes of one stream from the server by pkt-line framing and
// spends them on the guard: the advertisement, then (after its flush packet)
// negotiation lines and side-band messages, or pack data (side-band channel 1,
// or a raw pack).
class PktMeter {
public:
    enum class Start {
        Advertisement,      // an advertisement that the exchange follows on the same stream
        WholeAdvertisement, // a stream that is only an advertisement
        Exchange,           // a stream that starts after the advertisement
    };
    explicit PktMeter(Start start);
    Status count(TransferGuard& guard, const char* data, std::size_t length);

private:
    enum class Mode { Advertisement, WholeAdvertisement, Exchange, Raw };
    Mode mode_;
    char header_[4] = {};
    std::size_t header_length_ = 0;
    std::size_t remaining_ = 0; // payload bytes left in the current packet
    bool band_pending_ = false; // the next payload byte decides the packet's phase
    TransferPhase payload_phase_ = TransferPhase::Messages;
};

} // namespace git_client
