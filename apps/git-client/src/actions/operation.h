#pragma once
// GitClientOperation: everything a user or an automation client can ask of
// the repository or its presentation, with its JSON form.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vesk_actions/action.h"

namespace git_client {

inline constexpr std::string_view kOperationKind = "git_client.operation";

// Navigation changes only the screen and selection; a local change runs a
// repository operation; a remote one runs on the remote worker.
enum class OperationGroup { Navigation, LocalChange, Remote };

using vesk_actions::Risk;

// Every operation states its group and risk class beside its fields (kGroup,
// kRisk); the compiler refuses an operation without them.
namespace operation {

struct ShowChanges {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    bool operator==(const ShowChanges&) const = default;
};
struct ShowHistory {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    bool operator==(const ShowHistory&) const = default;
};
struct ShowBranches {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    bool operator==(const ShowBranches&) const = default;
};
struct OpenChange {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    std::string area; // "staged", "unstaged" or "untracked"; checked when executed
    std::string path;
    bool operator==(const OpenChange&) const = default;
};
struct OpenCommit {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    std::string id;
    bool operator==(const OpenCommit&) const = default;
};
// Shows the diff of file `path` of commit `id` (selecting the commit).
struct OpenCommitFile {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    std::string id;
    std::string path;
    bool operator==(const OpenCommitFile&) const = default;
};
// Searches the whole history as the search field does; an empty query ends
// the search.
struct SearchHistory {
    static constexpr OperationGroup kGroup = OperationGroup::Navigation;
    static constexpr Risk kRisk = Risk::Read;
    std::string query;
    bool operator==(const SearchHistory&) const = default;
};
struct StageAll {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    bool operator==(const StageAll&) const = default;
};
struct UnstageAll {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    bool operator==(const UnstageAll&) const = default;
};
struct StageFile {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    // A conflicted file that still holds conflict markers is marked resolved
    // only when the request confirms it; optional in the JSON form.
    bool confirmed = false;
    bool operator==(const StageFile&) const = default;
};
struct UnstageFile {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    bool operator==(const UnstageFile&) const = default;
};
struct DiscardFile {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    std::string path;
    bool operator==(const DiscardFile&) const = default;
};
// A hunk by its position in the file's diff as last read; with `header`
// (the hunk's "@@" line as read), only while that is still the hunk there.
struct StageHunk {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    std::uint64_t hunk = 0;
    std::string header;
    bool operator==(const StageHunk&) const = default;
};
struct UnstageHunk {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    std::uint64_t hunk = 0;
    std::string header;
    bool operator==(const UnstageHunk&) const = default;
};
struct DiscardHunk {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    std::string path;
    std::uint64_t hunk = 0;
    std::string header;
    bool operator==(const DiscardHunk&) const = default;
};
// Single lines of a hunk: `lines` names their positions below the hunk's
// "@@" line ("2,5-7"), as its diff was last read.
struct StageLines {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    std::uint64_t hunk = 0;
    std::string lines;
    std::string header;
    bool operator==(const StageLines&) const = default;
};
struct UnstageLines {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Reversible;
    std::string path;
    std::uint64_t hunk = 0;
    std::string lines;
    std::string header;
    bool operator==(const UnstageLines&) const = default;
};
struct DiscardLines {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    std::string path;
    std::uint64_t hunk = 0;
    std::string lines;
    std::string header;
    bool operator==(const DiscardLines&) const = default;
};
struct Commit {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::string message;
    bool operator==(const Commit&) const = default;
};
// Replaces HEAD's commit with the staged tree and this message, keeping its
// author. A commit the upstream already has is amended only when the request
// confirms it; optional in the JSON form.
struct AmendCommit {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::string message;
    bool confirmed = false;
    bool operator==(const AmendCommit&) const = default;
};
struct CreateBranch {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::string name;
    bool operator==(const CreateBranch&) const = default;
};
struct CheckoutBranch {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Low;
    std::string name;
    bool operator==(const CheckoutBranch&) const = default;
};
struct DeleteBranch {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    std::string name;
    // A branch holding commits that nothing else reaches is deleted only
    // when the request confirms it; optional in the JSON form.
    bool confirmed = false;
    bool operator==(const DeleteBranch&) const = default;
};
struct RenameBranch {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::string name;
    std::string new_name;
    bool operator==(const RenameBranch&) const = default;
};
// `untracked` (optional in the JSON form) stashes the untracked files too.
struct SaveStash {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::string message;
    bool untracked = false;
    bool operator==(const SaveStash&) const = default;
};
struct ApplyStash {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::uint64_t index = 0;
    bool operator==(const ApplyStash&) const = default;
};
struct PopStash {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Standard;
    std::uint64_t index = 0;
    bool operator==(const PopStash&) const = default;
};
struct DropStash {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    std::uint64_t index = 0;
    bool operator==(const DropStash&) const = default;
};
struct Fetch {
    static constexpr OperationGroup kGroup = OperationGroup::Remote;
    static constexpr Risk kRisk = Risk::Low;
    std::string remote;
    bool operator==(const Fetch&) const = default;
};
struct Pull {
    static constexpr OperationGroup kGroup = OperationGroup::Remote;
    static constexpr Risk kRisk = Risk::Standard;
    std::string remote;
    bool operator==(const Pull&) const = default;
};
struct Push {
    static constexpr OperationGroup kGroup = OperationGroup::Remote;
    static constexpr Risk kRisk = Risk::Standard;
    std::string remote;
    bool operator==(const Push&) const = default;
};
// Ends the merge in progress without committing it, as git merge --abort.
struct AbortMerge {
    static constexpr OperationGroup kGroup = OperationGroup::LocalChange;
    static constexpr Risk kRisk = Risk::Destructive;
    bool operator==(const AbortMerge&) const = default;
};
// Fetches every configured remote in turn, as git fetch --all.
struct FetchAll {
    static constexpr OperationGroup kGroup = OperationGroup::Remote;
    static constexpr Risk kRisk = Risk::Low;
    bool operator==(const FetchAll&) const = default;
};

} // namespace operation

// The variant index is the declaration order; the JSON form carries the name.
using GitClientOperation =
    std::variant<operation::ShowChanges, operation::ShowHistory, operation::ShowBranches,
                 operation::OpenChange, operation::OpenCommit, operation::OpenCommitFile,
                 operation::SearchHistory, operation::StageAll,
                 operation::UnstageAll, operation::StageFile, operation::UnstageFile,
                 operation::DiscardFile, operation::StageHunk, operation::UnstageHunk,
                 operation::DiscardHunk, operation::StageLines, operation::UnstageLines,
                 operation::DiscardLines, operation::Commit, operation::AmendCommit,
                 operation::CreateBranch,
                 operation::CheckoutBranch, operation::DeleteBranch, operation::RenameBranch,
                 operation::SaveStash, operation::ApplyStash, operation::PopStash,
                 operation::DropStash, operation::Fetch, operation::Pull, operation::Push,
                 operation::AbortMerge, operation::FetchAll>;

template <class T>
concept OperationType = requires {
    { T::kGroup } -> std::convertible_to<OperationGroup>;
    { T::kRisk } -> std::convertible_to<Risk>;
};

namespace tagged {
struct EnumSpec;
}
// The name and the fields (names, types, optional) of every operation, in
// declaration order.
const tagged::EnumSpec& operation_spec();

OperationGroup operation_group(const GitClientOperation& op);
Risk operation_risk(const GitClientOperation& op);

std::string_view operation_name(const GitClientOperation& op);

// Compact JSON text, fields in declaration order; fails only for text that is
// not valid UTF-8 (the writer's message).
std::expected<std::string, std::string> operation_text(const GitClientOperation& op);

// The operation under the kind "git_client.operation"; a failure carries
// "vesk.invalid_arguments".
vesk_actions::EncodeResult encode_operation(const GitClientOperation& op);

// Strict decoding of a "git_client.operation" payload; the error is the
// reader's message with line and column.
std::expected<GitClientOperation, std::string> decode_operation(std::string_view text);

} // namespace git_client
