// libFuzzer harness: "WWW-Authenticate" values of a 401 answer, one header per
// input line, read for a Basic challenge.

#include "http_transport/basic_challenge.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> values;
    while (!text.empty()) {
        auto end = text.find('\n');
        values.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    (void)git_client::offers_basic_auth(values);
    return 0;
}
