// Host-key trust. Where `ssh-keygen -F` defines the answer (which lines vouch
// for a host), our accept/refuse decision is compared with it on the same file.

#include "ssh_transport/account.h"
#include "ssh_transport/known_hosts.h"

#include "ssh_transport/address.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <vector>

namespace git_client {
namespace {

using test::ProcessResult;
using test::TempDir;

struct PublicKey {
    std::string type;
    std::string base64;
    std::string blob;
    std::string line() const { return type + " " + base64; }
};

// `bits` picks the curve of an ECDSA key and the size of an RSA key.
PublicKey make_key(const TempDir& dir, const std::string& name, const std::string& type,
                   const std::string& bits = "") {
    auto path = dir / name;
    std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N",
                                  "",           "-C", "",   "-f", path.string()};
    if (!bits.empty())
        argv.insert(argv.end(), {"-b", bits});
    auto r = test::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream pub(test::read_file(path.string() + ".pub"));
    PublicKey key;
    pub >> key.type >> key.base64;
    key.blob = decode_public_key(key.base64).value();
    return key;
}

class KnownHosts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        server_ = new PublicKey(make_key(*dir_, "server", "ed25519"));
        other_ = new PublicKey(make_key(*dir_, "other", "ed25519"));
        ecdsa_ = new PublicKey(make_key(*dir_, "ecdsa", "ecdsa", "256"));
        ecdsa_other_ = new PublicKey(make_key(*dir_, "ecdsa-other", "ecdsa", "256"));
        ecdsa384_ = new PublicKey(make_key(*dir_, "ecdsa384", "ecdsa", "384"));
        rsa_ = new PublicKey(make_key(*dir_, "rsa", "rsa", "2048"));
        rsa_other_ = new PublicKey(make_key(*dir_, "rsa-other", "rsa", "2048"));
    }
    static void TearDownTestSuite() {
        for (PublicKey* key : {server_, other_, ecdsa_, ecdsa_other_, ecdsa384_, rsa_, rsa_other_})
            delete key;
        delete dir_;
    }

    // Our decision for `key` (the server's by default) at host:port against
    // `content`.
    static Status check(const std::string& content, const std::string& host, int port,
                        const PublicKey* key = nullptr) {
        auto file = *dir_ / "known_hosts";
        test::write_file(file, content);
        return check_server_key(host, std::uint16_t(port), (key ? key : server_)->blob, file);
    }

    // ssh-keygen's answer: does a line it finds for the name hold the key?
    // It also lists marker lines, which never vouch for a plain key.
    static bool keygen_accepts(const std::string& content, const std::string& host, int port,
                               const PublicKey* key = nullptr) {
        auto file = *dir_ / "known_hosts";
        test::write_file(file, content);
        std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
        auto r = test::run({"ssh-keygen", "-F", name, "-f", file.string()});
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);)
            if (!line.starts_with("#") && !line.starts_with("@") &&
                line.find((key ? key : server_)->line()) != std::string::npos)
                return true;
        return false;
    }

    static TempDir* dir_;
    static PublicKey* server_;
    static PublicKey* other_;
    static PublicKey* ecdsa_; // nistp256, as are the other ECDSA keys unless named
    static PublicKey* ecdsa_other_;
    static PublicKey* ecdsa384_;
    static PublicKey* rsa_;
    static PublicKey* rsa_other_;
};

TempDir* KnownHosts::dir_;
PublicKey* KnownHosts::server_;
PublicKey* KnownHosts::other_;
PublicKey* KnownHosts::ecdsa_;
PublicKey* KnownHosts::ecdsa_other_;
PublicKey* KnownHosts::ecdsa384_;
PublicKey* KnownHosts::rsa_;
PublicKey* KnownHosts::rsa_other_;

constexpr const char* kUnknown =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

TEST_F(KnownHosts, LookupAgreesWithSshKeygen) {
    const std::string a = server_->line(), b = other_->line(), c = ecdsa_->line();
    struct Case {
        std::string content;
        std::string host;
        int port;
        std::string expect; // "" = accepted, else the failure text
    };
    const Case cases[] = {
        {"", "server.example", 22, kUnknown},
        {"server.example " + a + "\n", "server.example", 22, ""},
        {"other.example " + a + "\n", "server.example", 22, kUnknown},
        {"# comment\nserver.example " + b + "\n", "server.example", 22, "Key changed, line 2"},
        {"server.example " + c + "\n", "server.example", 22, kUnknown},
        {"server.example " + b + "\nserver.example " + a + "\n", "server.example", 22, ""},
        {"other.example,server.example " + a + " comment here\n", "server.example", 22, ""},
        {"SERVER.Example " + a + "\n", "server.example", 22, ""},
        {"*.example " + a + "\n", "server.example", 22, ""},
        {"serv?r.example " + a + "\n", "server.example", 22, ""},
        {"*.example,!server.example " + a + "\n", "server.example", 22, kUnknown},
        {"!server.example,*.example " + a + "\n", "server.example", 22, kUnknown},
        {"!other.example,*.example " + a + "\n", "server.example", 22, ""},
        {"server.example " + a + "\n", "server.example", 2222, kUnknown},
        {"[server.example]:2222 " + a + "\n", "server.example", 2222, ""},
        {"[server.example]:2222 " + a + "\n", "server.example", 22, kUnknown},
        {"[server.example]:2222 " + b + "\n", "server.example", 2222, "Key changed, line 1"},
        {"   server.example " + a + "\r\n", "server.example", 22, ""},
        {"#server.example " + a + "\n", "server.example", 22, kUnknown},
        {"@cert-authority server.example " + a + "\n", "server.example", 22, kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " @ " + c.host + ":" + std::to_string(c.port));
        auto ours = check(c.content, c.host, c.port);
        if (c.expect.empty())
            EXPECT_TRUE(ours) << ours.error().display();
        else
            EXPECT_EQ(ours ? "" : ours.error().display(), c.expect);
        EXPECT_EQ(bool(ours), keygen_accepts(c.content, c.host, c.port));
    }
}

// Another key of the same family recorded for the host is a changed key,
// whatever its size: reading it as unknown would invite the user to trust
// the new key. All ECDSA curves are one family, as in OpenSSH.
TEST_F(KnownHosts, KeyOfTheSameFamilyIsAChangedKey) {
    const std::string p256 = ecdsa_->line(), p256b = ecdsa_other_->line(), p384 = ecdsa384_->line(),
                      rsa = rsa_->line(), rsa_b = rsa_other_->line(), ed = other_->line();
    struct Case {
        const PublicKey* server;
        std::string content;
        std::string expect; // "" = accepted, else the failure text
    };
    const Case cases[] = {
        {ecdsa384_, "server.example " + p256 + "\n", "Key changed, line 1"},
        {ecdsa_, "# moved\nserver.example " + p384 + "\n", "Key changed, line 2"},
        {ecdsa_, "server.example " + p256b + "\n", "Key changed, line 1"},
        {ecdsa_, "server.example " + p384 + "\nserver.example " + p256 + "\n", ""},
        {ecdsa384_, "server.example " + p384 + "\n", ""},
        {ecdsa384_, "server.example " + ed + "\nserver.example " + rsa + "\n", kUnknown},
        {rsa_, "server.example " + rsa + "\n", ""},
        {rsa_, "server.example " + p256 + "\nserver.example " + rsa_b + "\n",
         "Key changed, line 2"},
        {rsa_, "server.example " + ed + "\n", kUnknown},
        {ecdsa_, "other.example " + p384 + "\n", kUnknown},
        {ecdsa_, "[server.example]:2222 " + p384 + "\n", kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server->type + " against " + c.content);
        auto ours = check(c.content, "server.example", 22, c.server);
        EXPECT_EQ(ours ? "" : ours.error().display(), c.expect);
        EXPECT_EQ(bool(ours), keygen_accepts(c.content, "server.example", 22, c.server));
    }
}

// Host names match without regard to case, in plain, negated and hashed
// patterns. ssh looks a host up in lower case, so ssh-keygen is asked for the
// lower-case name.
TEST_F(KnownHosts, HostNamesMatchWithoutRegardToCase) {
    const std::string a = server_->line(), b = other_->line();
    auto hash = [](const std::string& content) {
        auto file = *dir_ / "to-hash";
        test::write_file(file, content);
        auto r = test::run({"ssh-keygen", "-H", "-f", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return test::read_file(file);
    };
    struct Case {
        std::string content;
        std::string address;
        std::string expect;
    };
    const Case cases[] = {
        {"github.example " + a + "\n", "git@GitHub.Example:x", ""},
        {"other.example,github.example " + a + "\n", "ssh://git@GITHUB.EXAMPLE/x", ""},
        {"GitHub.Example " + a + "\n", "git@github.EXAMPLE:x", ""},
        {"*.example " + a + "\n", "git@Server.Example:x", ""},
        {"[github.example]:2222 " + a + "\n", "ssh://git@GitHub.Example:2222/x", ""},
        {"github.example " + b + "\n", "git@GitHub.Example:x", "Key changed, line 1"},
        {"*.example,!server.example " + a + "\n", "git@SERVER.example:x", kUnknown},
        {"!Server.Example,*.example " + a + "\n", "git@server.EXAMPLE:x", kUnknown},
        {hash("github.example " + a + "\n"), "git@GitHub.Example:x", ""},
        {hash("[github.example]:2222 " + a + "\n"), "ssh://git@GitHub.EXAMPLE:2222/x", ""},
        {hash("github.example " + b + "\n"), "git@GITHUB.example:x", "Key changed, line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " @ " + c.address);
        auto target = parse_ssh_target(c.address, "git");
        ASSERT_TRUE(target) << target.error().display();
        std::string lower = target->host;
        for (char& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_NE(target->host, lower) << "the address keeps its upper-case letters";
        auto ours = check(c.content, target->host, target->port);
        EXPECT_EQ(ours ? "" : ours.error().display(), c.expect);
        EXPECT_EQ(bool(ours), keygen_accepts(c.content, lower, target->port));
    }
}

TEST_F(KnownHosts, HashedEntries) {
    // ssh-keygen -H writes the salted HMAC-SHA1 form.
    auto file = *dir_ / "hashed";
    test::write_file(file, "server.example " + server_->line() + "\n[server.example]:2222 " +
                               other_->line() + "\n");
    auto r = test::run({"ssh-keygen", "-H", "-f", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string hashed = test::read_file(file);
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    ASSERT_EQ(hashed.find("server.example"), std::string::npos);

    EXPECT_TRUE(check(hashed, "server.example", 22));
    EXPECT_TRUE(keygen_accepts(hashed, "server.example", 22));
    auto port = check(hashed, "server.example", 2222);
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().display(), "Key changed, line 2");
    EXPECT_FALSE(keygen_accepts(hashed, "server.example", 2222));
    auto other = check(hashed, "other.example", 22);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().display(), kUnknown);
}

TEST_F(KnownHosts, RevocationIsCheckedFirstForEveryHost) {
    const std::string a = server_->line();
    struct Case {
        std::string content;
        std::string expect;
    };
    const Case cases[] = {
        {"server.example " + a + "\n@revoked other.example " + a + "\n",
         "SSH host key is explicitly revoked"},
        {"  @revoked * " + a + "\n", "SSH host key is explicitly revoked"},
        {"server.example " + a + "\n@revoked other.example ssh-ed25519\n",
         "malformed revoked SSH host key"},
        {"server.example " + a + "\n@revoked other.example ssh-ed25519 !!!!\n",
         "invalid base64 in SSH public key"},
        {"server.example " + a + "\n@revoked other.example ssh-ed25519 AAAAB3Jvb3Q=\n",
         "malformed SSH public key"},
        {"# @revoked server.example " + a + "\nserver.example " + a + "\n", ""},
        {"@revoked server.example " + other_->line() + "\nserver.example " + a + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto ours = check(c.content, "server.example", 22);
        EXPECT_EQ(ours ? "" : ours.error().display(), c.expect);
    }
}

TEST_F(KnownHosts, UnreadableFile) {
    constexpr const char* kCannotRead =
        "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
    auto missing = check_server_key("server.example", 22, server_->blob,
                                    *dir_ / "no-such-dir" / "known_hosts");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), kCannotRead);
    auto not_text =
        check("server.example " + server_->line() + " \xff\xfe\n", "server.example", 22);
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().display(), kCannotRead);
    auto directory = check_server_key("server.example", 22, server_->blob, dir_->path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().display(), kCannotRead);
}

TEST(KnownHostsHome, HomeComesFromHomeElseTheAccountDatabase) {
    const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/some/home", 1);
    EXPECT_EQ(home_directory(), std::filesystem::path("/some/home"));
    unsetenv("HOME");
    auto fallback = home_directory();
    EXPECT_TRUE(fallback && !fallback->empty());
    setenv("HOME", saved.c_str(), 1);
}

} // namespace
} // namespace git_client
