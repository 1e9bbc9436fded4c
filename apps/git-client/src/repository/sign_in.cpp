/*
 * Keeps each thread's sign-in prompt in a thread-local pointer that SignInScope swaps in when made
 * and restores when destroyed, so nested scopes unwind in order.
 */
#include "repository/sign_in.h"

#include <utility>

namespace git_client {

namespace {
thread_local std::shared_ptr<const SignInPrompt> tls_prompt;
} // namespace

SignInScope::SignInScope(std::shared_ptr<const SignInPrompt> prompt)
    : previous_(std::exchange(tls_prompt, std::move(prompt))) {}

SignInScope::~SignInScope() {
    tls_prompt = std::move(previous_);
}

std::shared_ptr<const SignInPrompt> current_sign_in_prompt() {
    return tls_prompt;
}

} // namespace git_client
