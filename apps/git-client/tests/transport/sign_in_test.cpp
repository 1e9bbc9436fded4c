// Signing in from the window: the real worker and HTTP transport against
// "git http-backend" that demands Basic authentication, the user's answers
// given the way the window gives them, and git's own credential store as the
// configured helper.

#include "transport/remote_worker.h"

#include "git_http_server.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace git_client {
namespace {

using namespace std::chrono_literals;
using test::GitRepo;
using test::TempDir;
using vesk_net::testing::Request;
using vesk_net::testing::response_text;

const std::string kStopped = "worker stopped";

class SignInRemote : public ::testing::Test {
protected:
    void SetUp() override {
        GitRepo source;
        source.commit_file("README", "hello\n");
        std::filesystem::create_directories(root_ / "srv");
        test::run({"git", "clone", "-q", "--bare", source.path().string(),
                   (root_ / "srv" / "repo.git").string()});
        head_ = source.head_id();
        const std::string expected = test::basic_authorization("alice", "s3cr:et");
        server_ = std::make_unique<test::GitHttpServer>(
            root_ / "srv",
            test::GitHttpOptions{
                .intercept = [expected](const Request& request, int) -> std::optional<std::string> {
                    if (request.header("Authorization") == expected)
                        return std::nullopt;
                    return response_text(401, "Unauthorized",
                                         {{"WWW-Authenticate", "Basic realm=\"git\""}}, "");
                }});
        local_.git({"remote", "add", "origin", server_->url("/repo.git")});
        host_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }

    void start_fetch() {
        ASSERT_TRUE(
            worker_.start(RemoteKind::Fetch, std::nullopt, local_.path().string(), std::nullopt));
    }

    // Waits, as the window polls, for the worker's next question or its
    // result (kept for result()).
    std::optional<PendingSignIn> next_question() {
        for (int i = 0; i < 2000; ++i) {
            if (auto asked = worker_.sign_in())
                return asked;
            if ((received_ = worker_.receive(kStopped)))
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "neither a question nor a result";
        return std::nullopt;
    }

    RemoteResult result() {
        for (int i = 0; i < 2000 && !received_; ++i) {
            received_ = worker_.receive(kStopped);
            if (!received_)
                std::this_thread::sleep_for(5ms);
        }
        if (!received_) {
            ADD_FAILURE() << "no result";
            return {};
        }
        return *std::exchange(received_, std::nullopt);
    }

    // The fetched branch, or "" when there is none.
    std::string origin_main() {
        std::string id =
            local_.git({"rev-parse", "-q", "--verify", "refs/remotes/origin/main"}, false);
        while (!id.empty() && id.back() == '\n')
            id.pop_back();
        return id;
    }

    TempDir root_;
    GitRepo local_;
    std::unique_ptr<test::GitHttpServer> server_;
    std::string head_;
    std::string host_;
    RemoteWorker worker_;
    std::optional<RemoteResult> received_;
};

TEST_F(SignInRemote, WithoutHelpersTheUserIsAskedAgainAfterARefusal) {
    start_fetch();
    auto first = next_question();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->request, (SignInRequest{host_, std::nullopt, false}));
    EXPECT_FALSE(worker_.answer_sign_in(first->number + 1, Credentials("alice", "x")))
        << "a stale question cannot be answered";
    ASSERT_TRUE(worker_.answer_sign_in(first->number, Credentials("alice", "wrong")));

    auto second = next_question();
    ASSERT_TRUE(second);
    EXPECT_NE(second->number, first->number);
    EXPECT_EQ(second->request, (SignInRequest{host_, "alice", true}));
    ASSERT_TRUE(worker_.answer_sign_in(second->number, Credentials("alice", "s3cr:et")));

    RemoteResult fetched = result();
    EXPECT_EQ(fetched.kind, RemoteResult::Kind::Success) << fetched.message;
    EXPECT_EQ(origin_main(), head_);
}

TEST_F(SignInRemote, WrongAnswersEndTheOperationAfterThreeTries) {
    start_fetch();
    int asked = 0;
    while (auto question = next_question()) {
        ++asked;
        ASSERT_TRUE(worker_.answer_sign_in(question->number, Credentials("alice", "wrong")));
    }
    EXPECT_EQ(asked, 3);
    RemoteResult failed = result();
    EXPECT_EQ(failed.kind, RemoteResult::Kind::Failure);
    EXPECT_EQ(failed.message, "git fetch origin: authentication failed: Git server rejected the "
                              "supplied credentials; class=Net (12)");
}

TEST_F(SignInRemote, DecliningOrCancellingEndsTheWait) {
    start_fetch();
    auto question = next_question();
    ASSERT_TRUE(question);
    ASSERT_TRUE(worker_.answer_sign_in(question->number, std::nullopt));
    RemoteResult declined = result();
    EXPECT_EQ(declined.kind, RemoteResult::Kind::Failure);
    EXPECT_EQ(declined.message, "git fetch origin: sign-in cancelled; class=Net (12)");

    // Cancelling the operation wakes the waiting worker at once.
    start_fetch();
    ASSERT_TRUE(next_question());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(worker_.cancel());
    EXPECT_EQ(result().kind, RemoteResult::Kind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(origin_main(), "");
}

// Where nobody can answer (an MCP tool call), nothing is asked.
TEST_F(SignInRemote, WithoutPromptsTheOperationFailsAsBefore) {
    worker_.set_user_prompts(UserPrompts::None);
    start_fetch();
    EXPECT_FALSE(next_question());
    RemoteResult failed = result();
    EXPECT_EQ(failed.kind, RemoteResult::Kind::Failure);
    EXPECT_EQ(failed.message, "git fetch origin: authentication failed: configure a Git "
                              "credential helper; class=Net (12)");
}

// With git's credential store as the helper: what the server accepts is
// stored as `git credential approve` stores it, what it refuses is erased.
TEST_F(SignInRemote, TheConfiguredHelperStoresAcceptedAndErasesRefusedCredentials) {
    const auto store = root_ / "store";
    local_.git({"config", "credential.helper", "store --file " + store.string()});

    // Nothing stored yet: the user is asked, and the answer is kept.
    start_fetch();
    auto question = next_question();
    ASSERT_TRUE(question);
    EXPECT_FALSE(question->request.refused);
    ASSERT_TRUE(worker_.answer_sign_in(question->number, Credentials("alice", "s3cr:et")));
    ASSERT_EQ(result().kind, RemoteResult::Kind::Success);
    const auto by_git = root_ / "by-git";
    test::run(
        {"git", "-c", "credential.helper=store --file " + by_git.string(), "credential", "approve"},
        {.input = "protocol=http\nhost=127.0.0.1:" + std::to_string(server_->port()) +
                  "\nusername=alice\npassword=s3cr:et\n"});
    EXPECT_EQ(test::read_file(store), test::read_file(by_git));

    // The stored credentials now serve without a question.
    local_.git({"update-ref", "-d", "refs/remotes/origin/main"});
    start_fetch();
    EXPECT_FALSE(next_question());
    ASSERT_EQ(result().kind, RemoteResult::Kind::Success);

    // A stale password in the store is erased once the server refuses it;
    // the user is asked with its user name, and the new answer is stored.
    test::write_file(store, host_.substr(0, 7) + "alice:old@" + host_.substr(7) + "\n");
    local_.git({"update-ref", "-d", "refs/remotes/origin/main"});
    start_fetch();
    question = next_question();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->request, (SignInRequest{host_, "alice", true}));
    EXPECT_EQ(test::read_file(store), "") << "the refused entry is erased";
    ASSERT_TRUE(worker_.answer_sign_in(question->number, Credentials("alice", "s3cr:et")));
    ASSERT_EQ(result().kind, RemoteResult::Kind::Success);
    EXPECT_EQ(test::read_file(store), test::read_file(by_git));
}

} // namespace
} // namespace git_client
