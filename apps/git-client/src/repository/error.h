#pragma once
// Errors as values: an outermost message with an optional chain of causes.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace git_client {

class [[nodiscard]] Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : message_(std::move(message)), causes_(std::move(causes)) {}

    // The outermost message: what local operations show.
    const std::string& display() const { return message_; }
    // Causes, outermost first, below the display text.
    const std::vector<std::string>& causes() const { return causes_; }
    // Every text, outermost first, joined by ": ": what remote operations show.
    std::string chain() const;

    // Wraps this error under a new outermost context text.
    Error context(std::string outer) const&;
    Error context(std::string outer) &&;

    // The refusal of an operation whose target no longer looks as it did
    // when the user was shown it: nothing was changed, and the caller shows
    // the current state instead.
    static Error changed_since_shown(const std::string& path) {
        Error error(path + " changed since it was shown; nothing was changed");
        error.changed_since_shown_ = true;
        return error;
    }
    bool is_changed_since_shown() const { return changed_since_shown_; }

private:
    std::string message_;
    std::vector<std::string> causes_;
    bool changed_since_shown_ = false;
};

template <class T> using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

// The text of libgit2's last error for a failed call returning `code`:
// message, then "; class=Name (n)" unless the class is none, then
// "; code=Name (n)" unless the code is the generic one.
std::string git_error_text(int code);

// An error whose outermost text is `context` and whose cause is libgit2's last error.
Error git_failure(int code, std::string context);
// An error whose text is libgit2's own message (no context of ours).
Error git_plain(int code);

} // namespace git_client

// Propagates the error of a Result-returning expression; yields its value.
#define GC_TRY(expr)                                                                               \
    ({                                                                                             \
        auto&& gc_try_result_ = (expr);                                                            \
        if (!gc_try_result_)                                                                       \
            return std::unexpected(std::move(gc_try_result_).error());                             \
        std::move(gc_try_result_).value();                                                         \
    })
