#pragma once
// The remote worker: fetch, pull and push run one at a time on a detached
// "git-remote" thread; the UI thread collects the result without ever waiting.

#include "repository/sign_in.h"
#include "transport/remote_ops.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace git_client {

enum class RemoteKind : std::uint8_t { Fetch = 0, Pull = 1, Push = 2, FetchAll = 3 };

using LifecycleContext = std::array<std::uint8_t, 16>;

// What came back from a worker.
struct RemoteResult {
    enum class Kind { Success, Failure, Cancelled, WorkerStopped } kind = Kind::Success;
    // The full error chain, or the worker-stopped text; for fetching every
    // remote, also on success: what became of each remote.
    std::string message;
};

enum class RemoteRefusal { Busy, NoRepository, SpawnFailed };

struct RemoteStartError {
    RemoteRefusal reason;
    std::string system_message; // for SpawnFailed: the system error's text
};

// Lifecycle events for an invocation started through the lifecycle path.
struct RemoteEvent {
    enum class Kind { Running, SignInNeeded, Completed, Failed, Cancelled } kind = Kind::Running;
    // Failed and Cancelled: the error chain; Completed: the report, if any.
    std::string message;
    std::optional<SignInRequest> sign_in; // SignInNeeded: what the job asks
};

// A job's question to the user, waiting for an answer. `number` tells one
// question from the next of the same job.
struct PendingSignIn {
    std::uint64_t number = 0;
    SignInRequest request;
};

// Whether jobs may ask the user (to sign in): not where nobody can answer.
enum class UserPrompts { Shown, None };

struct RemoteChannel; // shared between the UI thread and one worker

// Owned by the window on the UI thread. Holds at most one slot.
class RemoteWorker {
public:
    RemoteWorker();
    // A job still running is cancelled, and given a short while to clean up
    // (its temporary files, its locks) before the owner goes away.
    ~RemoteWorker();
    RemoteWorker(const RemoteWorker&) = delete;
    RemoteWorker& operator=(const RemoteWorker&) = delete;

    // Starts a job; refuses while a slot exists or without a repository path.
    std::expected<void, RemoteStartError> start(RemoteKind kind, std::optional<std::string> remote,
                                                const std::optional<std::string>& repository_path,
                                                std::optional<LifecycleContext> lifecycle,
                                                FetchPrune prune = FetchPrune::No);

    // Jobs started from now on ask the user, or fail where they would.
    void set_user_prompts(UserPrompts prompts) { prompts_ = prompts; }

    // The job body a worker thread runs, with a sign-in prompt installed for
    // its thread (see sign_in()) unless prompts are off. Returning nothing
    // ends the thread without sending a result (which the UI thread reports as
    // a stopped worker). An exception thrown by the body ends the thread the
    // same way.
    using JobBody =
        std::function<std::optional<RemoteResult>(const ProgressSink&, const CancelFlag&)>;
    // Starts `body` on a worker thread; refuses while a slot exists. start()
    // uses it with the fetch, pull or push of the job.
    std::expected<void, RemoteStartError> start_job(JobBody body,
                                                    std::optional<LifecycleContext> lifecycle);

    // Whether a slot exists (running, or finished and not yet collected).
    bool busy() const { return slot_ != nullptr; }
    // Whether a job is still running (no result received yet).
    bool running() const;
    // Asks the running job to stop; it then ends with a Cancelled result
    // (or with its own result when it had already finished). False when no
    // job is running.
    bool cancel();
    // Whether cancel() was asked of the running job.
    bool cancelling() const;

    // The running job's question, while it waits for the user to sign in (and
    // is not yet answered).
    std::optional<PendingSignIn> sign_in() const;
    // Answers question `number`: credentials, or nothing when the user
    // declined (the job then fails with kSignInCancelled). False when that
    // question is no longer waiting.
    bool answer_sign_in(std::uint64_t number, std::optional<Credentials> answer);

    // Non-blocking receive. Returns the result the first time it is seen; the
    // caller then updates the window (error message, reload). A worker that
    // ended without sending yields a failure carrying `worker_stopped_text`.
    // A window-started slot is removed at once; a lifecycle slot keeps the
    // result for collection.
    std::optional<RemoteResult> receive(const std::string& worker_stopped_text);

    // Whether the slot belongs to the lifecycle invocation `context`.
    bool owns(const LifecycleContext& context) const;
    // After receive(): the lifecycle event for `context`, if any (running once,
    // sign-in needed at every call while the job waits for it, then completed
    // or failed, which removes the slot).
    std::optional<RemoteEvent> take_event(const LifecycleContext& context);

    // Latest transfer figures of the running job.
    std::optional<TransferProgress> progress() const;

private:
    struct Slot;
    std::unique_ptr<Slot> slot_;
    UserPrompts prompts_ = UserPrompts::Shown;
};

// Body of the worker thread (exposed for tests that run a job synchronously).
RemoteResult run_remote_operation(RemoteKind kind, const std::string& repository_path,
                                  const std::optional<std::string>& remote,
                                  const ProgressSink& progress, const CancelFlag& cancel = {},
                                  FetchPrune prune = FetchPrune::No);

} // namespace git_client
