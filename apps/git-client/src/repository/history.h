#pragma once
// The history window: the newest commits reachable from HEAD and every
// branch, with the references that point at them.

#include "repository/status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace git_client {

// At most this many commits are read into the window.
inline constexpr size_t kHistoryWindow = 400;

// How a commit is signed, read from its signature header; the signature
// itself is not checked.
enum class SignatureKind : std::uint8_t { None = 0, OpenPgp = 1, Ssh = 2, X509 = 3 };

enum class RefLabelKind : std::uint8_t { Head = 0, LocalBranch = 1, RemoteBranch = 2, Tag = 3 };

struct RefLabel {
    std::string name;
    RefLabelKind kind = RefLabelKind::LocalBranch;

    bool operator==(const RefLabel&) const = default;
};

struct HistoryEntry {
    std::string id; // full hex id
    std::string summary;
    std::string body;
    std::string author_name;
    std::string author_email;
    std::vector<std::string> parents;
    std::vector<RefLabel> labels;
    std::vector<StatusEntry> files; // filled only by the demonstration data
    std::int64_t time = 0;          // commit time, seconds since the epoch
    size_t lane = 0;
    // When the author made the change (seconds since the epoch) and the
    // author's time zone (minutes east of UTC).
    std::int64_t author_time = 0;
    int author_offset = 0;
    // Who committed it, and the committer's time zone; empty in the
    // demonstration data, where the author committed.
    std::string committer_name;
    std::string committer_email;
    int commit_offset = 0;
    SignatureKind signature = SignatureKind::None;

    bool operator==(const HistoryEntry&) const = default;
};

// The kind of signature whose armoured text is `signature` (a commit's
// "gpgsig" header); None when it is empty.
SignatureKind signature_kind(std::string_view signature);

// The commit message body: the text after the first line break, white space
// trimmed.
std::string message_body(std::string_view message);

} // namespace git_client
