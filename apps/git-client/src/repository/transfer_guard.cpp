#include "repository/detail/transfer_guard.h"

#include "repository/pkt_line.h"

#include <algorithm>
#include <string>

namespace git_client {

namespace {

std::string amount(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1ull << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string seconds(std::chrono::milliseconds limit) {
    auto whole = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

} // namespace

LimitsSlot<TransferLimits>& transfer_limits_slot() {
    static LimitsSlot<TransferLimits> slot;
    return slot;
}

TransferGuard::TransferGuard(const TransferLimits& limits, CancelFlag cancel)
    : limits_(limits), cancel_(std::move(cancel)), last_progress_(Clock::now()),
      left_at_(last_progress_) {}

void TransferGuard::enter() {
    std::lock_guard lock(mutex_);
    if (on_network_++ == 0)
        last_progress_ += Clock::now() - left_at_;
}

void TransferGuard::leave() {
    std::lock_guard lock(mutex_);
    if (--on_network_ == 0)
        left_at_ = Clock::now();
}

Status TransferGuard::check() {
    if (cancel_.cancelled())
        return fail(kTransferCancelled);
    std::lock_guard lock(mutex_);
    if (on_network_ > 0 && Clock::now() - last_progress_ > limits_.stall)
        return fail("Git transfer timed out: no progress for " + seconds(limits_.stall));
    return {};
}

void TransferGuard::moved(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    since_progress_ += bytes;
    if (since_progress_ >= limits_.progress_bytes) {
        since_progress_ = 0;
        last_progress_ = Clock::now();
    }
}

Status TransferGuard::spend(TransferPhase phase, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    auto& spent = spent_[static_cast<int>(phase)];
    spent += bytes;
    switch (phase) {
    case TransferPhase::Advertisement:
        if (spent > limits_.advertisement_budget)
            return fail("Git reference advertisement exceeds " +
                        amount(limits_.advertisement_budget));
        break;
    case TransferPhase::Messages:
        if (spent > limits_.message_budget)
            return fail("Git server messages exceed " + amount(limits_.message_budget));
        break;
    case TransferPhase::Pack:
        if (spent > limits_.pack_budget)
            return fail("Git pack exceeds " + amount(limits_.pack_budget));
        break;
    }
    return {};
}

PktMeter::PktMeter(Start start)
    : mode_(start == Start::Advertisement        ? Mode::Advertisement
            : start == Start::WholeAdvertisement ? Mode::WholeAdvertisement
                                                 : Mode::Exchange) {}

Status PktMeter::count(TransferGuard& guard, const char* data, std::size_t length) {
    while (length > 0) {
        if (mode_ == Mode::WholeAdvertisement)
            return guard.spend(TransferPhase::Advertisement, length);
        if (mode_ == Mode::Raw)
            return guard.spend(TransferPhase::Pack, length);
        const TransferPhase framing = mode_ == Mode::Advertisement ? TransferPhase::Advertisement
                                                                   : TransferPhase::Messages;
        if (remaining_ == 0) {
            // The packet's four hexadecimal length digits.
            std::size_t take = std::min(length, sizeof header_ - header_length_);
            std::copy_n(data, take, header_ + header_length_);
            header_length_ += take;
            data += take;
            length -= take;
            if (header_length_ < sizeof header_)
                return guard.spend(framing, take);
            header_length_ = 0;
            const auto length = packet_length(std::string_view(header_, sizeof header_));
            const std::size_t size = length.value_or(0);
            if (!length || size == 3) {
                // Not a packet: in the exchange that is a pack sent without
                // side-band; anything else is for libgit2 to refuse.
                mode_ = Mode::Raw;
                GC_TRY(guard.spend(TransferPhase::Pack, sizeof header_));
                continue;
            }
            GC_TRY(guard.spend(framing, take));
            if (size < 4) {
                // A flush (or delimiter) packet ends the advertisement.
                if (size == 0 && mode_ == Mode::Advertisement)
                    mode_ = Mode::Exchange;
                continue;
            }
            remaining_ = size - 4;
            band_pending_ = mode_ == Mode::Exchange;
            payload_phase_ = framing;
            continue;
        }
        if (band_pending_) {
            band_pending_ = false;
            payload_phase_ = *data == 1 ? TransferPhase::Pack : TransferPhase::Messages;
        }
        std::size_t take = std::min(length, remaining_);
        remaining_ -= take;
        data += take;
        length -= take;
        GC_TRY(guard.spend(payload_phase_, take));
    }
    return {};
}

} // namespace git_client
