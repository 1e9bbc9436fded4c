/*
 * Runs one remote job at a time on a detached thread and lets the UI thread poll for its outcome
 * without blocking. RemoteWorker owns a Slot that holds a shared RemoteChannel. The thread owns a
 * Sender on the same channel, and through it stores progress figures, a result and sign-in
 * questions under the channel mutex. When the Sender is destroyed it marks the sender as gone, so
 * receive() can tell a job that ended without a result from one still running. The UI thread calls
 * receive() first. For slots started with a lifecycle context, take_event() then turns the kept
 * result into a RemoteEvent and removes the slot.
 */
#include "transport/remote_worker.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace git_client {

// One result travels from the worker to the UI thread. The sender's
// destruction marks the channel closed, so a worker that ends without sending
// is noticed.
struct RemoteChannel {
    // Guards result, progress, sender_gone and the sign-in fields on both threads; cancel is set
    // outside it.
    std::mutex mutex;
    std::condition_variable gone; // signalled when the sender goes away
    // Written by Sender::send. receive() checks it before sender_gone, so a result sent just
    // before the thread ends takes precedence over the worker-stopped text.
    std::optional<RemoteResult> result;
    // Set only by ~Sender. Both ~RemoteWorker's wait and receive() read it.
    bool sender_gone = false;
    // Only the latest figures are kept; each Sender::progress call overwrites the previous ones.
    std::optional<TransferProgress> progress;
    // Handed to the job body through Sender::cancel_flag; cancel_job sets it.
    CancelFlag cancel;
    // The job's sign-in question and the user's answer.
    std::condition_variable answered; // also signalled when the job is cancelled
    // Set by the worker while it waits for an answer and reset once it wakes; sign_in() on the UI
    // thread reports it.
    std::optional<PendingSignIn> sign_in;
    // Incremented for each question, so the first question is number 1. answer_sign_in compares
    // against it to refuse answers meant for an earlier question.
    std::uint64_t sign_in_count = 0;
    // True from answer_sign_in until the waiting worker wakes and clears it. While it is true,
    // sign_in() hides the question so the UI does not ask it twice.
    bool sign_in_answered = false;
    // Empty when the user declined. The worker takes it with std::exchange, which leaves it empty
    // for the next question.
    std::optional<Credentials> sign_in_answer;

    // Sets the flag first, then notifies while holding the mutex. Because of the lock, the notify
    // cannot land between the worker's predicate check and its sleep. A worker blocked in the
    // sign-in wait then sees cancelled() and returns.
    void cancel_job() {
        cancel.cancel();
        std::lock_guard lock(mutex);
        answered.notify_all();
    }
};

namespace {

// Worker-side end of the channel. It is move-only, so the object that finally holds the channel is
// the one that marks the sender gone.
class Sender {
public:
    explicit Sender(std::shared_ptr<RemoteChannel> channel) : channel_(std::move(channel)) {}
    Sender(Sender&& other) noexcept = default;
    Sender(const Sender&) = delete;
    ~Sender() {
        // A defaulted move leaves the source's shared_ptr null, so a moved-from Sender closes
        // nothing here.
        if (!channel_)
            return;
        std::lock_guard lock(channel_->mutex);
        channel_->sender_gone = true;
        // Wakes ~RemoteWorker if it is waiting out its grace period.
        channel_->gone.notify_all();
    }
    // Sends no notification: the UI thread polls receive() instead of waiting on the channel.
    void send(RemoteResult result) {
        std::lock_guard lock(channel_->mutex);
        channel_->result = std::move(result);
    }
    void progress(const TransferProgress& figures) {
        std::lock_guard lock(channel_->mutex);
        channel_->progress = figures;
    }
    CancelFlag cancel_flag() const { return channel_->cancel; }

    // Asks the UI thread and waits for the answer, or for the job to be
    // cancelled.
    std::shared_ptr<const SignInPrompt> sign_in_prompt() const {
        // The lambda keeps its own reference to the channel, so the prompt stays usable even if it
        // outlives this Sender.
        return std::make_shared<const SignInPrompt>(
            [channel = channel_](const SignInRequest& request) -> std::optional<Credentials> {
                std::unique_lock lock(channel->mutex);
                // Publishes the question under the next number; for example, a count of 0 becomes
                // question 1.
                channel->sign_in = PendingSignIn{++channel->sign_in_count, request};
                // The mutex is released while waiting. The worker wakes when answer_sign_in sets
                // sign_in_answered or when cancel_job sets the flag. On cancellation, the exchange
                // below returns whatever answer is stored, which is empty if none was given.
                channel->answered.wait(
                    lock, [&] { return channel->sign_in_answered || channel->cancel.cancelled(); });
                // Clears the question and the answered flag together under the lock. This makes
                // the next question start clean and stops sign_in() reporting this one.
                channel->sign_in.reset();
                channel->sign_in_answered = false;
                return std::exchange(channel->sign_in_answer, std::nullopt);
            });
    }

private:
    std::shared_ptr<RemoteChannel> channel_;
};

// Everything the thread needs, moved into it as one value. Its Sender is destroyed when
// run_remote_job returns, which closes the channel.
struct RemoteJob {
    Sender sender;
    RemoteWorker::JobBody body;
    UserPrompts prompts;
};

void run_remote_job(RemoteJob job) {
    pthread_setname_np(pthread_self(), "git-remote");
    // Captures job by reference. That holds only because the sink is used within this call, by the
    // body below.
    ProgressSink sink = [&job](const TransferProgress& figures) { job.sender.progress(figures); };
    // With prompts off the scope gets null, so no prompt is installed for this thread.
    SignInScope sign_in(job.prompts == UserPrompts::Shown ? job.sender.sign_in_prompt() : nullptr);
    // Whatever escapes the body ends the thread without a result, which the
    // UI thread reports as a stopped worker; the program goes on.
    try {
        // A body returning nothing sends nothing. Once the Sender is destroyed, receive() reports
        // WorkerStopped.
        if (auto result = job.body(sink, job.sender.cancel_flag()))
            job.sender.send(std::move(*result));
    } catch (...) {
    }
}

} // namespace

// Runs one operation synchronously and folds its outcome into a RemoteResult. A failure seen after
// cancellation is reported as Cancelled rather than Failure.
RemoteResult run_remote_operation(RemoteKind kind, const std::string& repository_path,
                                  const std::optional<std::string>& remote,
                                  const ProgressSink& progress, const CancelFlag& cancel,
                                  FetchPrune prune) {
    Status outcome;
    switch (kind) {
    case RemoteKind::Fetch:
        if (auto fetched = fetch(repository_path, remote, progress, cancel, prune); !fetched)
            outcome = std::unexpected(std::move(fetched).error());
        break;
    // Fetching every remote returns directly from this case, with the per-remote report as the
    // message even on success.
    case RemoteKind::FetchAll: {
        auto fetched = fetch_all(repository_path, progress, cancel, prune);
        if (!fetched) {
            outcome = std::unexpected(std::move(fetched).error());
            break;
        }
        // std::all_of is true for an empty list, so fetching with no remotes counts as Success.
        const bool all = std::all_of(fetched->begin(), fetched->end(),
                                     [](const RemoteFetched& r) { return r.outcome.has_value(); });
        // Cancelled is reported only when some remote failed after cancellation; if every remote
        // succeeded, Success stands even though cancel was asked.
        if (cancel.cancelled() && !all)
            return {RemoteResult::Kind::Cancelled, fetch_all_report(*fetched)};
        return {all ? RemoteResult::Kind::Success : RemoteResult::Kind::Failure,
                fetch_all_report(*fetched)};
    }
    case RemoteKind::Pull:
        outcome = pull(repository_path, remote, progress, cancel, prune);
        break;
    case RemoteKind::Push:
        outcome = push(repository_path, remote, progress, cancel);
        break;
    }
    // Cancellation is consulted only when the operation failed, so a success that races with
    // cancel() stays Success.
    if (!outcome && cancel.cancelled())
        return {RemoteResult::Kind::Cancelled, outcome.error().chain()};
    if (!outcome)
        return {RemoteResult::Kind::Failure, outcome.error().chain()};
    return {RemoteResult::Kind::Success, {}};
}

// UI-thread state of the single job. It exists from a successful spawn until receive() removes it
// (window jobs) or take_event() does (lifecycle jobs).
struct RemoteWorker::Slot {
    std::shared_ptr<RemoteChannel> channel;
    // The received result, kept for take_event; its presence makes running() false.
    std::optional<RemoteResult> stored;
    std::optional<LifecycleContext> lifecycle;
    // Ensures take_event emits Running at most once.
    bool running_reported = false;
    bool cancel_asked = false;
};

RemoteWorker::RemoteWorker() = default;

// With no slot there is nothing to wait for. Otherwise it cancels and waits up to five seconds for
// sender_gone. A worker still going after that keeps its own channel reference on the detached
// thread.
RemoteWorker::~RemoteWorker() {
    if (!slot_)
        return;
    slot_->channel->cancel_job();
    // A cancelled transfer ends within a second; the cleanup after it (the
    // temporary pack removed, locks released) gets a little more.
    constexpr auto kGrace = std::chrono::seconds(5);
    std::unique_lock lock(slot_->channel->mutex);
    // Returns at once if the worker already ended, including when its result is stored but not yet
    // collected.
    slot_->channel->gone.wait_for(lock, kGrace, [&] { return slot_->channel->sender_gone; });
}

std::expected<void, RemoteStartError>
RemoteWorker::start(RemoteKind kind, std::optional<std::string> remote,
                    const std::optional<std::string>& repository_path,
                    std::optional<LifecycleContext> lifecycle, FetchPrune prune) {
    // Checked before the repository check, so Busy wins when both apply.
    if (slot_)
        return std::unexpected(RemoteStartError{RemoteRefusal::Busy, {}});
    if (!repository_path)
        return std::unexpected(RemoteStartError{RemoteRefusal::NoRepository, {}});
    // Captures its own copies of the path, remote and prune setting, so the body depends on
    // nothing the caller owns. Because it always returns a result, these jobs end as WorkerStopped
    // only if something throws.
    JobBody body = [kind, path = *repository_path, remote = std::move(remote),
                    prune](const ProgressSink& progress, const CancelFlag& cancel) {
        return std::optional(run_remote_operation(kind, path, remote, progress, cancel, prune));
    };
    return start_job(std::move(body), lifecycle);
}

std::expected<void, RemoteStartError>
RemoteWorker::start_job(JobBody body, std::optional<LifecycleContext> lifecycle) {
    if (slot_)
        return std::unexpected(RemoteStartError{RemoteRefusal::Busy, {}});
    auto channel = std::make_shared<RemoteChannel>();
    // prompts_ is read here, so set_user_prompts affects only jobs started afterwards.
    RemoteJob job{Sender(channel), std::move(body), prompts_};
    try {
        // If spawning throws, the channel is dropped and slot_ stays unset, so the worker is not
        // left Busy.
        std::thread(run_remote_job, std::move(job)).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(RemoteStartError{RemoteRefusal::SpawnFailed, e.what()});
    }
    // The slot is created only after the spawn succeeded. The thread may already be writing, but
    // everything it touches lives in the channel, not the slot.
    slot_ = std::make_unique<Slot>();
    slot_->channel = std::move(channel);
    slot_->lifecycle = lifecycle;
    return {};
}

bool RemoteWorker::running() const {
    // A stored result counts as finished, even though the thread may still be exiting.
    return slot_ && !slot_->stored;
}

bool RemoteWorker::cancel() {
    if (!running())
        return false;
    slot_->cancel_asked = true;
    slot_->channel->cancel_job();
    return true;
}

std::optional<PendingSignIn> RemoteWorker::sign_in() const {
    if (!running())
        return std::nullopt;
    std::lock_guard lock(slot_->channel->mutex);
    // Hides a question that is answered but not yet picked up by the worker.
    if (slot_->channel->sign_in_answered)
        return std::nullopt;
    return slot_->channel->sign_in;
}

bool RemoteWorker::answer_sign_in(std::uint64_t number, std::optional<Credentials> answer) {
    if (!running())
        return false;
    RemoteChannel& channel = *slot_->channel;
    std::lock_guard lock(channel.mutex);
    // Refuses when no question is waiting, when the number is stale, or when the question was
    // already answered. For example, with question 2 waiting, an answer for 1 returns false.
    if (!channel.sign_in || channel.sign_in->number != number || channel.sign_in_answered)
        return false;
    channel.sign_in_answered = true;
    channel.sign_in_answer = std::move(answer);
    channel.answered.notify_all();
    return true;
}

bool RemoteWorker::cancelling() const {
    return running() && slot_->cancel_asked;
}

std::optional<RemoteResult> RemoteWorker::receive(const std::string& worker_stopped_text) {
    // Returns nothing without a slot, or once a lifecycle result is already stored.
    if (!slot_ || slot_->stored)
        return std::nullopt;
    std::optional<RemoteResult> received;
    {
        std::lock_guard lock(slot_->channel->mutex);
        // A sent result is preferred, since both it and sender_gone are set when a thread ends
        // normally.
        if (slot_->channel->result)
            received = std::move(slot_->channel->result);
        else if (slot_->channel->sender_gone)
            received = RemoteResult{RemoteResult::Kind::WorkerStopped, worker_stopped_text};
    }
    if (!received)
        return std::nullopt;
    // Window jobs free the slot at once. Lifecycle jobs keep the result for take_event, and
    // running() reads false in the meantime.
    if (slot_->lifecycle)
        slot_->stored = received;
    else
        slot_.reset();
    return received;
}

bool RemoteWorker::owns(const LifecycleContext& context) const {
    // False for window-started slots, which carry no lifecycle.
    return slot_ && slot_->lifecycle && *slot_->lifecycle == context;
}

std::optional<RemoteEvent> RemoteWorker::take_event(const LifecycleContext& context) {
    if (!owns(context))
        return std::nullopt;
    // Until receive() has stored a result, only Running and SignInNeeded can come out.
    if (!slot_->stored) {
        // A waiting question is returned on every call. It also marks Running as reported, so
        // Running never follows it.
        if (auto asked = sign_in()) {
            slot_->running_reported = true;
            return RemoteEvent{RemoteEvent::Kind::SignInNeeded, {}, std::move(asked->request)};
        }
        if (slot_->running_reported)
            return std::nullopt;
        slot_->running_reported = true;
        return RemoteEvent{RemoteEvent::Kind::Running, {}};
    }
    // The final event removes the slot, so later calls for this context return nothing.
    RemoteResult result = std::move(*slot_->stored);
    slot_.reset();
    if (result.kind == RemoteResult::Kind::Success)
        return RemoteEvent{RemoteEvent::Kind::Completed, std::move(result.message)};
    if (result.kind == RemoteResult::Kind::Cancelled)
        return RemoteEvent{RemoteEvent::Kind::Cancelled, std::move(result.message)};
    // Both Failure and WorkerStopped end here as Failed.
    return RemoteEvent{RemoteEvent::Kind::Failed, std::move(result.message)};
}

std::optional<TransferProgress> RemoteWorker::progress() const {
    if (!slot_)
        return std::nullopt;
    std::lock_guard lock(slot_->channel->mutex);
    // Still readable after the job finishes, until the slot is removed.
    return slot_->channel->progress;
}

} // namespace git_client
