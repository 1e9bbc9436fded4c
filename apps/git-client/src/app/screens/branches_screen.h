#pragma once
// The branches and remotes screen: the current branch with its upstream
// state, the fetch / pull / push buttons and four cards (branches, tags,
// stashes, remotes). Immediate-mode: it draws from the snapshot and returns
// the clickable regions; the window acts on presses against them.

#include "app/window/regions.h"
#include "repository/snapshot.h"
#include "transport/remote_worker.h"

#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// The scroll offsets of the four cards' rows: branches, tags, stashes, remotes.
using CardScroll = std::array<double, 4>;
inline constexpr std::array<ScrollTarget, 4> kCardScrollTargets{
    ScrollTarget::BranchesCard, ScrollTarget::TagsCard, ScrollTarget::StashesCard,
    ScrollTarget::RemotesCard};

// Draws the whole screen into `rect` and returns its controls and texts in
// reading order, and the cards' scroll areas (each offset clamped to its
// rows). `hovered_remote` is the remote button under the pointer, if any;
// `armed` the command waiting for its confirming press, if any;
// `fetch_prune` whether fetches prune remote-tracking branches;
// `remote_busy` whether a remote operation runs (the remote buttons are then
// drawn disabled); `header_controls` are controls the caller draws over the
// header, read after the current branch; `scroll` the cards' offsets.
DrawOutput draw_branches_content(vesk_ui::Frame& frame, vesk_ui::Rect rect,
                                 const RepositorySnapshot& snapshot,
                                 std::optional<RemoteKind> hovered_remote,
                                 const Armed* armed = nullptr, bool fetch_prune = false,
                                 bool remote_busy = false, const Drawn& header_controls = {},
                                 const CardScroll& scroll = {});

// Draws a card's frame and header (title and count pill); returns the
// rectangle its content goes in.
vesk_ui::Rect draw_card(vesk_ui::Frame& frame, vesk_ui::Rect rect, std::string_view title,
                        std::size_t count);

// Where the window puts the new-branch input and its "Branch" button over the
// screen's header; absent when the input would be narrower than 60 px.
struct BranchBarLayout {
    vesk_ui::Rect input;
    vesk_ui::Rect button;
};
std::optional<BranchBarLayout> branch_bar_layout(vesk_ui::Rect screen);

} // namespace git_client
