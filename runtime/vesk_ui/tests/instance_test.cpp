// Claims among the instances of one user: the lock, and a later launch
// asking the holder to show its window.

#include "test_env.h"

#include "vesk_ui/instance.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vesk_ui::instance::Claim;
using vesk_ui::instance::Refusal;

constexpr char kApp[] = "test.vesk.instance";

// XDG_RUNTIME_DIR pointed at a private folder for the test's lifetime.
struct RuntimeDir {
    vesk_ui_test::TempDir dir;
    RuntimeDir() { setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1); }
    ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};

TEST(Instance, OneHolderPerKeyUntilItLetsGo) {
    RuntimeDir runtime;
    auto first = Claim::take(kApp, "/src/a");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held());
    auto again = Claim::take(kApp, "/src/a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), Refusal::HeldElsewhere);
    EXPECT_TRUE(Claim::take(kApp, "/src/b")) << "another key is free";

    *first = Claim();
    EXPECT_TRUE(Claim::take(kApp, "/src/a")) << "let go of";

    unsetenv("XDG_RUNTIME_DIR");
    auto nowhere = Claim::take(kApp, "/src/a");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), Refusal::Unavailable);
}

// A holder that answers at once, as a window's event loop does: every ask
// is told it was shown, however the asker's sending and the holder's
// closing interleave.
TEST(Instance, EveryAskIsAnsweredShown) {
    RuntimeDir runtime;
    auto claim = Claim::take(kApp, "/src/a");
    ASSERT_TRUE(claim);
    ASSERT_GE(claim->listen_fd(), 0);

    std::atomic<bool> done = false;
    std::atomic<int> shows = 0;
    std::thread holder([&] {
        while (!done) {
            pollfd p{claim->listen_fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                vesk_ui::instance::answer_show_requests(claim->listen_fd(), [&] { ++shows; });
        }
    });
    int shown = 0;
    for (int i = 0; i < 200; ++i)
        shown += vesk_ui::instance::ask_holder_to_show(kApp, "/src/a", 3s);
    done = true;
    holder.join();
    EXPECT_EQ(shown, 200);
    EXPECT_GE(shows.load(), 1);

    EXPECT_FALSE(vesk_ui::instance::ask_holder_to_show(kApp, "/src/none", 100ms))
        << "nobody holds it";
}

} // namespace
