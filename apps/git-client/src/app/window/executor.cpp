#include "app/window/executor.h"

#include "actions/operation.h"
#include "actions/validation.h"
#include "app/window/window_ops.h"
#include "repository/stash.h"

#include <limits>
#include <type_traits>
#include <utility>

namespace git_client {

namespace {

using vesk_ui::Outcome;

Outcome failed(const Error& error) {
    return Outcome::failed(error.display());
}

std::optional<Shown> shown_of(std::optional<std::uint64_t> digest) {
    if (!digest)
        return std::nullopt;
    return Shown{*digest};
}

// Validates and carries out one decoded operation; a validation failure is
// returned, an operation's own failure is left in the error message.
Status run(WindowState& state, const GitClientOperation& op) {
    const bool has_repository = state.repository_path.has_value();
    const auto& snapshot = state.snapshot;
    return std::visit(Overloaded{
                          [&](const operation::ShowChanges&) -> Status {
                              show_screen(state, Screen::Changes);
                              return {};
                          },
                          [&](const operation::ShowHistory&) -> Status {
                              show_screen(state, Screen::History);
                              return {};
                          },
                          [&](const operation::ShowBranches&) -> Status {
                              show_screen(state, Screen::Branches);
                              return {};
                          },
                          [&](const operation::OpenChange& o) -> Status {
                              ChangeTarget target =
                                  GC_TRY(find_open_change(snapshot, o.area, o.path));
                              show_screen(state, Screen::Changes);
                              state.selection = ChangeSelection{target.area, target.index};
                              state.diff_scroll = 0;
                              return {};
                          },
                          [&](const operation::OpenCommit& o) -> Status {
                              std::size_t index = GC_TRY(find_commit(snapshot, o.id));
                              show_screen(state, Screen::History);
                              state.commit_selection = index;
                              state.commit_scroll = 0;
                              return {};
                          },
                          [&](const operation::StageAll&) -> Status {
                              stage_everything(state);
                              return {};
                          },
                          [&](const operation::UnstageAll&) -> Status {
                              unstage_everything(state);
                              return {};
                          },
                          [&](const operation::StageFile& o) -> Status {
                              ChangeTarget target = GC_TRY(find_stage_target(snapshot, o.path));
                              // Unconfirmed, a conflicted file still holding
                              // its markers is refused, saying so.
                              state.armed.reset();
                              stage_entry(state, target.area, o.path, o.confirmed);
                              if (std::exchange(state.armed, std::nullopt)) {
                                  state.error.reset();
                                  return fail(conflict_markers_text(o.path) +
                                              " (confirmed: true)");
                              }
                              return {};
                          },
                          [&](const operation::AbortMerge&) -> Status {
                              if (snapshot.operation.kind != Sequence::Merge)
                                  return fail("no merge is in progress");
                              abort_merge_from_window(state);
                              return {};
                          },
                          [&](const operation::UnstageFile& o) -> Status {
                              ChangeTarget target = GC_TRY(find_unstage_target(snapshot, o.path));
                              stage_entry(state, target.area, o.path);
                              return {};
                          },
                          [&](const operation::DiscardFile& o) -> Status {
                              ChangeTarget target =
                                  GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              discard_entry(state, target.area, o.path);
                              return {};
                          },
                          [&](const operation::StageHunk& o) -> Status {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              toggle_hunk(state, o.path, false, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::UnstageHunk& o) -> Status {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              true, o.hunk, o.header));
                              toggle_hunk(state, o.path, true, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::DiscardHunk& o) -> Status {
                              GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              discard_hunk_of(state, o.path, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::StageLines& o) -> Status {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              stage_lines_of(state, o.path, false, o.hunk, lines,
                                             shown_of(digest));
                              return {};
                          },
                          [&](const operation::UnstageLines& o) -> Status {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              true, o.hunk, o.header));
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              stage_lines_of(state, o.path, true, o.hunk, lines, shown_of(digest));
                              return {};
                          },
                          [&](const operation::DiscardLines& o) -> Status {
                              GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              discard_lines_of(state, o.path, o.hunk, lines, shown_of(digest));
                              return {};
                          },
                          [&](const operation::Commit& o) -> Status {
                              GC_TRY(check_commit(snapshot, o.message));
                              commit_message(state, o.message);
                              return {};
                          },
                          [&](const operation::AmendCommit& o) -> Status {
                              GC_TRY(check_amend(snapshot, o.message, has_repository));
                              if (auto pushed = pushed_head_text(state); pushed && !o.confirmed)
                                  return fail(*pushed + "; amend it with \"confirmed\": true");
                              amend_message(state, o.message);
                              return {};
                          },
                          [&](const operation::CreateBranch& o) -> Status {
                              GC_TRY(check_create_branch(o.name, has_repository));
                              create_branch_named(state, o.name);
                              return {};
                          },
                          [&](const operation::CheckoutBranch& o) -> Status {
                              checkout_from_window(state, o.name);
                              return {};
                          },
                          [&](const operation::DeleteBranch& o) -> Status {
                              // Unconfirmed, a branch holding commits nothing
                              // else reaches is refused, naming them.
                              state.armed.reset();
                              delete_branch_from_window(
                                  state, o.name,
                                  o.confirmed ? std::numeric_limits<std::size_t>::max() : 0);
                              if (auto armed = std::exchange(state.armed, std::nullopt)) {
                                  state.error.reset();
                                  return fail(unmerged_branch_text(o.name, armed->commits));
                              }
                              return {};
                          },
                          [&](const operation::SaveStash& o) -> Status {
                              GC_TRY(check_save_stash(has_repository));
                              auto saved = save_stash(*state.repository_path, o.message,
                                                      o.untracked ? IncludeUntracked::Yes
                                                                  : IncludeUntracked::No);
                              if (!saved)
                                  return std::unexpected(saved.error());
                              state.error.reset();
                              reload(state);
                              return {};
                          },
                          [&](const operation::ApplyStash& o) -> Status {
                              apply_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::PopStash& o) -> Status {
                              GC_TRY(check_stash(snapshot, o.index, has_repository));
                              pop_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::DropStash& o) -> Status {
                              GC_TRY(check_stash(snapshot, o.index, has_repository));
                              drop_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::RenameBranch& o) -> Status {
                              GC_TRY(check_create_branch(o.new_name, has_repository));
                              rename_branch_from_window(state, o.name, o.new_name);
                              return {};
                          },
                          // Refused by the class check before they get here.
                          [&](const operation::Fetch&) -> Status { return {}; },
                          [&](const operation::Pull&) -> Status { return {}; },
                          [&](const operation::Push&) -> Status { return {}; },
                      },
                      op);
}

std::optional<RemoteKind> remote_kind(const GitClientOperation& op, std::string& remote) {
    if (const auto* f = std::get_if<operation::Fetch>(&op)) {
        remote = f->remote;
        return RemoteKind::Fetch;
    }
    if (const auto* p = std::get_if<operation::Pull>(&op)) {
        remote = p->remote;
        return RemoteKind::Pull;
    }
    if (const auto* p = std::get_if<operation::Push>(&op)) {
        remote = p->remote;
        return RemoteKind::Push;
    }
    return std::nullopt;
}

} // namespace

Outcome execute_plain(WindowState& state, std::uint8_t requested_class, std::string_view kind,
                      std::string_view payload) {
    if (kind != kOperationKind)
        return Outcome::not_handled();
    if (requested_class == kStateChangingClass && remote_busy(state))
        return Outcome::failed(*state.error);
    auto op = decode_operation(payload);
    if (!op)
        return Outcome::failed(op.error());
    if (auto allowed = check_operation_class(requested_class, *op); !allowed)
        return failed(allowed.error());
    if (requested_class == kStateChangingClass) {
        // A request that succeeds must not be reported with an older failure.
        std::optional<std::string> previous = std::move(state.error);
        state.error.reset();
        if (auto outcome = run(state, *op); !outcome) {
            state.error = std::move(previous);
            return failed(outcome.error());
        }
        if (state.error)
            return Outcome::failed(*state.error);
        return Outcome::done();
    }
    if (auto outcome = run(state, *op); !outcome)
        return failed(outcome.error());
    return Outcome::done();
}

Outcome execute_lifecycle(WindowState& state, const vesk_ui::LifecycleContext& context,
                          std::uint8_t requested_class, std::string_view kind,
                          std::string_view payload) {
    if (kind != kOperationKind)
        return Outcome::not_handled();
    auto op = decode_operation(payload);
    if (!op)
        return Outcome::failed(op.error());
    std::string remote;
    if (auto remote_op = remote_kind(*op, remote);
        remote_op && requested_class == kStateChangingClass) {
        auto started = start_remote(state, *remote_op, remote, context);
        if (!started)
            return Outcome::failed(started.error());
        return Outcome::started();
    }
    return execute_plain(state, requested_class, kind, payload);
}

std::optional<vesk_ui::LifecycleEvent>
poll_lifecycle_event(WindowState& state, const vesk_ui::LifecycleContext& context) {
    static_assert(std::is_same_v<vesk_ui::LifecycleContext, LifecycleContext>);
    if (!state.remote.owns(context))
        return std::nullopt;
    poll_remote(state);
    auto progress = state.remote.progress();
    auto event = state.remote.take_event(context);
    if (!event)
        return std::nullopt;
    switch (event->kind) {
    case RemoteEvent::Kind::Running: {
        auto running = vesk_ui::LifecycleEvent::running("git.remote", remote_running_text());
        if (progress) {
            std::uint64_t done =
                progress->push_total ? progress->pushed_objects : progress->received_objects;
            std::uint64_t total =
                progress->push_total ? progress->push_total : progress->total_objects;
            if (total) {
                running.completed_units = done;
                running.total_units = total;
                running.progress = static_cast<double>(done) / static_cast<double>(total);
            }
        }
        return running;
    }
    case RemoteEvent::Kind::Completed:
        return vesk_ui::LifecycleEvent::completed();
    case RemoteEvent::Kind::Failed:
        return vesk_ui::LifecycleEvent::failed("git.remote_failed", event->message);
    case RemoteEvent::Kind::Cancelled:
        return vesk_ui::LifecycleEvent::failed("git.remote_cancelled", remote_cancelled_text());
    }
    return std::nullopt;
}

} // namespace git_client
