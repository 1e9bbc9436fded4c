// libFuzzer harness: messages from the user's SSH agent (type byte and body)
// through the filter that drops certificate identities. A filtered answer is
// well-formed: filtering it again changes nothing.

#include "ssh_transport/agent_proxy.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view message(reinterpret_cast<const char*>(data), size);
    auto filtered = git_client::without_certificate_identities(message);
    if (!filtered)
        return 0;
    auto again = git_client::without_certificate_identities(*filtered);
    if (!again || *again != *filtered || filtered->size() > message.size())
        std::abort();
    return 0;
}
