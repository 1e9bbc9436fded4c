#include "posix/child.h"
#include "posix/fd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_all(const vesk_posix::Fd& fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(Posix, PipesStayClearOfTheStandardDescriptors) {
    // With standard input closed, a plain pipe would take descriptor 0 and a
    // child's copy onto 0 would be no copy at all.
    const int saved = ::dup(0);
    ::close(0);
    auto pipe = vesk_posix::make_pipe();
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_TRUE(pipe.has_value());
    EXPECT_GT(pipe->read.get(), 2);
    EXPECT_GT(pipe->write.get(), 2);
}

TEST(Posix, ChildOutputMayGoToTheCallersStandardDescriptors) {
    // The source of a stream may itself be 0, 1 or 2: here the child's output
    // goes where the caller's standard input is, after its input was taken
    // from a pipe.
    auto pipe = vesk_posix::make_pipe();
    ASSERT_TRUE(pipe.has_value());
    const int saved = ::dup(0);
    ::dup2(pipe->write.get(), 0);
    {
        auto child = vesk_posix::spawn({.program = "sh",
                                        .arguments = {"-c", "echo swapped"},
                                        .input = vesk_posix::Stream::null(),
                                        .output = {vesk_posix::Stream::Kind::Descriptor, 0}});
        ::dup2(saved, 0);
        ::close(saved);
        ASSERT_TRUE(child.has_value());
        EXPECT_EQ(child->wait(), 0);
    }
    pipe->write.reset();
    EXPECT_EQ(read_all(pipe->read), "swapped\n");
}

TEST(Posix, StopEndsAChildThatIgnoresTerm) {
    auto child = vesk_posix::spawn({.program = "sh",
                                    .arguments = {"-c", "trap '' TERM; echo ready; sleep 30"},
                                    .output = vesk_posix::Stream::null(),
                                    .group = vesk_posix::ProcessGroup::Own});
    ASSERT_TRUE(child.has_value());
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    EXPECT_EQ(child->stop(200ms), 128 + SIGKILL);
    EXPECT_LT(Clock::now() - start, 3s);
}

} // namespace
