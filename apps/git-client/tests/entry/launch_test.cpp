// Start-up and the command-line modes of the real binary: repository choice,
// "--stage-commit", "--shots-narrow", "--screenshot-dir", and the failures.

#include "app/window/window_ops.h"
#include "automation_client.h"
#include "entry/startup.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

namespace git_client::test {
namespace {

// Runs the built binary with `args` from `cwd` and waits up to 120 seconds for it to end. `env` is
// taken by value, so the platform entry added below never reaches the caller's map. `unset` names
// variables removed from the child's environment.
ProcessResult git_client(const std::vector<std::string>& args, const fs::path& cwd,
                         std::map<std::string, std::string> env = {},
                         std::vector<std::string> unset = {}) {
    std::vector<std::string> argv{git_client_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    // emplace leaves a caller's own QT_QPA_PLATFORM in place; otherwise the offscreen platform
    // lets the binary run with no display.
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    options.env = std::move(env);
    options.unset_env = std::move(unset);
    options.timeout_seconds = 120;
    return run(argv, options);
}

// Strips only trailing newlines, so "abc1234\n\n" becomes "abc1234" while spaces and inner
// newlines stay.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// An image that is the right size and shows more than a flat fill.
void expect_picture(const fs::path& path, int width, int height) {
    // A fatal assertion here ends only this helper, so the calling test goes on to its next check.
    QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull()) << path;
    EXPECT_EQ(image.width(), width) << path;
    EXPECT_EQ(image.height(), height) << path;
    std::set<QRgb> colours;
    // Samples every seventh pixel in both directions: for 680×860 that is 98 columns by 123 rows,
    // 12054 samples. More than eight distinct colours counts as a picture rather than a flat fill.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << path << " looks blank";
}

TEST(StageCommit, StagesEverythingAndCommits) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    repo.write("new.txt", "new\n");
    // a.txt is modified and new.txt is untracked, so one call must stage both kinds of change
    // before committing.
    auto result = git_client({"--stage-commit", "Record everything"}, repo.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The seven-character short id is what the binary is expected to print after "committed".
    std::string id = trimmed(repo.git({"rev-parse", "--short=7", "HEAD"}));
    EXPECT_EQ(result.out, "git_client: committed " + id + " to " + repo.path().string() + "\n");
    // A raw commit object is headers, a blank line, then the message. Taking the text after the
    // first "\n\n" and comparing it with no trailing newline checks that the message was stored
    // exactly as given.
    EXPECT_EQ(repo.git({"cat-file", "commit", "HEAD"})
                  .substr(repo.git({"cat-file", "commit", "HEAD"}).find("\n\n") + 2),
              "Record everything");
    // Empty porcelain output means neither file is left modified or untracked.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(StageCommit, UsesGitClientRepoOverTheWorkingDirectory) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("b.txt", "b\n");
    TempDir elsewhere;
    // The working directory is a temporary folder outside any repository, so only GIT_CLIENT_REPO
    // can lead the binary to `repo`.
    auto result = git_client({"--stage-commit", "From afar"}, elsewhere.path(),
                             {{"GIT_CLIENT_REPO", repo.path().string()}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "From afar\n");
}

TEST(StageCommit, FailuresKeepWhatWasStagedAndExitNonZero) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    // A message of spaces and newlines only is treated as empty.
    auto blank = git_client({"--stage-commit", "  \n "}, repo.path());
    EXPECT_NE(blank.status, 0);
    EXPECT_NE(blank.err.find("could not create commit: empty commit message"), std::string::npos)
        << blank.err;
    // Staging happens before the commit is attempted, and the failed commit does not undo it.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n") << "the staging stays";

    TempDir outside;
    auto nowhere = git_client({"--stage-commit", "x"}, outside.path());
    EXPECT_NE(nowhere.status, 0);
    EXPECT_NE(nowhere.err.find("could not stage changes: no git repository at or above " +
                               outside.path().string()),
              std::string::npos)
        << nowhere.err;

    // This repository has no user identity configured, so staging succeeds but creating the commit
    // must fail.
    GitRepo anonymous(/*with_identity=*/false);
    anonymous.write("a.txt", "a\n");
    auto no_identity = git_client({"--stage-commit", "x"}, anonymous.path());
    EXPECT_NE(no_identity.status, 0);
    EXPECT_NE(no_identity.err.find(
                  "could not create commit: no committer identity — set user.name and user.email"),
              std::string::npos)
        << no_identity.err;
}

TEST(StageCommit, TakesPrecedenceOverTheNarrowShot) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    TempDir out;
    // Both modes are requested in one call; the commit runs and no image file is written.
    auto result = git_client(
        {"--stage-commit", "first", "--shots-narrow", (out.path() / "narrow.png").string()},
        repo.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // rfind from position 0 returns 0 only when the output starts with this prefix.
    EXPECT_EQ(result.out.rfind("git_client: committed ", 0), 0u);
    EXPECT_FALSE(fs::exists(out.path() / "narrow.png"));
}

TEST(Screenshots, NarrowShotOfTheDemonstrationRepository) {
    TempDir out;
    auto path = out.path() / "narrow.png";
    // The working directory is the empty output folder, not a repository, yet a shot is still
    // expected at 680×860.
    auto result = git_client({"--shots-narrow", path.string()}, out.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "git_client: wrote shot to " + path.string() + "\n");
    expect_picture(path, 680, 860);
}

TEST(Screenshots, EveryScene) {
    TempDir out;
    auto result = git_client({"--screenshot-dir", out.path().string()}, out.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // Each of these seven scene names must produce its own 1280×800 image in the directory.
    for (const char* scene :
         {"changes", "split", "history", "branches", "commit", "discard", "empty"})
        expect_picture(out.path() / (std::string(scene) + ".png"), 1280, 800);
}

TEST(Launch, HelpVersionAndMissingDisplay) {
    TempDir dir;
    auto help = git_client({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--stage-commit"), std::string::npos) << help.out;
    EXPECT_EQ(git_client({"--version"}, dir.path()).status, 0);

    RunOptions options;
    options.cwd = dir.path();
    // Removing every display variable and the platform override leaves the binary no way to show a
    // window. GIT_CLIENT_SAMPLE is set so that no repository is needed, and the run must fail with
    // status 1 and a single line on stderr.
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    options.env = {{"GIT_CLIENT_SAMPLE", "1"}};
    options.timeout_seconds = 60;
    auto headless = run({git_client_binary().string()}, options);
    EXPECT_EQ(headless.status, 1);
    EXPECT_EQ(std::count(headless.err.begin(), headless.err.end(), '\n'), 1) << headless.err;
}

// The start-up repository choice, in process.
class StartupChoice : public ::testing::Test {
protected:
    void TearDown() override {
        // setenv and unsetenv change this test process's own environment, so each variable these
        // tests may set is cleared before the next test runs.
        for (const char* name : {"GIT_CLIENT_SAMPLE", "GIT_CLIENT_REPO", "GIT_CLIENT_SCREEN",
                                 "GIT_CLIENT_SPLIT", "GIT_CLIENT_FLAP_OPEN"})
            unsetenv(name);
    }
};

TEST_F(StartupChoice, SampleVariable) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    setenv("GIT_CLIENT_REPO", repo.path().c_str(), 1);
    struct Case {
        const char* value;
        bool demo;
    };
    // Any non-empty value other than "0" selects the sample, "false" included. "0" and "" fall
    // through to GIT_CLIENT_REPO. The sample is recognised by having no repository path and a
    // snapshot named "renderer".
    for (Case c : {Case{"1", true}, {"yes", true}, {"false", true}, {"0", false}, {"", false}}) {
        setenv("GIT_CLIENT_SAMPLE", c.value, 1);
        auto app = build_app_from_environment();
        EXPECT_EQ(!app->state().repository_path.has_value(), c.demo) << c.value;
        EXPECT_EQ(app->state().snapshot.name == "renderer", c.demo) << c.value;
    }
}

TEST_F(StartupChoice, RepositoryFromASubdirectoryOrNone) {
    GitRepo repo;
    repo.commit_file("deep/er/a.txt", "a\n");
    repo.write("top.txt", "changed at the top\n");
    // Naming a subdirectory must still resolve to the repository root. The untracked top.txt,
    // listed by its root-relative path, shows that status covers the whole repository and not just
    // the named folder.
    setenv("GIT_CLIENT_REPO", (repo.path() / "deep/er").c_str(), 1);
    auto app = build_app_from_environment();
    EXPECT_EQ(app->state().repository_path, repo.path().string());
    ASSERT_EQ(app->state().snapshot.untracked.size(), 1u);
    EXPECT_EQ(app->state().snapshot.untracked[0].path, "top.txt");

    TempDir outside;
    setenv("GIT_CLIENT_REPO", outside.path().c_str(), 1);
    auto lost = build_app_from_environment();
    // The named folder is shown with the reason it did not open.
    EXPECT_TRUE(lost->state().no_repository);
    EXPECT_EQ(lost->state().path_input.text(), outside.path().string());
    EXPECT_EQ(lost->state().error,
              "No Git repository in " + outside.path().string() + " or any folder above it");

    // Inside the home folder both name it "~", as typing would.
    const fs::path plain = fs::path(std::getenv("HOME")) / "plain";
    // Assumes HOME is set. The folder is created if missing and holds no repository, so the lookup
    // fails inside the home folder.
    fs::create_directories(plain);
    setenv("GIT_CLIENT_REPO", plain.c_str(), 1);
    auto home = build_app_from_environment();
    EXPECT_EQ(home->state().path_input.text(), "~/plain");
    EXPECT_EQ(home->state().error, "No Git repository in ~/plain or any folder above it");
}

TEST_F(StartupChoice, ScreenSplitAndFlapVariables) {
    setenv("GIT_CLIENT_SAMPLE", "1", 1);
    struct Case {
        const char* value;
        Screen screen;
    };
    // The expected screens follow this table as it stands: "panels" gives Branches and "branches"
    // gives Changes.
    for (Case c : {Case{"panels", Screen::Branches},
                   {"history", Screen::History},
                   {"branches", Screen::Changes}}) {
        setenv("GIT_CLIENT_SCREEN", c.value, 1);
        EXPECT_EQ(build_app_from_environment()->state().screen, c.screen) << c.value;
    }
    // Even an empty value turns split on, so the variable being set is what counts.
    setenv("GIT_CLIENT_SPLIT", "", 1);
    EXPECT_TRUE(build_app_from_environment()->state().settings.working().split);
    // "0" yields Automatic rather than a hidden state; only "1" forces the navigation to Shown.
    setenv("GIT_CLIENT_FLAP_OPEN", "0", 1);
    EXPECT_EQ(build_app_from_environment()->state().navigation.explicit_visibility(),
              vesk_ui::FlapState::Automatic);
    setenv("GIT_CLIENT_FLAP_OPEN", "1", 1);
    EXPECT_EQ(build_app_from_environment()->state().navigation.explicit_visibility(),
              vesk_ui::FlapState::Shown);
}

TEST_F(StartupChoice, EmptySceneIgnoresTheRepositoryVariable) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    setenv("GIT_CLIENT_REPO", repo.path().c_str(), 1);
    // The "empty" scene opens with no repository and a blank path field even though
    // GIT_CLIENT_REPO is set. The "changes" scene does use the variable.
    auto empty = prepare_scene("empty", false);
    EXPECT_TRUE(empty->state().no_repository);
    EXPECT_EQ(empty->state().path_input.text(), "");
    auto changes = prepare_scene("changes", false);
    EXPECT_EQ(changes->state().repository_path, repo.path().string());
    // The repository has one committed file and no changes, so the discard scene starts unarmed.
    EXPECT_FALSE(prepare_scene("discard", false)->state().armed) << "nothing to discard";
    EXPECT_EQ(prepare_scene("commit", false)->state().commit_input.text(),
              "Flush the blur pass before presenting");
}

} // namespace
} // namespace git_client::test
