#pragma once
// Work that may take long on a large repository (a commit's diff, a search
// through the whole history) on a thread of its own. Results stream back to
// the UI thread, which collects them without waiting. Dropping the handle or
// replacing it asks the thread to stop; a thread that has been asked to stop
// sends nothing more.

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace git_client {

// How much lower than the UI thread a worker runs (a nice value).
inline constexpr int kBackgroundNice = 5;

template <class Item> class Background {
public:
    // What the body calls to hand results over, in order.
    using Emit = std::function<void(Item)>;
    using Body = std::function<void(const std::atomic<bool>& cancelled, const Emit& emit)>;

    Background() = default;
    Background(Background&& other) noexcept = default;
    Background& operator=(Background&& other) noexcept {
        if (this != &other) {
            cancel();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { cancel(); }

    // Runs `body` on a thread named `name` (at most 15 characters). A thread
    // that cannot be started finishes at once with nothing sent.
    static Background start(std::string name, Body body) {
        Background job;
        job.shared_ = std::make_shared<Shared>();
        try {
            std::thread([shared = job.shared_, name = std::move(name), body = std::move(body)] {
                pthread_setname_np(pthread_self(), name.c_str());
                // Below the UI thread, so that drawing never waits for it on a
                // busy machine.
                (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
                const Emit emit = [&shared](Item item) {
                    std::lock_guard lock(shared->mutex);
                    if (shared->cancelled)
                        return;
                    shared->items.push_back(std::move(item));
                    shared->changed.notify_all();
                };
                body(shared->cancelled, emit);
                std::lock_guard lock(shared->mutex);
                shared->finished = true;
                shared->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            job.shared_->finished = true;
        }
        return job;
    }

    // Whether a job was started and not cancelled.
    bool started() const { return shared_ != nullptr; }
    // Whether the job has ended (or none runs).
    bool finished() const {
        if (!shared_)
            return true;
        std::lock_guard lock(shared_->mutex);
        return shared_->finished;
    }
    // Everything sent since the last call.
    std::vector<Item> take() {
        if (!shared_)
            return {};
        std::lock_guard lock(shared_->mutex);
        return std::exchange(shared_->items, {});
    }
    // Waits until something was sent or the job ended, at most `timeout`.
    void wait(std::chrono::milliseconds timeout) {
        if (!shared_)
            return;
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, timeout,
                                  [&] { return shared_->finished || !shared_->items.empty(); });
    }
    // Asks the thread to stop and forgets it.
    void cancel() {
        if (!shared_)
            return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->cancelled = true;
        }
        shared_.reset();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Item> items;
        bool finished = false;
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace git_client
