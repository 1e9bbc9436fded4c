// The sign-in dialog: a remote operation that waits for credentials is
// answered from the window by keys, by pointer presses and through the
// accessibility tree, and declined with Escape or Cancel.

#include "window_harness.h"

#include "repository/sign_in.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace git_client::test {
namespace {

// A job that asks to sign in as the HTTP transport does, and ends with what
// it was told (the password too: this is a test).
void start_asking_job(Window& window, SignInRequest request) {
    ASSERT_TRUE(window.state().remote.start_job(
        [request](const ProgressSink&, const CancelFlag&) {
            auto prompt = current_sign_in_prompt();
            if (!prompt)
                return std::optional(RemoteResult{RemoteResult::Kind::Failure, "no prompt"});
            std::optional<Credentials> answer = (*prompt)(request);
            if (!answer)
                return std::optional(RemoteResult{RemoteResult::Kind::Failure, kSignInCancelled});
            return std::optional(RemoteResult{RemoteResult::Kind::Success,
                                              answer->username() + " / " + answer->password()});
        },
        std::nullopt));
    for (int i = 0; i < 500 && !window.state().sign_in; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        window.render();
    }
    ASSERT_TRUE(window.state().sign_in) << "the dialog did not open";
}

void wait_done(Window& window) {
    for (int i = 0; i < 500 && window.state().remote.busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        window.render();
    }
    ASSERT_FALSE(window.state().remote.busy());
}

void type(Window& window, const std::string& text) {
    for (char c : text)
        window.key(vesk_ui::Key::None, std::string(1, c));
}

TEST(SignInDialog, KeysFillTheFieldsAndEnterSignsIn) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("new.txt", "x\n");
    Window window(repo.path().string());
    start_asking_job(window, {"https://git.example.com:8443", "bob", false});

    // The host is shown; the known user name is filled in and the password
    // field has the focus. Nothing behind the dialog can be reached.
    ASSERT_TRUE(window.node("git.sign-in"));
    EXPECT_EQ(window.node("git.sign-in")->label, "Sign in to https://git.example.com:8443");
    EXPECT_FALSE(window.node("git.sign-in-refused"));
    EXPECT_EQ(window.node("git.sign-in.user")->value, "bob");
    EXPECT_TRUE(window.node("git.sign-in.password")->focused);
    ASSERT_TRUE(window.node("git.sign-in.submit"));
    EXPECT_EQ(window.node("git.sign-in.submit")->label, "Sign in");
    EXPECT_EQ(window.node("git.sign-in.cancel")->label, "Cancel sign-in");
    EXPECT_FALSE(window.node("git.changes.stage-all:Untracked"));
    EXPECT_FALSE(window.node("git.status"));
    EXPECT_NE(window.draw_log().find("to https://git.example.com:8443"), nullptr);

    type(window, "t0k3n");
    EXPECT_EQ(window.state().sign_in_password.text(), "t0k3n");
    EXPECT_EQ(window.node("git.sign-in.password")->value, "") << "never exposed";
    for (const auto& text : window.draw_log().texts)
        EXPECT_EQ(text.text.find("t0k3n"), std::string::npos) << "drawn masked";
    window.key(vesk_ui::Key::None, "3");
    EXPECT_EQ(window.state().screen, Screen::Changes) << "screen keys go to the dialog";

    window.key(vesk_ui::Key::Enter);
    EXPECT_FALSE(window.state().sign_in);
    EXPECT_EQ(window.state().sign_in_password.text(), "") << "wiped when answered";
    wait_done(window);
    EXPECT_EQ(window.state().notice, "bob / t0k3n3");
    EXPECT_TRUE(window.node("git.changes.stage-all:Untracked")) << "the window is back";
}

TEST(SignInDialog, EscapeOrCancelDeclinesAndTheAccessibilityTreeCanAnswer) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    Window window(repo.path().string());

    // No user name known: the user name field takes the typing first, and
    // Sign in does nothing without one.
    start_asking_job(window, {"http://127.0.0.1:8080", std::nullopt, true});
    EXPECT_TRUE(window.node("git.sign-in.user")->focused);
    EXPECT_EQ(window.node("git.sign-in-refused")->label,
              "The server refused that user name or password.");
    EXPECT_TRUE(window.node("git.sign-in.submit")->disabled);
    window.key(vesk_ui::Key::Enter);
    EXPECT_TRUE(window.state().sign_in) << "no user name yet";
    window.key(vesk_ui::Key::Escape);
    EXPECT_FALSE(window.state().sign_in);
    wait_done(window);
    EXPECT_EQ(window.state().error, "sign-in cancelled");

    start_asking_job(window, {"http://127.0.0.1:8080", std::nullopt, false});
    EXPECT_TRUE(window.perform("git.sign-in.cancel"));
    wait_done(window);
    EXPECT_EQ(window.state().error, "sign-in cancelled");

    // Tab goes from the fields to the buttons; Enter presses the one reached.
    start_asking_job(window, {"http://127.0.0.1:8080", "erin", false});
    window.key(vesk_ui::Key::Tab);
    EXPECT_TRUE(window.node("git.sign-in.cancel")->focused);
    window.key(vesk_ui::Key::Enter);
    wait_done(window);
    EXPECT_EQ(window.state().error, "sign-in cancelled");

    start_asking_job(window, {"http://127.0.0.1:8080", std::nullopt, false});
    using Kind = vesk_ui::AccessActionKind;
    EXPECT_TRUE(window.app().perform_action("git.sign-in.user", {Kind::SetValue, "carol"}));
    EXPECT_TRUE(window.app().perform_action("git.sign-in.password", {Kind::SetValue, "pa ss"}));
    window.render();
    EXPECT_TRUE(window.perform("git.sign-in.submit"));
    wait_done(window);
    EXPECT_EQ(window.state().notice, "carol / pa ss");

    // A press on the Cancel button itself.
    start_asking_job(window, {"http://127.0.0.1:8080", "dave", false});
    const vesk_ui::Rect cancel = window.node("git.sign-in.cancel")->rect;
    window.click(cancel.center());
    wait_done(window);
    EXPECT_EQ(window.state().error, "sign-in cancelled");
}

TEST(SignInDialog, AKeyPassphraseIsAskedWithoutAUserName) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    Window window(repo.path().string());
    SignInRequest request{"ssh://git.example.com", "git", false};
    request.key = "~/.ssh/id_ed25519";
    start_asking_job(window, request);
    EXPECT_EQ(window.node("git.sign-in")->label, "Passphrase for ~/.ssh/id_ed25519");
    EXPECT_FALSE(window.node("git.sign-in.user"));
    EXPECT_EQ(window.node("git.sign-in.password")->label, "Passphrase");
    EXPECT_TRUE(window.node("git.sign-in.password")->focused);
    EXPECT_EQ(window.node("git.sign-in.submit")->label, "Unlock");
    EXPECT_NE(window.draw_log().find("~/.ssh/id_ed25519 for ssh://git.example.com"), nullptr);
    type(window, "pp");
    window.key(vesk_ui::Key::Enter);
    wait_done(window);
    EXPECT_EQ(window.state().notice, "git / pp") << "the known user name goes along";
}

// An unknown host: its key's type and fingerprint, no field; Escape
// declines, "Trust this host" (or Enter) answers. Nothing behind the dialog
// opens a context menu, not even a hunk's rows.
TEST(SignInDialog, AnUnknownHostKeyIsTrustedOnlyByItsButton) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    Window window(repo.path().string());
    ASSERT_NE(window.node("git.line:0:1"), nullptr);
    const vesk_ui::Point hunk_row = window.node("git.line:0:1")->rect.center();
    SignInRequest request{"ssh://git.example.com:2222", std::nullopt, false};
    request.host_key = SignInRequest::HostKey{"ssh-ed25519", "SHA256:abcdEFGH0123"};
    start_asking_job(window, request);
    window.right_click(hunk_row);
    EXPECT_FALSE(window.state().menu);
    EXPECT_EQ(window.node("git.sign-in")->label, "Unknown host key for ssh://git.example.com:2222");
    EXPECT_EQ(window.node("git.sign-in.host-key")->label, "ssh-ed25519 key SHA256:abcdEFGH0123");
    EXPECT_FALSE(window.node("git.sign-in.user"));
    EXPECT_FALSE(window.node("git.sign-in.password"));
    EXPECT_EQ(window.node("git.sign-in.submit")->label, "Trust this host");
    EXPECT_FALSE(window.node("git.sign-in.submit")->disabled) << "nothing to type first";
    window.key(vesk_ui::Key::Escape);
    wait_done(window);
    EXPECT_EQ(window.state().error, "sign-in cancelled");

    start_asking_job(window, request);
    window.click(window.node("git.sign-in.submit")->rect.center());
    wait_done(window);
    EXPECT_EQ(window.state().notice, " / ") << "answered, with nothing in it";
}

} // namespace
} // namespace git_client::test
