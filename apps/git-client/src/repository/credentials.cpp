/*
 * Holds a user name and password and overwrites their bytes whenever a value leaves: on
 * destruction, after a move takes the strings out of the source, and before a move assignment
 * replaces the current ones.
 */
#include "repository/credentials.h"

#include "posix/wipe.h"

namespace git_client {

Credentials::Credentials(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
    // A short value moved out leaves its bytes in the argument.
    vesk_posix::wipe(username);
    vesk_posix::wipe(password);
}

Credentials::Credentials(Credentials&& other) noexcept
    : username_(std::move(other.username_)), password_(std::move(other.password_)) {
    other.wipe();
}

Credentials& Credentials::operator=(Credentials&& other) noexcept {
    // Self-assignment is skipped, since wiping first would erase the values about to be moved.
    if (this != &other) {
        wipe();
        username_ = std::move(other.username_);
        password_ = std::move(other.password_);
        other.wipe();
    }
    return *this;
}

Credentials::~Credentials() {
    wipe();
}

void Credentials::wipe() {
    vesk_posix::wipe(username_);
    vesk_posix::wipe(password_);
}

} // namespace git_client
