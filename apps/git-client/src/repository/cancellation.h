#pragma once
// A cancel request shared between the thread that asks for it (the UI) and
// the thread doing the work, which looks at it wherever it waits.

#include <atomic>
#include <memory>

namespace git_client {

class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    // Copies share one flag.
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace git_client
