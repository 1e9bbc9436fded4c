#pragma once
// What a server says on the side-band while a transfer runs: the last
// complete lines are kept (a hook's output) for the text of a refusal;
// progress lines, which end in a carriage return, are left out.

#include <string>
#include <string_view>

namespace git_client {

// A server message line as it may be shown: control characters (a hostile
// server's terminal escapes) replaced, invalid UTF-8 made lossy.
std::string shown_remote_line(std::string_view line);

class RemoteMessages {
public:
    // Takes the next piece of message text as the server sent it.
    void take(std::string_view text);
    // "remote rejected <ref>: <reason>", then what the server said before
    // refusing (a hook's reason) as "; remote: <line>" for each line.
    std::string rejection(std::string_view ref, std::string_view reason) const;

private:
    std::string lines_;
    std::string partial_;
};

} // namespace git_client
