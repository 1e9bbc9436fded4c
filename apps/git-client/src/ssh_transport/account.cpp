#include "ssh_transport/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace git_client {

namespace {

// Calls f(entry) with the account database's entry for the process's user;
// nullopt when there is none.
template <class F> auto with_account(F&& f) -> decltype(f(std::declval<const passwd&>())) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return f(*found);
}

} // namespace

std::optional<std::filesystem::path> home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    return with_account([](const passwd& entry) -> std::optional<std::filesystem::path> {
        if (!entry.pw_dir || !*entry.pw_dir)
            return std::nullopt;
        return std::filesystem::path(entry.pw_dir);
    });
}

std::optional<std::string> account_name() {
    return with_account([](const passwd& entry) -> std::optional<std::string> {
        if (!entry.pw_name || !*entry.pw_name)
            return std::nullopt;
        return std::string(entry.pw_name);
    });
}

} // namespace git_client
