// libFuzzer harness: credential-helper definitions from the Git configuration,
// through the shell-word splitter and the helper command builder. Words that
// are single-quoted and joined again must split back into the same words.

#include "http_transport/helper_command.h"
#include "http_transport/shell_words.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string quoted(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) {
        line += line.empty() ? "'" : " '";
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)git_client::needs_shell(text);
    if (auto words = git_client::split_shell_words(text)) {
        std::string line = quoted(*words);
        auto again = git_client::split_shell_words(line);
        if (!again || *again != *words || git_client::needs_shell(line))
            std::abort();
    }
    if (auto command = git_client::helper_command(text)) {
        if (command->program && command->program->empty())
            std::abort();
        (void)git_client::split_shell_words(command->shell_line);
    }
    return 0;
}
