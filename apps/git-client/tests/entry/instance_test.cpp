// One window per repository: real git-client processes on the offscreen
// platform sharing a runtime directory.

#include "app/git_client_app.h"
#include "app/window/open_ops.h"
#include "automation_client.h"
#include "posix/child.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace git_client::test {
namespace {

// The listening sockets of the running instances.
std::size_t instances(const fs::path& runtime) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime / kApplicationId, ec))
        n += entry.path().extension() == ".sock";
    return n;
}

bool wait_for_instances(const fs::path& runtime, std::size_t count) {
    for (int i = 0; i < 600; ++i) {
        if (instances(runtime) == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class SingleInstance : public ::testing::Test {
protected:
    SingleInstance() {
        a.commit_file("sub/a.txt", "a\n");
        b.commit_file("b.txt", "b\n");
        env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", runtime.path().string()},
               {"XDG_CONFIG_HOME", (config.path()).string()}};
    }
    // A window on `path`; killed, if still running, when the test ends.
    vesk_posix::Child launch(const fs::path& path) {
        vesk_posix::Spawn spec{.program = git_client_binary().string(),
                               .arguments = {path.string()}};
        for (const auto& [name, value] : env)
            spec.environment[name] = value;
        auto child = vesk_posix::spawn(spec);
        if (!child)
            throw std::runtime_error("cannot start git-client: " + child.error().message());
        return std::move(*child);
    }
    ProcessResult launch_and_wait(const fs::path& path) {
        RunOptions options;
        options.env = env;
        options.timeout_seconds = 60;
        return run({git_client_binary().string(), path.string()}, options);
    }

    GitRepo a, b;
    TempDir runtime, config;
    std::map<std::string, std::string> env;
};

TEST_F(SingleInstance, ASecondLaunchShowsTheFirstWindowAndOtherRepositoriesOpenBesideIt) {
    vesk_posix::Child first = launch(a.path());
    ASSERT_TRUE(wait_for_instances(runtime.path(), 1));

    // The same repository, named by a folder inside it: the running window
    // answers and the launch ends without a window of its own.
    ProcessResult second = launch_and_wait(a / "sub");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "git-client: " + a.path().string() +
                              " is already open in another window, which was brought to the "
                              "front\n");
    EXPECT_FALSE(first.try_wait());

    vesk_posix::Child beside = launch(b.path());
    ASSERT_TRUE(wait_for_instances(runtime.path(), 2));
    EXPECT_FALSE(beside.try_wait());

    // A window that ends, even by a crash, leaves the repository free.
    first.kill();
    first.wait();
    vesk_posix::Child again = launch(a.path());
    EXPECT_TRUE(wait_for_instances(runtime.path(), 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(again.try_wait());
}

TEST_F(SingleInstance, OpeningARepositoryAnotherWindowShowsIsRefused) {
    vesk_posix::Child other = launch(b.path());
    ASSERT_TRUE(wait_for_instances(runtime.path(), 1));
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

    auto loaded = load_snapshot(a.path().string());
    ASSERT_TRUE(loaded);
    GitClientApp app(std::move(*loaded), a.path().string(), false, "");
    WindowState& state = app.state();
    state.single_instance = true;
    open_repository_at(state, a.path().string());
    EXPECT_TRUE(state.instance.held());
    // Opening the one this window has again is no conflict with itself.
    open_repository_at(state, (a / "sub").string());
    EXPECT_FALSE(state.no_repository);
    EXPECT_EQ(state.repository_path, a.path().string());

    open_repository_at(state, b.path().string());
    EXPECT_TRUE(state.no_repository);
    EXPECT_EQ(state.error, b.path().string() +
                               " is already open in another window, which was brought to the "
                               "front");
    EXPECT_EQ(state.repository_path, a.path().string()) << "the window keeps what it had";

    // Once that window is gone, the repository opens here, and the one this
    // window showed before is free for others.
    other.stop(std::chrono::seconds(5));
    open_repository_at(state, b.path().string());
    EXPECT_FALSE(state.no_repository);
    EXPECT_EQ(state.repository_path, b.path().string());
    vesk_posix::Child for_a = launch(a.path());
    EXPECT_TRUE(wait_for_instances(runtime.path(), 2));
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace git_client::test
