// Filter drivers: what the client stores, shows and restores for a path
// with a configured clean or smudge command, against git on a copy of the
// same repository.

#include "repository/snapshot.h"
#include "repository/staging.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

using test::error_of;

// A stand-in for a large-file store's clean command: the content becomes a
// pointer naming its hash and size.
constexpr const char* kPointerClean =
    "f=$(mktemp); cat >\"$f\"; "
    "printf 'version https://git-lfs.github.com/spec/v1\\noid sha256:%s\\nsize %s\\n' "
    "\"$(sha256sum <\"$f\" | cut -c1-64)\" \"$(wc -c <\"$f\" | tr -d ' ')\"; rm -f \"$f\"";

struct Driver {
    std::string attributes;                           // .gitattributes
    std::vector<std::pair<std::string, std::string>> config; // git config key, value
};

// A repository with `driver` set up and committed, and a copy of it.
struct Pair {
    GitRepo repo;
    test::TempDir copy_dir;
    std::optional<GitRepo> copy;

    explicit Pair(const Driver& driver) {
        for (const auto& [key, value] : driver.config)
            repo.git({"config", key, value});
        repo.commit_file(".gitattributes", driver.attributes, "attributes");
    }
    void make_copy() {
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        copy.emplace(copy_dir.path());
    }
    std::string root() const { return repo.path().string(); }
};

const Driver kRedact{"*.env filter=redact\n",
                     {{"filter.redact.clean", "sed \"s/=.*/=REDACTED in %f/\""},
                      {"filter.redact.required", "true"}}};

// Staging through the client leaves the index git add leaves.
TEST(FilterDriver, StagingStoresWhatGitAddStores) {
    struct Case {
        const char* name;
        Driver driver;
        std::string path;
        std::string content;
        std::string stored; // how the stored blob starts
    };
    const Case cases[] = {
        {"clean command with the quoted path", kRedact, "my secret's.env", "password=hunter2\n",
         "password=REDACTED in 'my secret'''s.env'\n"},
        {"large-file pointer",
         {"*.bin filter=lfs diff=lfs merge=lfs -text\n",
          {{"filter.lfs.clean", kPointerClean}, {"filter.lfs.required", "true"}}},
         "data.bin",
         std::string("\x00\x01 binary\n", 10),
         "version https://git-lfs.github.com/spec/v1\noid sha256:"},
        {"driver without commands", {"*.env filter=nothing\n", {}}, "a.env", "password=x\n", "password=x\n"},
        {"optional driver that fails",
         {"*.env filter=broken\n", {{"filter.broken.clean", "exit 3"}}},
         "a.env",
         "password=x\n",
         "password=x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(c.driver);
        pair.repo.write(c.path, c.content);
        pair.make_copy();
        ASSERT_TRUE(stage_file(pair.root(), c.path));
        pair.copy->git({"add", "--", c.path});
        EXPECT_EQ(pair.repo.git({"ls-files", "-s"}), pair.copy->git({"ls-files", "-s"}));
        EXPECT_EQ(pair.repo.git({"show", ":" + c.path}).substr(0, c.stored.size()), c.stored);

        // The work tree still holds the real content, and both agree that it
        // matches what was stored, even once its timestamps change.
        EXPECT_EQ(pair.repo.read(c.path), c.content);
        fs::last_write_time(pair.repo / c.path,
                            fs::last_write_time(pair.repo / c.path) + std::chrono::seconds(5));
        auto loaded = load_snapshot(pair.root());
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->snapshot.unstaged.empty());
        EXPECT_EQ(pair.repo.git({"status", "--porcelain"}),
                  pair.copy->git({"status", "--porcelain"}));
    }
}

TEST(FilterDriver, StageAllAndAHunkGoThroughTheDriver) {
    Pair pair(kRedact);
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "key" + std::to_string(i) + "=value\n";
    pair.repo.write("s.env", text);
    pair.repo.git({"add", "s.env"});
    pair.repo.commit("secrets");
    std::string changed = text;
    changed.replace(changed.find("key1=value"), 10, "KEY1=secret1");
    changed.replace(changed.find("key18=value"), 11, "KEY18=secret2");
    pair.repo.write("s.env", changed);
    pair.repo.write("new.env", "token=abc\n");
    pair.make_copy();

    // One hunk, as git add -p takes it.
    ASSERT_TRUE(stage_hunk(pair.root(), "s.env", 1));
    pair.copy->git_result({"add", "-p", "--", "s.env"}, "n\ny\n");
    EXPECT_EQ(pair.repo.git({"ls-files", "-s"}), pair.copy->git({"ls-files", "-s"}));

    ASSERT_TRUE(stage_all(pair.root()));
    pair.copy->git({"add", "-A"});
    EXPECT_EQ(pair.repo.git({"ls-files", "-s"}), pair.copy->git({"ls-files", "-s"}));
    EXPECT_EQ(pair.repo.git({"show", ":new.env"}), "token=REDACTED in 'new.env'\n");
}

TEST(FilterDriver, RequiredDriversThatFailRefuseWithTheirMessage) {
    struct Case {
        const char* name;
        Driver driver;
        std::string message;
    };
    const Case cases[] = {
        {"command fails",
         {"*.env filter=vault\n",
          {{"filter.vault.clean", "echo 'vault is locked' >&2; exit 1"},
           {"filter.vault.required", "true"}}},
         "a.env: clean filter 'vault' failed: vault is locked"},
        {"command missing", {"*.env filter=vault\n", {{"filter.vault.required", "true"}}},
         "a.env: clean filter 'vault' failed"},
        {"process missing",
         {"*.env filter=vault\n",
          {{"filter.vault.process", "vault-filter"}, {"filter.vault.required", "true"}}},
         "a.env: clean filter 'vault' failed: the filter process ended unexpectedly: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(c.driver);
        pair.repo.write("a.env", "password=x\n");
        auto staged = stage_file(pair.root(), "a.env");
        ASSERT_FALSE(staged);
        ASSERT_FALSE(staged.error().causes().empty());
        EXPECT_EQ(staged.error().causes().front().substr(0, c.message.size()), c.message);
        EXPECT_EQ(pair.repo.git({"ls-files", "a.env"}), "");
    }
}

// A smudge command restores the work-tree form on discard; a hunk cannot
// be written back exactly and is refused.
TEST(FilterDriver, DiscardsRestoreThroughTheSmudgeCommand) {
    Pair pair({"*.txt filter=shout\n",
               {{"filter.shout.clean", "tr A-Z a-z"}, {"filter.shout.smudge", "tr a-z A-Z"}}});
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    pair.repo.write("a.txt", text);
    pair.repo.git({"add", "a.txt"});
    pair.repo.commit("shouting");
    pair.repo.write("a.txt", text + "more\n");
    pair.make_copy();

    EXPECT_EQ(error_of(discard_hunk(pair.root(), "a.txt", 0)),
              "a.txt goes through a filter driver: its hunks cannot be discarded exactly; discard "
              "the whole file instead");
    EXPECT_EQ(pair.repo.read("a.txt"), text + "more\n");
    ASSERT_TRUE(discard_file(pair.root(), "a.txt"));
    pair.copy->git({"restore", "a.txt"});
    EXPECT_EQ(pair.repo.read("a.txt"), pair.copy->read("a.txt"));
    EXPECT_EQ(pair.repo.read("a.txt").substr(0, 7), "LINE 0\n");
}

} // namespace
} // namespace git_client
