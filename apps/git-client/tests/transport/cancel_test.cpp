// Cancelling a remote operation, and leaving the program while one runs:
// through the real worker and the HTTP transport against a slow server.

#include "transport/remote_worker.h"

#include "git_http_server.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace git_client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::GitRepo;
using test::TempDir;
namespace fs = std::filesystem;

// Files an interrupted transfer could leave behind: libgit2's temporary pack
// and index files, and lock files.
std::vector<std::string> leftovers(const fs::path& git_dir) {
    // The iterator is built without an error_code, so an unreadable directory throws and fails the
    // test.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(git_dir)) {
        const std::string name = entry.path().filename().string();
        // Matched on the file name alone, wherever it sits below git_dir.
        if (name.find("_git2_") != std::string::npos || name.ends_with(".lock"))
            found.push_back(name);
    }
    return found;
}

// A server with one commit of 2 MiB of noise, which it sends slowly.
class SlowRemote : public ::testing::Test {
protected:
    // Seed 11 makes the noise the same on every run; 2 << 20 is 2097152 bytes, and random bytes do
    // not compress, so the pack stays near that size and takes long enough to arrive that the
    // cancel lands during the transfer.
    void SetUp() override {
        GitRepo source;
        std::mt19937 random(11);
        std::string noise(2 << 20, '\0');
        for (auto& c : noise)
            c = static_cast<char>(random());
        source.commit_file("noise.bin", noise, "noise");
        fs::create_directories(root_ / "srv");
        // The server root is srv, so the bare clone is reached as "/big.git" in the URL below.
        test::run({"git", "clone", "-q", "--bare", source.path().string(),
                   (root_ / "srv" / "big.git").string()});
        test::GitHttpOptions options;
        options.pace_bytes = 16 * 1024;
        options.pace_delay = 100ms;
        server_ = std::make_unique<test::GitHttpServer>(root_ / "srv", std::move(options));
        local_.git({"remote", "add", "origin", server_->url("/big.git")});
    }

    // Starts a fetch and waits until pack data arrives.
    void start_fetch(RemoteWorker& worker) {
        ASSERT_TRUE(
            worker.start(RemoteKind::Fetch, std::nullopt, local_.path().string(), std::nullopt));
        // Polls at most 1000 times with 10 ms sleeps, about 10 s in total, before giving up.
        for (int i = 0; i < 1000; ++i) {
            if (auto progress = worker.progress(); progress && progress->received_bytes > 0)
                return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "no pack data arrived";
    }

    TempDir root_;
    GitRepo local_;
    std::unique_ptr<test::GitHttpServer> server_;
};

TEST_F(SlowRemote, CancelStopsTheTransferAndLeavesNothingBehind) {
    RemoteWorker worker;
    start_fetch(worker);
    EXPECT_FALSE(worker.cancelling());
    const auto asked = Clock::now();
    ASSERT_TRUE(worker.cancel());
    EXPECT_TRUE(worker.cancelling());
    std::optional<RemoteResult> result;
    // The 10 s cap only keeps a broken worker from hanging the test; the check below requires the
    // result within 1 s.
    while (!(result = worker.receive("stopped")) && Clock::now() - asked < 10s)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(result);
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(result->kind, RemoteResult::Kind::Cancelled);
    EXPECT_EQ(result->message, "git fetch origin: remote operation cancelled; class=Net (12)");
    EXPECT_FALSE(worker.busy());
    // Once the cancelled operation has ended, cancel has nothing to act on and returns false.
    EXPECT_FALSE(worker.cancel()) << "nothing left to cancel";
    EXPECT_EQ(local_.git({"for-each-ref"}), "") << "no reference was written";
    EXPECT_EQ(leftovers(local_.path() / ".git"), std::vector<std::string>{});
}

TEST_F(SlowRemote, LeavingDuringATransferCancelsItAndCleansUp) {
    auto worker = std::make_unique<RemoteWorker>();
    start_fetch(*worker);
    const auto asked = Clock::now();
    // Destroying the worker during the fetch must stop the transfer and return within 2 s, leaving
    // no references, temporary packs or lock files.
    worker.reset();
    EXPECT_LT(Clock::now() - asked, 2s);
    EXPECT_EQ(local_.git({"for-each-ref"}), "");
    EXPECT_EQ(leftovers(local_.path() / ".git"), std::vector<std::string>{});
}

} // namespace
} // namespace git_client
