#pragma once
// Asking the user to sign in: for a user name and password, when the
// credential helpers have nothing for an HTTP(S) server that demands it or the
// server refused what they had; for the passphrase of an SSH key file that
// needs one; whether to trust an SSH server whose key is not known. Whoever runs
// remote operations (the remote worker) installs a prompt for its thread; a
// transport takes it when it is made and calls it on the operation's thread,
// which waits there for the user's answer.

#include "repository/credentials.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace git_client {

struct SignInRequest {
    std::string host;                    // what the user signs in to: scheme://host[:port]
    std::optional<std::string> username; // known beforehand: the URL's, or the one refused
    bool refused = false;                // the previous answer was refused
    // For the passphrase of a key file: the file ("~/.ssh/id_ed25519"); the
    // answer's password is the passphrase.
    std::optional<std::string> key;
    // For a host whose key no known_hosts file holds: the key's type
    // ("ssh-ed25519") and SHA256 fingerprint. Any answer trusts it (its
    // fields are empty); nothing declines.
    struct HostKey {
        std::string type;
        std::string fingerprint;
        bool operator==(const HostKey&) const = default;
    };
    std::optional<HostKey> host_key;
    bool operator==(const SignInRequest&) const = default;
};

// Blocks until the user answers: credentials, or nothing when the user
// declined or the operation was cancelled meanwhile.
using SignInPrompt = std::function<std::optional<Credentials>(const SignInRequest&)>;

// The failure text of a sign-in the user declined.
inline constexpr const char* kSignInCancelled = "sign-in cancelled";
// How many times one operation asks the user before it gives up.
inline constexpr int kMostSignInPrompts = 3;

// Installs `prompt` as the calling thread's for the scope's lifetime (the
// previous one comes back afterwards).
class [[nodiscard]] SignInScope {
public:
    explicit SignInScope(std::shared_ptr<const SignInPrompt> prompt);
    ~SignInScope();
    SignInScope(const SignInScope&) = delete;
    SignInScope& operator=(const SignInScope&) = delete;

private:
    std::shared_ptr<const SignInPrompt> previous_;
};

// The calling thread's prompt; null where nobody can answer (then a server
// that needs credentials the helpers lack fails the operation).
std::shared_ptr<const SignInPrompt> current_sign_in_prompt();

} // namespace git_client
