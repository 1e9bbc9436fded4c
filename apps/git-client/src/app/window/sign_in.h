#pragma once
// The sign-in dialog: while the remote operation waits for credentials, the
// window shows who asks (the host), a user name field and a masked password
// field over everything else, and nothing behind it takes input. Its answer,
// or an automation client's, goes back to the waiting operation.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/access.h"
#include "vesk_ui/frame.h"

#include <optional>
#include <vector>

namespace git_client {

// What the dialog asks, in a line: "Sign in to https://host", "Passphrase
// for ~/.ssh/id_ed25519", "Unknown host key for ssh://host:2222".
std::string sign_in_heading(const SignInRequest& request);

// Opens the dialog when the operation asks (a new question empties the
// password and focuses the field to fill), closes it when the question is
// gone (answered elsewhere, or the operation ended).
void follow_sign_in(WindowState& state);

// Answers the question on show: credentials, or nothing to decline. The
// dialog closes and its fields are wiped. False when nothing is asked.
bool answer_sign_in(WindowState& state, std::optional<Credentials> answer);
// "Sign in" and Enter: answers with the dialog's fields (not without a user
// name).
void submit_sign_in(WindowState& state);

// Draws the dialog over the frame drawn so far; its controls replace every
// other region of `out`.
void draw_sign_in(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Size size,
                  DrawOutput& out);

// The dialog's texts in the accessibility tree: what it asks and of whom.
void describe_sign_in(const WindowState& state, std::vector<vesk_ui::AccessNode>& nodes);

} // namespace git_client
