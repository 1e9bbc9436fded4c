// libFuzzer harness: the strict readers of operation and view-setting action
// payloads, as automation clients send them. Whatever a reader accepts must
// write back to text that reads as the same value.

#include "actions/action.h"
#include "actions/operation.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto op = git_client::decode_operation(text)) {
        auto written = git_client::operation_text(*op);
        if (!written)
            std::abort();
        auto again = git_client::decode_operation(*written);
        if (!again || *again != *op)
            std::abort();
        (void)git_client::operation_group(*op);
        (void)git_client::operation_risk(*op);
    }
    if (auto action = git_client::decode_action(text)) {
        auto written = git_client::action_text(*action);
        if (!written)
            std::abort();
        auto again = git_client::decode_action(*written);
        if (!again || *again != *action)
            std::abort();
    }
    return 0;
}
