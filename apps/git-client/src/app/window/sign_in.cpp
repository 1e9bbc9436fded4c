/*
 * follow_sign_in copies the remote operation's pending question into state.sign_in; the question's
 * number tells a new question from the one already shown. submit_sign_in and answer_sign_in send
 * the fields back, and close_dialog wipes them and drops any focus on the dialog. draw_sign_in
 * picks one of three forms (user name and password, key passphrase, or host key) and gets its
 * boxes from dialog_layout. It also empties the other pressable and readable parts of the output,
 * so only the dialog takes input. describe_sign_in adds the dialog's texts to the accessibility
 * tree.
 */
#include "app/window/sign_in.h"

#include "app/screens/metrics.h"
#include "app/screens/screen_text.h"
#include "app/window/window_ops.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>

namespace git_client {

namespace {

using vesk_ui::Rect;

constexpr char kRefusedText[] = "The server refused that user name or password.";
constexpr char kWrongPassphrase[] = "That passphrase does not unlock the key.";
constexpr char kTrustAdvice[] = "Trust it only when its owner confirms this fingerprint.";

// A request that names a key asks for a passphrase, so a refusal there means a wrong passphrase.
const char* refused_text(const SignInRequest& request) {
    return request.key ? kWrongPassphrase : kRefusedText;
}

// The password is wiped and the user name cleared, so nothing typed outlives the question.
void close_dialog(WindowState& state) {
    state.sign_in.reset();
    state.sign_in_password.wipe();
    state.sign_in_user.clear();
    if (state.focus == Focus::SignInUser || state.focus == Focus::SignInPassword)
        focus_input(state, std::nullopt);
    // Key focus is dropped only when it rests on one of the dialog's four commands, which are no
    // longer drawn.
    if (state.key_focus &&
        (*state.key_focus == Command(command::SignIn{}) ||
         *state.key_focus == Command(command::CancelSignIn{}) ||
         *state.key_focus == Command(command::FocusInput{Focus::SignInUser}) ||
         *state.key_focus == Command(command::FocusInput{Focus::SignInPassword})))
        state.key_focus.reset();
}


// The dialog's layout, shared by drawing and nothing else.
struct DialogLayout {
    Rect card;
    double title_y = 0;
    double host_y = 0;
    double refused_y = 0; // only when refused
    double user_label_y = 0;
    Rect user;
    double password_label_y = 0;
    Rect password;
    Rect cancel;
    Rect sign_in;
};

// A passphrase is asked without a user name field; a host key with no field
// and four lines about the key instead (its type, the fingerprint on one or
// two lines, the advice).
DialogLayout dialog_layout(const vesk_ui::TextRenderer& text, vesk_ui::Size size, bool refused,
                           bool with_user, bool host_key = false) {
    DialogLayout l;
    // The card is at most 440 wide and keeps 16 at each side on narrow windows: a width of 300
    // gives 268.
    const double width = std::min(size.width - 32, 440.0);
    const double title_h = lh(text, 17, 3);
    const double line_h = lh(text, 12.5, 0);
    const double label_h = lh(text, 12, 1);
    constexpr double kField = 36, kButton = 34, kPad = 24;
    const double field_block = label_h + 6 + kField + 12;
    // A host key takes four text lines of line_h + 6 plus 4; otherwise there are one or two
    // label-and-field blocks.
    const double fields = host_key ? 4 * (line_h + 6) + 4 : (with_user ? 2 : 1) * field_block;
    // This sum must match the y steps below: the password block adds field_block + 8 and the
    // host-key block adds fields + 8, both covered by "fields + 8" here.
    double height = kPad + title_h + 6 + line_h + 18 + fields + 8 + kButton + kPad;
    if (refused)
        height += line_h + 10;
    const double x0 = (size.width - width) / 2;
    // The card is centred, but its top stays at least 8 down, so on a short window it runs off the
    // bottom, not the top.
    const double y0 = std::max((size.height - height) / 2, 8.0);
    l.card = {x0, y0, x0 + width, y0 + height};
    const double left = x0 + kPad, right = x0 + width - kPad;
    double y = y0 + kPad;
    l.title_y = y;
    y += title_h + 6;
    l.host_y = y;
    y += line_h + 18;
    if (refused) {
        // The refusal line moves up 8 into the 18 gap below the host line.
        l.refused_y = y - 8;
        y += line_h + 10;
    }
    if (with_user) {
        l.user_label_y = y;
        y += label_h + 6;
        l.user = {left, y, right, y + kField};
        y += kField + 12;
    }
    if (host_key) {
        // The key's lines stand where the password field would; the field's
        // box is only the text's width.
        l.password_label_y = y;
        // The password box spans the key lines, so draw_sign_in takes the text width and top from
        // it in every form.
        l.password = {left, y, right, y + fields};
        y += fields + 8;
    } else {
        l.password_label_y = y;
        y += label_h + 6;
        l.password = {left, y, right, y + kField};
        y += kField + 12 + 8;
    }
    // "Trust this host" needs a wider button; Cancel is 88 wide, 10 to the left of it.
    const double confirm = host_key ? 136 : 96;
    l.sign_in = {right - confirm, y, right, y + kButton};
    l.cancel = {l.sign_in.x0 - 10 - 88, y, l.sign_in.x0 - 10, y + kButton};
    return l;
}

} // namespace

std::string sign_in_heading(const SignInRequest& request) {
    if (request.host_key)
        return "Unknown host key for " + request.host;
    return request.key ? "Passphrase for " + *request.key : "Sign in to " + request.host;
}

void follow_sign_in(WindowState& state) {
    std::optional<PendingSignIn> asked = state.remote.sign_in();
    if (!asked) {
        if (state.sign_in)
            close_dialog(state);
        return;
    }
    // The same number means the question is already on show, so what has been typed is kept.
    if (state.sign_in && state.sign_in->number == asked->number)
        return;
    state.sign_in_password.wipe();
    state.sign_in_user.set_text(asked->request.username.value_or(""));
    state.sign_in = std::move(asked);
    state.key_focus.reset();
    state.armed.reset();
    state.menu.reset();
    const SignInRequest& request = state.sign_in->request;
    // A host key has no field to focus; a known user name or a key goes straight to the password.
    if (request.host_key)
        focus_input(state, std::nullopt);
    else
        focus_input(state,
                    request.username || request.key ? Focus::SignInPassword : Focus::SignInUser);
}

bool answer_sign_in(WindowState& state, std::optional<Credentials> answer) {
    std::optional<PendingSignIn> asked = state.remote.sign_in();
    if (!asked)
        return false;
    // The dialog closes whatever the remote reports, and that report is what is returned.
    const bool answered = state.remote.answer_sign_in(asked->number, std::move(answer));
    close_dialog(state);
    return answered;
}

void submit_sign_in(WindowState& state) {
    if (state.sign_in && state.sign_in->request.host_key) {
        // A host key is trusted by sending empty credentials: their presence, not their text, is
        // the answer.
        answer_sign_in(state, Credentials("", ""));
        return;
    }
    // Without a key, an empty user name sends nothing, matching the disabled button.
    if (!state.sign_in || (!state.sign_in->request.key && state.sign_in_user.text().empty()))
        return;
    answer_sign_in(state, Credentials(state.sign_in_user.text(), state.sign_in_password.text()));
}

void draw_sign_in(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Size size,
                  DrawOutput& out) {
    if (!state.sign_in)
        return;
    // Everything drawn before is covered, so its regions, reading nodes, scroll areas, menu areas
    // and status are dropped.
    out.regions.clear();
    out.reading.clear();
    out.scroll_areas.clear();
    out.menu_areas.clear();
    out.status = {};
    const auto& colors = frame.colors();
    auto& text = frame.text();
    const SignInRequest& request = state.sign_in->request;
    vesk_ui::Color shade = colors.background;
    // Alpha 190 of 255 dims the window behind the card.
    shade.a = 190;
    vesk_ui::paint::fill_rect(frame, {0, 0, size.width, size.height}, shade);

    const bool host_key = request.host_key.has_value();
    const bool with_user = !request.key && !host_key;
    const DialogLayout l = dialog_layout(text, size, request.refused, with_user, host_key);
    vesk_ui::surface::card(frame, l.card, 12, colors.panel);
    vesk_ui::paint::stroke_round(frame, l.card, 12, 1, colors.edge);
    const double text_width = std::max(l.password.width(), 0.0);
    const double left = l.password.x0;
    text.draw_text_weighted(frame,
                            host_key    ? "Unknown host"
                            : with_user ? "Sign in"
                                        : "Unlock key",
                            {left, l.title_y}, 17, 3, colors.primary);
    const std::string subject = host_key    ? request.host
                                : with_user ? "to " + request.host
                                            : *request.key + " for " + request.host;
    text.draw_text(frame, text.elide_to_width(subject, 12.5, text_width), {left, l.host_y}, 12.5,
                   colors.muted);
    if (request.refused)
        text.draw_text(frame, text.elide_to_width(refused_text(request), 12.5, text_width),
                       {left, l.refused_y}, 12.5, colors.error);
    if (with_user) {
        text.draw_text_weighted(frame, "User name", {left, l.user_label_y}, 12, 1, colors.muted);
        state.sign_in_user.draw(frame, l.user);
    }
    if (host_key) {
        // The fingerprint is shown whole, to be compared: on two lines when
        // one is too narrow.
        const double step = lh(text, 12.5, 0) + 6;
        double y = l.password.y0;
        text.draw_text(frame, text.elide_to_width(request.host_key->type + " key fingerprint", 12.5,
                                                  text_width),
                       {left, y}, 12.5, colors.muted);
        const std::string& print = request.host_key->fingerprint;
        std::vector<std::string> lines{print};
        // A fingerprint wider than the text is cut at half its length: 51 characters give lines of
        // 25 and 26.
        if (text.measure_with(print, code_style(12.5)).width > text_width)
            lines = {print.substr(0, print.size() / 2), print.substr(print.size() / 2)};
        for (const std::string& part : lines)
            draw_text(frame, part, {left, y += step}, code_style(12.5), colors.primary);
        text.draw_text(frame, text.elide_to_width(kTrustAdvice, 12.5, text_width),
                       {left, l.password.y0 + 3 * step}, 12.5, colors.muted);
    } else {
        text.draw_text_weighted(frame, with_user ? "Password or token" : "Passphrase",
                                {left, l.password_label_y}, 12, 1, colors.muted);
        state.sign_in_password.draw(frame, l.password);
    }

    vesk_ui::ButtonStyle cancel;
    cancel.hover = l.cancel.contains(state.pointer);
    cancel.label_size = 13;
    vesk_ui::Button::paint(frame, l.cancel, "Cancel", cancel);
    vesk_ui::ButtonStyle sign_in;
    sign_in.variant = 1;
    sign_in.hover = l.sign_in.contains(state.pointer);
    // With no user name the button is drawn disabled but still added as a region; submit_sign_in
    // ignores the press.
    sign_in.disabled = with_user && state.sign_in_user.text().empty();
    sign_in.label_size = 13;
    vesk_ui::Button::paint(frame, l.sign_in,
                           host_key    ? "Trust this host"
                           : with_user ? "Sign in"
                                       : "Unlock",
                           sign_in);

    // The add order, fields first and then Cancel and the confirm button, is the reading order.
    if (with_user)
        out.add(l.user, command::FocusInput{Focus::SignInUser});
    if (!host_key)
        out.add(l.password, command::FocusInput{Focus::SignInPassword});
    out.add(l.cancel, command::CancelSignIn{});
    out.add(l.sign_in, command::SignIn{});
}

void describe_sign_in(const WindowState& state, std::vector<vesk_ui::AccessNode>& nodes) {
    if (!state.sign_in)
        return;
    vesk_ui::AccessNode heading;
    heading.id = "git.sign-in";
    heading.role = vesk_ui::AccessRole::Label;
    heading.label = heading.value = sign_in_heading(state.sign_in->request);
    nodes.push_back(std::move(heading));
    if (const auto& key = state.sign_in->request.host_key) {
        vesk_ui::AccessNode shown;
        shown.id = "git.sign-in.host-key";
        shown.role = vesk_ui::AccessRole::Label;
        shown.label = shown.value = key->type + " key " + key->fingerprint;
        nodes.push_back(std::move(shown));
    }
    // A refusal is a Status node, unlike the Label nodes above it.
    if (state.sign_in->request.refused) {
        vesk_ui::AccessNode refused;
        refused.id = "git.sign-in-refused";
        refused.role = vesk_ui::AccessRole::Status;
        refused.label = refused.value = refused_text(state.sign_in->request);
        nodes.push_back(std::move(refused));
    }
}

} // namespace git_client
