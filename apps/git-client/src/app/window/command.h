#pragma once
// What a press on a control of the window does, as a typed value. Screens
// return their clickable regions with one of these; pointer presses, keys and
// the accessibility tree all carry out the same value, so nothing derives the
// meaning of a control from its position or from numbers. A command that names
// repository content carries what was drawn (the path, the branch name), never
// only where it was drawn.

#include "app/screens/screens.h"
#include "repository/status.h"
#include "transport/remote_worker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace git_client {

// The text inputs of the window.
enum class Focus : std::uint8_t {
    CommitMessage,
    BranchName,
    RepositoryPath,
    HistorySearch,
    SignInUser,
    SignInPassword
};
inline constexpr std::array kInputs{Focus::CommitMessage, Focus::BranchName, Focus::RepositoryPath,
                                    Focus::HistorySearch, Focus::SignInUser, Focus::SignInPassword};

namespace command {

struct FocusInput {
    Focus input;
    bool operator==(const FocusInput&) const = default;
};
// The open-repository page's "Open" button.
struct OpenRepository {
    bool operator==(const OpenRepository&) const = default;
};
// A row of the recently opened repositories: opens it.
struct OpenRecent {
    std::string path;
    bool operator==(const OpenRecent&) const = default;
};
// The remove button of such a row: takes it off the list.
struct ForgetRecent {
    std::string path;
    bool operator==(const ForgetRecent&) const = default;
};
struct ToggleNavigation {
    bool operator==(const ToggleNavigation&) const = default;
};
// A press beside the navigation shown over the content of a narrow window.
struct CloseNavigation {
    bool operator==(const CloseNavigation&) const = default;
};
struct ShowScreen {
    Screen screen;
    bool operator==(const ShowScreen&) const = default;
};
struct ToggleDiffLayout {
    bool operator==(const ToggleDiffLayout&) const = default;
};
struct ToggleSyntax {
    bool operator==(const ToggleSyntax&) const = default;
};
// Whether fetches prune remote-tracking branches (a stored setting).
struct ToggleFetchPrune {
    bool operator==(const ToggleFetchPrune&) const = default;
};

// Changes screen.
struct SelectChange {
    ChangeArea area;
    std::string path;
    bool operator==(const SelectChange&) const = default;
};
// The button of a file row: stages an unstaged or untracked file, unstages a
// staged one.
struct StageFile {
    ChangeArea area;
    std::string path;
    bool operator==(const StageFile&) const = default;
};
// "Stage all" in the header of the unstaged or the untracked section.
struct StageAll {
    ChangeArea area;
    bool operator==(const StageAll&) const = default;
};
struct UnstageAll {
    bool operator==(const UnstageAll&) const = default;
};
struct Commit {
    bool operator==(const Commit&) const = default;
};
// "Amend last commit": on, the message box holds HEAD's message and the
// commit button replaces HEAD. Turning it on for a commit the upstream
// already has takes a second press.
struct ToggleAmend {
    bool operator==(const ToggleAmend&) const = default;
};
// The merge banner's "Abort merge": needs a second press.
struct AbortMerge {
    bool operator==(const AbortMerge&) const = default;
};
// Throws away the work-tree changes of a file; needs a second press. Acts
// only while the file's diff is still the one shown (`shown`, its digest).
struct DiscardFile {
    ChangeArea area;
    std::string path;
    std::uint64_t shown = 0;
    bool operator==(const DiscardFile&) const = default;
};
// Stages hunk `hunk` of the unstaged diff of `path`, or unstages it from the
// staged one; only while that hunk is still the one shown.
struct StageHunk {
    std::string path;
    bool staged = false;
    std::size_t hunk = 0;
    std::uint64_t shown = 0;
    bool operator==(const StageHunk&) const = default;
};
// Throws away hunk `hunk` of the unstaged diff of `path`; needs a second
// press, and acts only while that hunk is still the one shown.
struct DiscardHunk {
    std::string path;
    std::size_t hunk = 0;
    std::uint64_t shown = 0;
    bool operator==(const DiscardHunk&) const = default;
};

// A changed line of the shown diff (`line` indexes the file's diff lines,
// inside hunk `hunk` whose digest is `shown`): picks it; Shift extends the
// pick from where it started, Ctrl adds or takes away the one line.
struct PickLine {
    std::string path;
    bool staged = false;
    std::size_t hunk = 0;
    std::size_t line = 0;
    std::uint64_t shown = 0;
    bool operator==(const PickLine&) const = default;
};
// Stages (or, from the staged diff, unstages) the picked lines of hunk
// `hunk`, named by their positions below its header line, only while that
// hunk is still the one shown.
struct StageLines {
    std::string path;
    bool staged = false;
    std::size_t hunk = 0;
    std::uint64_t shown = 0;
    std::vector<std::uint32_t> lines;
    bool operator==(const StageLines&) const = default;
};
// Throws away the picked lines of a hunk of the unstaged diff; needs a
// second press.
struct DiscardLines {
    std::string path;
    std::size_t hunk = 0;
    std::uint64_t shown = 0;
    std::vector<std::uint32_t> lines;
    bool operator==(const DiscardLines&) const = default;
};

// History screen.
struct SelectCommit {
    std::string id;
    bool operator==(const SelectCommit&) const = default;
};
// A file of the selected commit's changes: shows its diff, or closes it when
// it is the one shown.
struct SelectCommitFile {
    std::string id;
    std::string path;
    bool operator==(const SelectCommitFile&) const = default;
};
// The switch between a merge's diff against its first parent and its
// combined diff.
struct ToggleCombined {
    bool operator==(const ToggleCombined&) const = default;
};
// The button that closes the search of the history.
struct ClearSearch {
    bool operator==(const ClearSearch&) const = default;
};

// Branches screen.
struct RunRemote {
    RemoteKind kind;
    bool operator==(const RunRemote&) const = default;
};
// The sign-in dialog's buttons: answer the remote operation waiting for
// credentials with the dialog's fields, or decline.
struct SignIn {
    bool operator==(const SignIn&) const = default;
};
struct CancelSignIn {
    bool operator==(const CancelSignIn&) const = default;
};
// Beside the progress of a running remote operation: stops it.
struct CancelRemote {
    bool operator==(const CancelRemote&) const = default;
};
struct CheckoutBranch {
    std::string name;
    bool operator==(const CheckoutBranch&) const = default;
};
struct DeleteBranch {
    std::string name;
    bool operator==(const DeleteBranch&) const = default;
};
struct ApplyStash {
    std::size_t index = 0;
    bool operator==(const ApplyStash&) const = default;
};
// The bar's button: creates a branch named by the input, or renames the
// branch being renamed to it.
struct CreateBranch {
    bool operator==(const CreateBranch&) const = default;
};
// "✎" on a local branch row: the bar's input takes its name for editing and
// the bar's button renames it.
struct StartRename {
    std::string name;
    bool operator==(const StartRename&) const = default;
};
// Stashes the work-tree changes, the untracked files too when asked.
struct SaveStash {
    bool untracked = false;
    bool operator==(const SaveStash&) const = default;
};
struct PopStash {
    std::size_t index = 0;
    bool operator==(const PopStash&) const = default;
};
// Throws a stash away; needs a second press.
struct DropStash {
    std::size_t index = 0;
    bool operator==(const DropStash&) const = default;
};

// "Load anyway" under a large file's counts: reads its whole diff, while the
// counted diff shown (digest `shown`) is still the file's.
struct LoadLargeDiff {
    std::string path;
    bool staged = false;
    std::uint64_t shown = 0;
    bool operator==(const LoadLargeDiff&) const = default;
};

// Context-menu commands: put the path of a file, or the full id of a commit,
// on the clipboard.
struct CopyPath {
    std::string path;
    bool operator==(const CopyPath&) const = default;
};
struct CopyCommitId {
    std::string id;
    bool operator==(const CopyCommitId&) const = default;
};

} // namespace command

using Command = std::variant<
    command::FocusInput, command::OpenRepository, command::OpenRecent, command::ForgetRecent,
    command::ToggleNavigation, command::CloseNavigation, command::ShowScreen,
    command::ToggleDiffLayout, command::ToggleSyntax, command::SelectChange, command::StageFile,
    command::StageAll, command::UnstageAll, command::Commit, command::ToggleAmend,
    command::DiscardFile, command::StageHunk, command::DiscardHunk, command::PickLine,
    command::StageLines, command::DiscardLines, command::SelectCommit, command::SelectCommitFile,
    command::ToggleCombined, command::ClearSearch, command::RunRemote, command::CancelRemote,
    command::CheckoutBranch, command::DeleteBranch, command::ApplyStash, command::CreateBranch,
    command::AbortMerge, command::StartRename, command::SaveStash, command::PopStash,
    command::DropStash, command::ToggleFetchPrune, command::SignIn, command::CancelSignIn,
    command::LoadLargeDiff, command::CopyPath, command::CopyCommitId>;

// Commands that act only on a second, separate press of the same command in
// a row (a branch deletion only when it would lose commits, marking a file
// resolved only while it still holds conflict markers).
inline bool needs_confirmation(const Command& command) {
    return std::holds_alternative<command::DiscardFile>(command) ||
           std::holds_alternative<command::DiscardHunk>(command) ||
           std::holds_alternative<command::DiscardLines>(command) ||
           std::holds_alternative<command::DropStash>(command) ||
           std::holds_alternative<command::AbortMerge>(command);
}

// A command waiting for its confirming press, and what its control says
// meanwhile.
struct Armed {
    Command command;
    std::string prompt;
    // For a branch deletion: the commits it would lose, as counted when armed.
    std::size_t commits = 0;
};

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace git_client
