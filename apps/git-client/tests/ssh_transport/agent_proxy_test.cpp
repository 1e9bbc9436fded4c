// The agent relay: the identities filter on hand-made messages, and the relay
// itself between two socket pairs standing in for the SSH library and the agent.

#include "ssh_transport/agent_proxy.h"
#include "ssh_transport/wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace git_client {
namespace {

using namespace std::chrono_literals;
using Clock = AgentProxy::Clock;

std::string ssh_string(std::string_view s) {
    std::string out;
    append_ssh_string(out, s);
    return out;
}

std::string u32(std::uint32_t value) {
    std::string out;
    append_ssh_u32(out, value);
    return out;
}

// A key blob: its type name, then some key material.
std::string blob(std::string_view type) {
    return ssh_string(type) + ssh_string("key material of " + std::string(type));
}

struct Identity {
    std::string type, comment;
};

std::string identities_answer(std::initializer_list<Identity> identities) {
    std::string out = "\x0c" + u32(std::uint32_t(identities.size()));
    for (const auto& identity : identities)
        out += ssh_string(blob(identity.type)) + ssh_string(identity.comment);
    return out;
}

TEST(AgentIdentities, CertificatesAreLeftOutInOrder) {
    const std::string plain_only = identities_answer({
        {"ssh-ed25519", "first"},
        {"ssh-rsa", "second"},
        {"ecdsa-sha2-nistp256", "third"},
    });
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {identities_answer({
             {"ssh-ed25519-cert-v01@openssh.com", "certificate"},
             {"ssh-ed25519", "first"},
             {"ssh-rsa", "second"},
             {"ssh-rsa-cert-v01@openssh.com", "rsa certificate"},
             {"ecdsa-sha2-nistp256", "third"},
         }),
         plain_only},
        {plain_only, plain_only},
        {identities_answer({{"ssh-ed25519-cert-v01@openssh.com", "only"}}), "\x0c" + u32(0)},
        {identities_answer({}), "\x0c" + u32(0)},
        // Not an identities answer: a failure, a signature, an empty message.
        {"\x05", "\x05"},
        {"\x0e" + ssh_string("signature"), "\x0e" + ssh_string("signature")},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto filtered = without_certificate_identities(c.in);
        ASSERT_TRUE(filtered) << filtered.error().display();
        EXPECT_EQ(*filtered, c.out);
    }
}

TEST(AgentIdentities, OnlyTheListedPlainKeysStay) {
    const std::string answer = identities_answer({
        {"ssh-ed25519", "first"},
        {"ssh-ed25519-cert-v01@openssh.com", "certificate"},
        {"ssh-rsa", "second"},
    });
    // A listed certificate is still left out.
    const std::vector<std::string> listed{blob("ssh-rsa"),
                                          blob("ssh-ed25519-cert-v01@openssh.com")};
    auto filtered = without_certificate_identities(answer, &listed);
    ASSERT_TRUE(filtered) << filtered.error().display();
    EXPECT_EQ(*filtered, identities_answer({{"ssh-rsa", "second"}}));
    const std::vector<std::string> none;
    filtered = without_certificate_identities(answer, &none);
    ASSERT_TRUE(filtered) << filtered.error().display();
    EXPECT_EQ(*filtered, "\x0c" + u32(0));
}

TEST(AgentIdentities, MalformedAnswersFail) {
    const std::string one = ssh_string(blob("ssh-ed25519")) + ssh_string("comment");
    const std::string cases[] = {
        "\x0c",                                             // no count
        std::string("\x0c\x00\x00", 3),                     // short count
        "\x0c" + u32(0xFFFFFFFF) + one,                     // absurd count
        "\x0c" + u32(2) + one,                              // fewer identities than counted
        "\x0c" + u32(1) + u32(1000) + "short",              // blob runs past the end
        "\x0c" + u32(1) + ssh_string(blob("ssh-ed25519")),  // no comment
        "\x0c" + u32(1) + ssh_string("") + ssh_string("c"), // blob without a type
        "\x0c" + u32(1) + ssh_string(u32(99) + "x") + ssh_string("c"), // type runs past the blob
        "\x0c" + u32(1) + one + "extra",                               // trailing bytes
    };
    for (const auto& c : cases) {
        auto filtered = without_certificate_identities(c);
        ASSERT_FALSE(filtered) << ::testing::PrintToString(c);
        EXPECT_EQ(filtered.error().display(), "malformed answer from SSH agent");
    }
}

// The relay between a fake SSH library (`library`) and a fake agent (`agent`),
// both driven from the test thread; every read gives up after a few seconds.
class AgentRelay : public ::testing::Test {
protected:
    void start(Clock::duration limit = 10s) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        agent_end_.reset(pair[0]);
        agent_ = pair[0];
        auto proxy = AgentProxy::start(vesk_posix::Fd(pair[1]), Clock::now() + limit);
        ASSERT_TRUE(proxy) << proxy.error().display();
        proxy_ = std::move(*proxy);
        library_ = proxy_->library_fd();
        for (int fd : {agent_, library_}) {
            timeval timeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    void TearDown() override {
        proxy_.reset(); // also closes the library's end
        agent_end_.reset();
    }

    static void send_raw(int fd, std::string_view bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    static void send_message(int fd, std::string_view message) {
        send_raw(fd, ssh_string(message));
    }
    // One message, or nullopt at the end of the stream.
    static std::optional<std::string> receive_message(int fd) {
        std::string header = receive(fd, 4);
        if (header.size() < 4)
            return std::nullopt;
        std::size_t pos = 0;
        std::string body = receive(fd, *read_ssh_u32(header, pos));
        return body;
    }
    static std::string receive(int fd, std::size_t size) {
        std::string out;
        char buffer[4096];
        while (out.size() < size) {
            ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
            if (n <= 0)
                break;
            out.append(buffer, std::size_t(n));
        }
        return out;
    }

    vesk_posix::Fd agent_end_;
    int agent_ = -1, library_ = -1; // borrowed from agent_end_ and the proxy
    std::unique_ptr<AgentProxy> proxy_;
};

TEST_F(AgentRelay, FiltersIdentitiesAndPassesEverythingElse) {
    start();
    send_message(library_, "\x0b");
    EXPECT_EQ(receive_message(agent_), "\x0b");
    send_message(agent_, identities_answer({{"ssh-ed25519-cert-v01@openssh.com", "certificate"},
                                            {"ssh-ed25519", "plain"}}));
    EXPECT_EQ(receive_message(library_), identities_answer({{"ssh-ed25519", "plain"}}));

    // A signature request and its answer, and a failure, pass unchanged.
    const std::string sign = "\x0d" + ssh_string(blob("ssh-ed25519")) + ssh_string("data") + u32(0);
    send_message(library_, sign);
    EXPECT_EQ(receive_message(agent_), sign);
    send_message(agent_, "\x0e" + ssh_string("signature"));
    EXPECT_EQ(receive_message(library_), "\x0e" + ssh_string("signature"));
    send_message(library_, sign);
    EXPECT_EQ(receive_message(agent_), sign);
    send_message(agent_, "\x05");
    EXPECT_EQ(receive_message(library_), "\x05");

    // A message that arrives in pieces is relayed whole.
    const std::string framed = ssh_string("\x0b");
    send_raw(library_, framed.substr(0, 2));
    send_raw(library_, framed.substr(2));
    EXPECT_EQ(receive_message(agent_), "\x0b");
    send_message(agent_, identities_answer({}));
    EXPECT_EQ(receive_message(library_), identities_answer({}));

    const auto before = Clock::now();
    EXPECT_TRUE(proxy_->finish());
    EXPECT_LT(Clock::now() - before, 1s) << "an idle relay ends at once";
    EXPECT_EQ(receive_message(library_), std::nullopt);
}

TEST_F(AgentRelay, BadAgentAnswersEndTheRelayWithTheirReason) {
    struct Case {
        std::string answer; // raw bytes from the agent, then it closes
        std::string failure;
    };
    const Case cases[] = {
        {ssh_string("\x0c" + u32(5)), "malformed answer from SSH agent"},
        {u32(256 * 1024 + 1) + std::string(64, 'x'), "SSH agent message too long"},
        {u32(20) + "short", "lost connection to SSH agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        start();
        send_message(library_, "\x0b");
        EXPECT_EQ(receive_message(agent_), "\x0b");
        send_raw(agent_, c.answer);
        ::shutdown(agent_, SHUT_WR);
        // The library's pending read ends instead of waiting for an answer.
        EXPECT_EQ(receive_message(library_), std::nullopt);
        auto finished = proxy_->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().display(), c.failure);
        TearDown();
    }
}

TEST_F(AgentRelay, AnAgentThatNeverAnswersTimesOutAtTheDeadline) {
    start(300ms);
    const auto before = Clock::now();
    send_message(library_, "\x0b");
    EXPECT_EQ(receive_message(agent_), "\x0b");
    EXPECT_EQ(receive_message(library_), std::nullopt);
    EXPECT_LT(Clock::now() - before, 3s);
    auto finished = proxy_->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().display(), "SSH connection or authentication timed out");
}

} // namespace
} // namespace git_client
