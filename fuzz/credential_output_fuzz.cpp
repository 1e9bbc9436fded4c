// libFuzzer harness: what a credential helper prints in answer to "get". The
// first byte says whether a user name is already known (from the URL or an
// earlier helper). A value read is one whole line: no line feed inside.

#include "http_transport/credential_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::optional<std::string> username;
    if (data[0] & 1)
        username = "known";
    std::optional<std::string> password;
    if (!git_client::read_helper_answer(output, username, password))
        return 0;
    auto one_line = [&](const std::optional<std::string>& value) {
        return !value || (value->find('\n') == std::string::npos && value->size() < output.size());
    };
    if (!one_line(password) || ((data[0] & 1) ? *username != "known" : !one_line(username)))
        std::abort();
    return 0;
}
