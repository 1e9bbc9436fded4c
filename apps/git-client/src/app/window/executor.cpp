/*
 * Carries out operations that arrive as typed requests and answers each with an Outcome.
 * execute_lifecycle starts fetch, pull and push as long-running remote jobs and passes every other
 * request to execute_plain. execute_plain decodes the request, checks it against the requested
 * class and runs it. run validates each operation against the snapshot and then calls the same
 * window operations that pointer presses use, so results and errors land in WindowState as they do
 * for the window. Answers are compact JSON text. poll_lifecycle_event turns the remote job's
 * events and object counts into lifecycle events for the context that owns the job.
 */
#include "app/window/executor.h"

#include "actions/operation.h"
#include "actions/validation.h"
#include "actions/resource_tree.h"
#include "app/window/commit_view.h"
#include "app/window/history_search.h"
#include "app/window/sign_in.h"
#include "app/window/window_ops.h"
#include "repository/text.h"
#include "repository/stash.h"

#include <chrono>
#include <limits>
#include <type_traits>
#include <utility>

namespace git_client {

namespace {

using vesk_ui::Outcome;

// What an operation answers (JSON text, empty for nothing), or why it was
// refused.
using Answer = Result<std::string>;

// Error to Outcome through its display text.
Outcome failed(const Error& error) {
    return Outcome::failed(error.display());
}

// An operation that returns {} yields an empty string, so StageAll for example answers a bare done
// with no payload.
Outcome done(const std::string& answer) {
    return answer.empty() ? Outcome::done() : Outcome::done_with(answer);
}

// Shows the history screen with commit `id` selected: in the search results
// when they list it, else in the history window (ending the search).
Status open_commit(WindowState& state, const std::string& id) {
    // When a search is active and its results list the id, the commit is selected there and the
    // search stays. Otherwise find_commit must find the id in the snapshot or the error is
    // returned; the search is then ended and the commit selected in the history window.
    if (!search_active(state) || !select_commit_id(state, id)) {
        GC_TRY(find_commit(state.snapshot, id));
        if (search_active(state))
            clear_search(state);
        select_commit_id(state, id);
    }
    show_screen(state, Screen::History);
    return {};
}

// old_path is present only when the entry has one, and "binary" is present only when true, so
// readers must treat a missing key as absent or false.
nlohmann::json file_json(const StatusEntry& file, const FileDiff& diff) {
    nlohmann::json item = {{"path", display_path(file.path)},
                           {"kind", change_letter(file.kind)},
                           {"additions", file.additions},
                           {"deletions", file.deletions}};
    if (file.old_path)
        item["old_path"] = display_path(*file.old_path);
    if (diff.is_binary)
        item["binary"] = true;
    return item;
}

// Dumped compact (indent -1) without ASCII escaping. Invalid UTF-8 in paths or summaries is
// replaced with U+FFFD instead of throwing.
std::string text_of(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The commit's files: {"id", "merge", "files": [{path, kind, additions,
// deletions, old_path?, binary?}]}, and for a merge "combined": the files of
// its combined diff, in the same form.
Answer commit_answer(WindowState& state, const std::string& id) {
    // files and diffs are read as parallel arrays with the same index, as are combined_files and
    // combined_diffs.
    const CommitChanges* changes = GC_TRY(commit_changes_now(state, id));
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t i = 0; i < changes->files.size(); ++i)
        files.push_back(file_json(changes->files[i], changes->diffs[i]));
    nlohmann::json answer = {{"id", id}, {"merge", changes->merge}, {"files", std::move(files)}};
    if (changes->merge) {
        nlohmann::json combined = nlohmann::json::array();
        for (std::size_t i = 0; i < changes->combined_files.size(); ++i)
            combined.push_back(file_json(changes->combined_files[i], changes->combined_diffs[i]));
        answer["combined"] = std::move(combined);
    }
    return text_of(answer);
}

// The file shown, with its diff as unified-diff text.
Answer commit_file_answer(WindowState& state, const std::string& path) {
    // Looks only at the selected commit and its already loaded changes. The id reported is the
    // selected one, so callers must select the commit and load its changes first; with nothing
    // loaded the answer is the "did not change" failure.
    const HistoryEntry* entry = selected_commit(state);
    const CommitChanges* changes = entry ? changes_of(state, entry->id) : nullptr;
    for (std::size_t i = 0; changes && i < changes->files.size(); ++i) {
        if (changes->files[i].path != path)
            continue;
        nlohmann::json item = file_json(changes->files[i], changes->diffs[i]);
        item["id"] = entry->id;
        item["diff"] = diff_text(changes->diffs[i]);
        return text_of(item);
    }
    return fail("the commit did not change " + path);
}

// Waits a while for the search to end, then answers with what it found:
// {"query", "complete", "scanned", "found", "commits": [{id, summary}]}.
Answer search_answer(WindowState& state) {
    // Waits at most 5 seconds, in 50 ms steps, following the search after each wait. A search
    // still running then is answered with "complete": false and the results found so far.
    follow_search(state);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (search_pending(state) && std::chrono::steady_clock::now() < deadline) {
        state.search.job.wait(std::chrono::milliseconds(50));
        follow_search(state);
    }
    // A search error turns the whole answer into a failure, dropping any partial results.
    if (state.search.error)
        return fail(*state.search.error);
    nlohmann::json commits = nlohmann::json::array();
    for (const HistoryEntry& entry : state.search.results) {
        // At most kMaxCommitResources commits are listed, while "found" still counts all results;
        // for example 700 results with a cap of 500 give 500 entries and "found": 700.
        if (commits.size() == kMaxCommitResources)
            break;
        commits.push_back({{"id", entry.id}, {"summary", entry.summary}});
    }
    return text_of({{"query", state.search.typed},
                    {"complete", !search_pending(state)},
                    {"scanned", state.search.scanned},
                    {"found", state.search.results.size()},
                    {"commits", std::move(commits)}});
}

// No digest gives no Shown, so the window operation gets nullopt rather than a value to compare.
std::optional<Shown> shown_of(std::optional<std::uint64_t> digest) {
    if (!digest)
        return std::nullopt;
    return Shown{*digest};
}

// Validates and carries out one decoded operation; a validation failure is
// returned, an operation's own failure is left in the error message.
Answer run(WindowState& state, const GitClientOperation& op) {
    // Read once before the visit and shared by the checks that need to know whether a repository
    // is open.
    const bool has_repository = state.repository_path.has_value();
    const auto& snapshot = state.snapshot;
    return std::visit(Overloaded{
                          [&](const operation::ShowChanges&) -> Answer {
                              show_screen(state, Screen::Changes);
                              return {};
                          },
                          [&](const operation::ShowHistory&) -> Answer {
                              show_screen(state, Screen::History);
                              return {};
                          },
                          [&](const operation::ShowBranches&) -> Answer {
                              show_screen(state, Screen::Branches);
                              return {};
                          },
                          [&](const operation::OpenChange& o) -> Answer {
                              // Unlike a press, this sets the selection directly from the
                              // validated target and scrolls its diff to the top.
                              ChangeTarget target =
                                  GC_TRY(find_open_change(snapshot, o.area, o.path));
                              show_screen(state, Screen::Changes);
                              state.selection = ChangeSelection{target.area, target.index};
                              state.diff_scroll = 0;
                              return {};
                          },
                          [&](const operation::OpenCommit& o) -> Answer {
                              GC_TRY(open_commit(state, o.id));
                              return commit_answer(state, o.id);
                          },
                          [&](const operation::OpenCommitFile& o) -> Answer {
                              GC_TRY(open_commit(state, o.id));
                              // Loads the commit's changes and fails the request if they cannot be
                              // computed; the JSON it builds is discarded, because
                              // commit_file_answer reads only loaded changes.
                              GC_TRY(commit_answer(state, o.id));
                              if (!select_commit_file(state, o.path))
                                  return fail("the commit did not change " + o.path);
                              return commit_file_answer(state, o.path);
                          },
                          [&](const operation::SearchHistory& o) -> Answer {
                              // The query is placed in the search input before waiting, so the
                              // answer reflects this query.
                              show_screen(state, Screen::History);
                              state.search_input.set_text(o.query);
                              return search_answer(state);
                          },
                          [&](const operation::StageAll&) -> Answer {
                              stage_everything(state);
                              return {};
                          },
                          [&](const operation::UnstageAll&) -> Answer {
                              unstage_everything(state);
                              return {};
                          },
                          [&](const operation::StageFile& o) -> Answer {
                              // armed is cleared before stage_entry so that any armed command
                              // afterwards can only come from this call. That happens when an
                              // unconfirmed file still has conflict markers; it is then taken back
                              // out, its window error dropped, and the request fails telling the
                              // caller to send confirmed.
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
                          [&](const operation::AbortMerge&) -> Answer {
                              // Refused here unless the snapshot shows a merge in progress, so the
                              // request fails rather than acting on nothing.
                              if (snapshot.operation.kind != Sequence::Merge)
                                  return fail("no merge is in progress");
                              abort_merge_from_window(state);
                              return {};
                          },
                          [&](const operation::UnstageFile& o) -> Answer {
                              ChangeTarget target = GC_TRY(find_unstage_target(snapshot, o.path));
                              // The same stage_entry that stages; the area found by
                              // find_unstage_target makes it move the file out of the index.
                              stage_entry(state, target.area, o.path);
                              return {};
                          },
                          [&](const operation::DiscardFile& o) -> Answer {
                              ChangeTarget target =
                                  GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              discard_entry(state, target.area, o.path);
                              return {};
                          },
                          [&](const operation::StageHunk& o) -> Answer {
                              // check_hunk validates path, hunk index and header against the
                              // current diffs; false selects the unstaged side. It gives an
                              // optional digest of the hunk that is passed on as what was shown.
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              toggle_hunk(state, o.path, false, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::UnstageHunk& o) -> Answer {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              true, o.hunk, o.header));
                              toggle_hunk(state, o.path, true, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::DiscardHunk& o) -> Answer {
                              // Discards first need a discardable file; only then is the hunk
                              // checked against the unstaged diff.
                              GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              discard_hunk_of(state, o.path, o.hunk, shown_of(digest));
                              return {};
                          },
                          [&](const operation::StageLines& o) -> Answer {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              // Lines are parsed only after the hunk checks out, so a bad hunk is
                              // reported before bad line positions.
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              stage_lines_of(state, o.path, false, o.hunk, lines,
                                             shown_of(digest));
                              return {};
                          },
                          [&](const operation::UnstageLines& o) -> Answer {
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              true, o.hunk, o.header));
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              stage_lines_of(state, o.path, true, o.hunk, lines, shown_of(digest));
                              return {};
                          },
                          [&](const operation::DiscardLines& o) -> Answer {
                              GC_TRY(find_discard_target(snapshot, o.path, has_repository));
                              auto digest = GC_TRY(check_hunk(snapshot, state.diffs, o.path,
                                                              false, o.hunk, o.header));
                              auto lines = GC_TRY(parse_line_positions(o.lines));
                              discard_lines_of(state, o.path, o.hunk, lines, shown_of(digest));
                              return {};
                          },
                          [&](const operation::Commit& o) -> Answer {
                              GC_TRY(check_commit(snapshot, o.message));
                              commit_message(state, o.message);
                              return {};
                          },
                          [&](const operation::AmendCommit& o) -> Answer {
                              GC_TRY(check_amend(snapshot, o.message, has_repository));
                              // With a head that has already been pushed, an unconfirmed amend is
                              // refused with the text naming it; confirmed true goes ahead.
                              if (auto pushed = pushed_head_text(state); pushed && !o.confirmed)
                                  return fail(*pushed + "; amend it with \"confirmed\": true");
                              amend_message(state, o.message);
                              return {};
                          },
                          [&](const operation::CreateBranch& o) -> Answer {
                              GC_TRY(check_create_branch(o.name, has_repository));
                              create_branch_named(state, o.name);
                              return {};
                          },
                          [&](const operation::CheckoutBranch& o) -> Answer {
                              checkout_from_window(state, o.name);
                              return {};
                          },
                          [&](const operation::DeleteBranch& o) -> Answer {
                              // Unconfirmed, a branch holding commits nothing
                              // else reaches is refused, naming them.
                              state.armed.reset();
                              // Confirmed passes the largest size_t as the accepted commit count,
                              // so any number of commits is accepted. Unconfirmed passes 0, so a
                              // branch holding commits arms instead, and the request is refused
                              // naming how many.
                              delete_branch_from_window(
                                  state, o.name,
                                  o.confirmed ? std::numeric_limits<std::size_t>::max() : 0);
                              if (auto armed = std::exchange(state.armed, std::nullopt)) {
                                  state.error.reset();
                                  return fail(unmerged_branch_text(o.name, armed->commits));
                              }
                              return {};
                          },
                          [&](const operation::SaveStash& o) -> Answer {
                              GC_TRY(check_save_stash(has_repository));
                              // Calls save_stash directly, so its failure comes back as the
                              // request's error instead of landing in state.error. On success the
                              // old error is cleared and the state reloaded to show the stash.
                              auto saved = save_stash(*state.repository_path, o.message,
                                                      o.untracked ? IncludeUntracked::Yes
                                                                  : IncludeUntracked::No);
                              if (!saved)
                                  return std::unexpected(saved.error());
                              state.error.reset();
                              reload(state);
                              return {};
                          },
                          [&](const operation::ApplyStash& o) -> Answer {
                              apply_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::PopStash& o) -> Answer {
                              GC_TRY(check_stash(snapshot, o.index, has_repository));
                              pop_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::DropStash& o) -> Answer {
                              GC_TRY(check_stash(snapshot, o.index, has_repository));
                              drop_stash_from_window(state, static_cast<std::size_t>(o.index));
                              return {};
                          },
                          [&](const operation::RenameBranch& o) -> Answer {
                              GC_TRY(check_create_branch(o.new_name, has_repository));
                              rename_branch_from_window(state, o.name, o.new_name);
                              return {};
                          },
                          // Refused by the class check before they get here.
                          [&](const operation::Fetch&) -> Answer { return {}; },
                          [&](const operation::Pull&) -> Answer { return {}; },
                          [&](const operation::Push&) -> Answer { return {}; },
                          [&](const operation::FetchAll&) -> Answer { return {}; },
                      },
                      op);
}

// For Fetch, Pull and Push the remote name is written into `remote`; FetchAll and non-remote
// operations leave it as it was.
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
    if (std::holds_alternative<operation::FetchAll>(op))
        return RemoteKind::FetchAll;
    return std::nullopt;
}

} // namespace

Outcome execute_plain(WindowState& state, std::uint8_t requested_class, std::string_view kind,
                      std::string_view payload) {
    // Another kind is not handled, so the host can route it elsewhere.
    if (kind != kOperationKind)
        return Outcome::not_handled();
    // While a remote job runs, each state-changing request fails with the window's current error
    // text.
    if (requested_class == kStateChangingClass && remote_busy(state))
        return Outcome::failed(*state.error);
    auto op = decode_operation(payload);
    if (!op)
        return Outcome::failed(op.error());
    // Decoding comes before the class check, so a malformed payload fails on decoding whatever
    // class was asked for.
    if (auto allowed = check_operation_class(requested_class, *op); !allowed)
        return failed(allowed.error());
    // The old error is set aside so an operation's own failure can be told apart. If validation
    // fails, the old error is restored and the validation error returned. If run succeeds but the
    // operation left an error, for example a commit that git refused, that error is the answer.
    if (requested_class == kStateChangingClass) {
        // A request that succeeds must not be reported with an older failure.
        std::optional<std::string> previous = std::move(state.error);
        state.error.reset();
        auto outcome = run(state, *op);
        if (!outcome) {
            state.error = std::move(previous);
            return failed(outcome.error());
        }
        if (state.error)
            return Outcome::failed(*state.error);
        return done(*outcome);
    }
    // Other classes run without touching state.error.
    auto outcome = run(state, *op);
    if (!outcome)
        return failed(outcome.error());
    return done(*outcome);
}

Outcome execute_lifecycle(WindowState& state, const vesk_ui::LifecycleContext& context,
                          std::uint8_t requested_class, std::string_view kind,
                          std::string_view payload) {
    if (kind != kOperationKind)
        return Outcome::not_handled();
    auto op = decode_operation(payload);
    if (!op)
        return Outcome::failed(op.error());
    // Only remote operations asked with the state-changing class start a job and answer started. A
    // remote operation with another class goes to execute_plain, which decodes the payload again
    // and applies the class check.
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
    // Assures at compile time that the context handed in is the type the remote job stores, so
    // owns and take_event can take it as is.
    static_assert(std::is_same_v<vesk_ui::LifecycleContext, LifecycleContext>);
    // Contexts that do not own the current remote job get no events.
    if (!state.remote.owns(context))
        return std::nullopt;
    // Progress is read after polling and before the event is taken, so a Running event carries the
    // counts current at this poll.
    poll_remote(state);
    auto progress = state.remote.progress();
    auto event = state.remote.take_event(context);
    if (!event)
        return std::nullopt;
    switch (event->kind) {
    case RemoteEvent::Kind::Running: {
        auto running = vesk_ui::LifecycleEvent::running("git.remote", remote_running_text());
        if (progress) {
            // Push counts are used whenever push_total is non-zero, otherwise receive counts.
            // Example: 10 of 40 objects pushed gives completed 10, total 40, progress 0.25.
            std::uint64_t done =
                progress->push_total ? progress->pushed_objects : progress->received_objects;
            std::uint64_t total =
                progress->push_total ? progress->push_total : progress->total_objects;
            // A zero total leaves the event without units or fraction, which also avoids dividing
            // by zero.
            if (total) {
                running.completed_units = done;
                running.total_units = total;
                running.progress = static_cast<double>(done) / static_cast<double>(total);
            }
        }
        return running;
    }
    case RemoteEvent::Kind::SignInNeeded: {
        // Read without a check, so a SignInNeeded event is expected to carry its request.
        const SignInRequest& asked = *event->sign_in;
        std::optional<std::pair<std::string, std::string>> host_key;
        if (asked.host_key)
            host_key.emplace(asked.host_key->type, asked.host_key->fingerprint);
        return vesk_ui::LifecycleEvent::credentials_needed(
            "git.credentials_needed", sign_in_heading(asked),
            {asked.host, asked.username, asked.refused, asked.key, std::move(host_key)});
    }
    case RemoteEvent::Kind::Completed:
        return vesk_ui::LifecycleEvent::completed(event->message);
    case RemoteEvent::Kind::Failed:
        return vesk_ui::LifecycleEvent::failed("git.remote_failed", event->message);
    case RemoteEvent::Kind::Cancelled:
        return vesk_ui::LifecycleEvent::failed("git.remote_cancelled", remote_cancelled_text());
    }
    // Reached only for a kind not listed above; no event is given.
    return std::nullopt;
}

} // namespace git_client
