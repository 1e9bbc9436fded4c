#pragma once
// One process per key (for example a repository) among the running
// instances of an application of one user. The first process to claim a key
// holds it until it lets go or ends (a crash included: the claim is a file
// lock in the user's runtime directory, $XDG_RUNTIME_DIR). It listens on a
// local socket beside the lock, so a later launch for the same key can ask
// it to bring its window to the front instead of opening a second one.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vesk_ui::instance {

enum class Refusal {
    HeldElsewhere, // another process holds the key
    Unavailable,   // no usable runtime directory: nothing can be claimed
};

class Claim {
public:
    // A claim on nothing.
    Claim() = default;
    ~Claim();
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    static std::expected<Claim, Refusal> take(std::string_view app_id, std::string_view key);

    bool held() const { return lock_fd_ >= 0; }
    const std::string& key() const { return key_; }
    // Readable when another launch asks this process to show its window; -1
    // when nothing is held or the socket could not be made.
    int listen_fd() const { return listen_fd_; }

private:
    void release();
    std::string key_;
    std::string socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

// Takes the waiting requests on a claim's listening socket: calls `show`
// once if there is any, then tells each asker that it was shown. Returns how
// many were answered.
int answer_show_requests(int listen_fd, const std::function<void()>& show);

// Asks the process holding `key` to show its window; true when it answered
// within `timeout` that it did.
bool ask_holder_to_show(std::string_view app_id, std::string_view key,
                        std::chrono::milliseconds timeout);

} // namespace vesk_ui::instance
