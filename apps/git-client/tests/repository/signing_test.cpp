// Signed commits: with commit.gpgSign set, commits and amends carry a
// signature git accepts (OpenPGP through gpg, SSH through ssh-keygen), a
// signing failure leaves no commit, and HEAD's reflog reads as git's.

#include "repository/commit.h"
#include "repository/snapshot.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

// Records a failure with stderr when the exit status is nonzero, and returns stdout either way.
std::string run_ok(const std::vector<std::string>& argv) {
    test::ProcessResult r = test::run(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

// A GnuPG home of its own with one key for the test identity, no
// passphrase; the agent it starts is stopped at the end.
class GpgHome {
public:
    // GNUPGHOME is set before the key is made so it lands here; gpg warns when its home is
    // readable by others, hence owner-only permissions.
    GpgHome() {
        ::setenv("GNUPGHOME", dir_.path().c_str(), 1);
        fs::permissions(dir_.path(), fs::perms::owner_all);
        // An empty passphrase with --batch lets later signing run without a prompt.
        run_ok({"gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                "Test User <test@example.com>", "ed25519", "sign", "never"});
    }
    // The agent is stopped while GNUPGHOME still names this home, so gpgconf reaches this agent;
    // dir_ is removed only afterwards.
    ~GpgHome() {
        (void)test::run({"gpgconf", "--kill", "gpg-agent"});
        ::unsetenv("GNUPGHOME");
    }

private:
    test::TempDir dir_;
};

// An Ed25519 key file without passphrase, and the allowed-signers file git
// verifies its signatures with.
struct SshKey {
    // Declared before key and allowed, which are built from it, so it is initialised first.
    test::TempDir dir;
    fs::path key = dir / "id_ed25519";
    fs::path allowed = dir / "allowed_signers";
    SshKey() {
        run_ok({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key.string()});
        // Each allowed-signers line is a principal followed by the public key.
        test::write_file(allowed,
                         "test@example.com " + test::read_file(key.string() + ".pub"));
    }
};

TEST(SignedCommits, OpenPgpAndSshSignaturesVerifyWithGit) {
    {
        GpgHome gpg;
        GitRepo repo;
        repo.git({"config", "commit.gpgSign", "true"});
        repo.write("a.txt", "a\n");
        repo.git({"add", "a.txt"});
        auto made = create_commit(repo.path().string(), "Signed\n");
        ASSERT_TRUE(made) << made.error().chain();
        // %G? prints G for a good signature; %GS prints the signer.
        EXPECT_EQ(repo.git({"log", "-1", "--format=%G? %GS"}), "G Test User <test@example.com>\n");
        auto amended = amend_commit(repo.path().string(), "Signed again\n");
        ASSERT_TRUE(amended) << amended.error().chain();
        // The log shows one commit, so the amend replaced the signed commit rather than adding
        // one.
        EXPECT_EQ(repo.git({"log", "--format=%G? %s"}), "G Signed again\n");
    }
    for (bool literal : {false, true}) {
        SshKey key;
        GitRepo repo;
        repo.commit_file("a.txt", "a\n");
        repo.git({"config", "commit.gpgSign", "true"});
        repo.git({"config", "gpg.format", "ssh"});
        repo.git({"config", "gpg.ssh.allowedSignersFile", key.allowed.string()});
        pid_t agent = 0;
        if (literal) {
            // A public key given literally signs through the agent.
            const fs::path socket = key.dir / "agent.sock";
            const std::string started = run_ok({"ssh-agent", "-s", "-a", socket.string()});
            const std::size_t at = started.find("SSH_AGENT_PID=");
            ASSERT_NE(at, std::string::npos) << started;
            // 14 is the length of "SSH_AGENT_PID=", so atoi reads the number right after it.
            agent = std::atoi(started.c_str() + at + 14);
            ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
            run_ok({"ssh-add", "-q", key.key.string()});
            repo.git({"config", "user.signingKey",
                      "key::" + test::read_file(key.key.string() + ".pub")});
        } else {
            repo.git({"config", "user.signingKey", key.key.string()});
        }
        repo.write("a.txt", "b\n");
        repo.git({"add", "a.txt"});
        auto made = create_commit(repo.path().string(), "Signed with SSH\n");
        // Cleanup comes before the assertion, so an early return from a failed ASSERT does not
        // leave the agent running or the variable set.
        if (agent > 0) {
            ::kill(agent, SIGTERM);
            ::unsetenv("SSH_AUTH_SOCK");
        }
        ASSERT_TRUE(made) << made.error().chain();
        EXPECT_EQ(repo.git({"log", "-1", "--format=%G?"}), "G\n") << "literal key: " << literal;
        std::string raw = repo.git({"cat-file", "commit", "HEAD"});
        // Checks that the signature is SSH-armoured in the gpgsig header, not only that it is
        // valid.
        EXPECT_NE(raw.find("\ngpgsig -----BEGIN SSH SIGNATURE-----\n "), std::string::npos);
    }
}

// git itself makes a plain, an SSH-signed and an OpenPGP-signed commit; the snapshot history must
// list them newest first with matching kinds.
TEST(SignedCommits, TheHistoryTellsHowACommitIsSigned) {
    GpgHome gpg;
    SshKey key;
    GitRepo repo;
    repo.commit_file("a.txt", "a\n", "plain");
    repo.write("a.txt", "b\n");
    // -c applies the SSH settings to this commit only, so the next -S commit uses the default
    // OpenPGP format and the GpgHome key.
    repo.git({"-c", "gpg.format=ssh", "-c", "user.signingKey=" + key.key.string(), "commit", "-q",
              "-a", "-S", "-m", "with ssh"});
    repo.write("a.txt", "c\n");
    repo.git({"commit", "-q", "-a", "-S", "-m", "with gpg"});
    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded) << loaded.error().chain();
    const auto& history = loaded->snapshot.history;
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].signature, SignatureKind::OpenPgp);
    EXPECT_EQ(history[1].signature, SignatureKind::Ssh);
    EXPECT_EQ(history[2].signature, SignatureKind::None);
}

// Each case breaks signing a different way: the commit must fail with the given message prefix,
// HEAD must not move, and the change must stay staged.
TEST(SignedCommits, AFailedSignatureMakesNoCommit) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> config;
        std::string error;
    };
    const Case cases[] = {
        {{{"gpg.program", "false"}}, "false failed to sign the commit"},
        {{{"gpg.program", "no-such-signer"}}, "cannot sign the commit: no-such-signer was not found"},
        // A program that exits 0 without signing is no signature either.
        {{{"gpg.program", "true"}}, "true failed to sign the commit"},
        {{{"gpg.format", "pgp"}},
         "cannot sign the commit: gpg.format is \"pgp\", which is none of openpgp, x509 and ssh"},
        {{{"gpg.format", "ssh"}},
         "cannot sign the commit: user.signingKey must name the SSH key to sign with (a key file, "
         "or a public key starting with \"key::\")"},
        {{{"gpg.format", "ssh"}, {"user.signingKey", "/nonexistent/key"}},
         "ssh-keygen failed to sign the commit"},
    };
    for (const Case& c : cases) {
        GitRepo repo;
        const std::string before = repo.commit_file("a.txt", "a\n");
        repo.git({"config", "commit.gpgSign", "true"});
        for (const auto& [key, value] : c.config)
            repo.git({"config", key, value});
        repo.write("a.txt", "b\n");
        repo.git({"add", "a.txt"});
        auto made = create_commit(repo.path().string(), "Not signed\n");
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().display().starts_with(c.error)) << made.error().display();
        EXPECT_EQ(repo.head_id(), before);
        // M in the index column alone means the change is still staged and nothing was committed.
        EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
    }
}

// HEAD's reflog after each kind of commit, as git writes it.
TEST(CommitReflog, ReadsAsGits) {
    // Runs one sequence through create_commit and amend_commit, or through the git CLI, so the two
    // reflogs can be compared line by line. It covers a commit with a body, an amend, a merge
    // concluded by a commit, and a commit on a detached HEAD.
    auto steps = [](GitRepo& repo, bool ours) {
        auto commit = [&](const std::string& message, bool amend = false) {
            if (ours) {
                auto made = amend ? amend_commit(repo.path().string(), message)
                                  : create_commit(repo.path().string(), message);
                ASSERT_TRUE(made) << made.error().chain();
            } else {
                std::vector<std::string> args{"commit", "-q", "-m", message};
                if (amend)
                    args.push_back("--amend");
                repo.git(args);
            }
        };
        repo.write("a.txt", "a\n");
        repo.git({"add", "a.txt"});
        commit("First\n\nbody\n");
        repo.write("a.txt", "b\n");
        repo.git({"add", "a.txt"});
        commit("Second\n");
        commit("Second, amended\n", true);
        repo.git({"checkout", "-q", "-b", "topic", "HEAD~1"});
        repo.commit_file("t.txt", "t\n", "Topic");
        repo.git({"checkout", "-q", "main"});
        // --no-commit leaves the merge in progress, so the next commit call concludes it as a
        // merge commit.
        repo.git({"merge", "-q", "--no-commit", "--no-ff", "topic"});
        commit("Merge branch 'topic'\n");
        repo.git({"checkout", "-q", "--detach"});
        repo.write("a.txt", "c\n");
        repo.git({"add", "a.txt"});
        commit("Detached\n");
    };
    GitRepo ours, theirs;
    steps(ours, true);
    steps(theirs, false);
    const std::vector<std::string> log{"reflog", "--format=%gs", "HEAD"};
    EXPECT_EQ(ours.git(log), theirs.git(log));
    // main's reflog is compared too, because the detached commit moves HEAD but not main.
    EXPECT_EQ(ours.git({"reflog", "--format=%gs", "main"}),
              theirs.git({"reflog", "--format=%gs", "main"}));
}

} // namespace
} // namespace git_client
