#pragma once
// A user name and password held only as long as an operation needs them: the
// bytes are overwritten when the value goes away, so no copy lingers in
// freed memory.

#include <string>

namespace git_client {

class Credentials {
public:
    Credentials(std::string username, std::string password);
    Credentials(Credentials&& other) noexcept;
    Credentials& operator=(Credentials&& other) noexcept;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();

    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

private:
    void wipe();
    std::string username_;
    std::string password_;
};

} // namespace git_client
