// The executor and resource tree as automation clients see them: the real
// binary, driven over its JSON-RPC channel, on real repositories.

#include "automation_client.h"
#include "git_http_server.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace git_client::test {
namespace {

using nlohmann::json;

// A repository with a staged file, an unstaged change, an untracked file and
// a second branch.
class ExecutorFixture : public ::testing::Test {
protected:
    // Sets up a repository on main with two commits: a.txt changed in the worktree only, s.txt
    // newly staged, u.txt untracked, and feature/x pointing at the second commit.
    void SetUp() override {
        repo.commit_file("a.txt", "one\n", "first");
        repo.commit_file("b.txt", "two\n", "second");
        repo.git({"branch", "feature/x"});
        repo.write("s.txt", "staged\n");
        repo.git({"add", "s.txt"});
        repo.write("a.txt", "one changed\n");
        repo.write("u.txt", "untracked\n");
    }

    // The payload goes as JSON text inside a string, not as a nested object. By the cases below,
    // class 1 carries operations that change the repository, and class 2 carries the open and show
    // ones.
    json execute(AutomationClient& client, int cls, const json& payload) {
        return client.call(
            "execute",
            {{"class", cls}, {"kind", "git_client.operation"}, {"payload", payload.dump()}});
    }

    GitRepo repo;
};

// Every rejection must come back as "failed" with its exact message, and the porcelain status must
// be identical after all of them.
TEST_F(ExecutorFixture, RejectionsNameTheProblemAndChangeNothing) {
    AutomationClient client(repo.path());
    struct Case {
        int cls;
        json payload;
        std::string message;
    };
    // The area name is case-sensitive ("Staged" is refused, "staged" is known). s.txt cannot be
    // staged again, and a.txt has nothing staged to unstage. Remote operations sent without a
    // context are refused in class 1 and mismatched in class 2.
    const Case cases[] = {
        {2, {{"OpenChange", {{"area", "Staged"}, {"path", "s.txt"}}}}, "unknown change area"},
        {2,
         {{"OpenChange", {{"area", "staged"}, {"path", "nope"}}}},
         "changed file no longer exists"},
        {2, {{"OpenCommit", {{"id", "deadbeef"}}}}, "commit is outside the current history window"},
        {1, {{"StageFile", {{"path", "s.txt"}}}}, "file is no longer unstaged"},
        {1, {{"UnstageFile", {{"path", "a.txt"}}}}, "file is no longer staged"},
        {1, {{"DiscardFile", {{"path", "s.txt"}}}}, "file has no worktree changes"},
        {1, {{"Commit", {{"message", " \n "}}}}, "commit message cannot be empty"},
        {1, {{"CreateBranch", {{"name", "  "}}}}, "branch name cannot be empty"},
        {1,
         {{"Push", {{"remote", "origin"}}}},
         "remote operations require lifecycle-aware action dispatch"},
        {2, {{"Push", {{"remote", "origin"}}}}, "operation kind does not match Git operation"},
        {1, "ShowHistory", "operation kind does not match Git operation"},
        {7, "StageAll", "operation kind does not match Git operation"},
    };
    const std::string status_before = repo.git({"status", "--porcelain"});
    for (const auto& c : cases) {
        json outcome = execute(client, c.cls, c.payload);
        EXPECT_EQ(outcome["outcome"], "failed") << c.payload.dump();
        EXPECT_EQ(outcome["message"], c.message) << c.payload.dump();
    }
    EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);

    // A payload that lacks its path is refused with a parser message that gives a position.
    json bad = client.call(
        "execute",
        {{"class", 1}, {"kind", "git_client.operation"}, {"payload", "{\"StageFile\":{}}"}});
    EXPECT_EQ(bad["outcome"], "failed");
    EXPECT_NE(bad["message"].get<std::string>().find("line 1 column"), std::string::npos);
    // A kind the executor does not own is answered "not_handled" rather than "failed".
    json other =
        client.call("execute", {{"class", 1}, {"kind", "someone.else"}, {"payload", "{}"}});
    EXPECT_EQ(other["outcome"], "not_handled");
}

TEST_F(ExecutorFixture, OperationsChangeTheRepository) {
    AutomationClient client(repo.path());
    EXPECT_EQ(execute(client, 1, {{"StageFile", {{"path", "u.txt"}}}})["outcome"], "done");
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "s.txt\nu.txt\n");

    // The repository's resource id is the prefix followed by each byte of its path as two
    // lowercase hex digits, e.g. a path "/a" gives "2f61".
    json committed =
        client.call("invoke", {{"resource", "git_client.repo:" +
                                                [&] {
                                                    std::string hex;
                                                    char b[3];
                                                    for (unsigned char c : repo.path().string()) {
                                                        // b holds the two digits plus the terminating NUL,
                                                        // and the unsigned char keeps bytes above 0x7f from
                                                        // widening to negative values.
                                                        std::snprintf(b, sizeof b, "%02x", c);
                                                        hex += b;
                                                    }
                                                    return hex;
                                                }()},
                               {"action", "commit"},
                               {"args", {{"value", "Add two files"}}}});
    EXPECT_EQ(committed["outcome"], "done") << committed.dump();
    // The commit takes both staged files, the earlier s.txt and the just-staged u.txt.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add two files\n");

    EXPECT_EQ(execute(client, 1, {{"CheckoutBranch", {{"name", "feature/x"}}}})["outcome"], "done");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "feature/x\n");
    // After the checkout, feature/x is the current branch, so deleting it is refused.
    json refused = execute(client, 1, {{"DeleteBranch", {{"name", "feature/x"}}}});
    EXPECT_EQ(refused["outcome"], "failed");
    EXPECT_EQ(refused["message"], "cannot delete the checked-out branch feature/x");
}

TEST_F(ExecutorFixture, LinesOfAHunkAreStagedUnstagedAndDiscarded) {
    AutomationClient client(repo.path());
    // a.txt's hunk 0: "-one" at 1, "+one changed" at 2.
    auto lines = [](const char* kind, const char* positions) {
        return json{{kind, {{"path", "a.txt"}, {"hunk", 0}, {"lines", positions}}}};
    };
    // Position 3 is past the hunk's changed lines, "2-1" is a descending range, and a.txt has
    // nothing staged to unstage lines from.
    const std::pair<json, std::string> refused[] = {
        {lines("StageLines", "3"), "line 3 of hunk 0 of a.txt is not an added or removed line"},
        {lines("StageLines", "2-1"),
         "lines must be positions below the hunk's header such as \"2,5-7\", not \"2-1\""},
        {lines("UnstageLines", "1"), "file is no longer staged"},
    };
    for (const auto& [payload, message] : refused) {
        json outcome = execute(client, 1, payload);
        EXPECT_EQ(outcome["outcome"], "failed") << payload.dump();
        EXPECT_EQ(outcome["message"], message) << payload.dump();
    }
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\n");

    EXPECT_EQ(execute(client, 1, lines("StageLines", "2"))["outcome"], "done");
    // Staging only the added line puts it in the index next to the still-unstaged removal, so the
    // index holds both lines.
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\none changed\n");
    EXPECT_EQ(execute(client, 1, lines("UnstageLines", "2"))["outcome"], "done");
    EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\n");
    // Discarding the added line alone leaves the removal.
    EXPECT_EQ(execute(client, 1, lines("DiscardLines", "2"))["outcome"], "done");
    // With the added line gone from the worktree, only the removal of "one" remains, which leaves
    // the file empty.
    EXPECT_EQ(repo.read("a.txt"), "");
}

TEST_F(ExecutorFixture, AmendReplacesHeadAndAsksBeforeRewritingAPushedCommit) {
    AutomationClient client(repo.path());
    const std::string author = repo.git({"log", "-1", "--format=%an <%ae> %ad"});
    const std::string parent = repo.git({"rev-parse", "HEAD^"});
    json done = execute(client, 1, {{"AmendCommit", {{"message", "Second, amended"}}}});
    EXPECT_EQ(done["outcome"], "done") << done.dump();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Second, amended\n");
    EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae> %ad"}), author);
    EXPECT_EQ(repo.git({"rev-parse", "HEAD^"}), parent);
    EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "HEAD"}), "b.txt\ns.txt\n");

    // Once the upstream has it, rewriting it takes "confirmed".
    repo.git({"remote", "add", "origin", repo.path().string()});
    // The remote-tracking ref is placed at HEAD and made the upstream, so the amended commit now
    // counts as already pushed.
    repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
    const std::string head = repo.head_id();
    json refused = execute(client, 1, {{"AmendCommit", {{"message", "Again"}}}});
    EXPECT_EQ(refused["message"],
              "the last commit is already on origin/main; amend it with \"confirmed\": true");
    // The refusal leaves HEAD where it was.
    EXPECT_EQ(repo.head_id(), head);
    EXPECT_EQ(execute(client, 1, {{"AmendCommit", {{"message", "Again"}, {"confirmed", true}}}})
                  ["outcome"],
              "done");
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Again\n");
}

TEST_F(ExecutorFixture, StashesAndBranchRenames) {
    AutomationClient client(repo.path());
    // Stashing with untracked files clears even u.txt, so the status is empty afterwards.
    EXPECT_EQ(execute(client, 1, {{"SaveStash", {{"message", "all"}, {"untracked", true}}}})
                  ["outcome"],
              "done");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    // Only one stash exists, so index 3 is refused.
    EXPECT_EQ(execute(client, 1, {{"DropStash", {{"index", 3}}}})["message"],
              "there is no stash@{3}");
    // Popping restores the untracked file and removes the stash entry.
    EXPECT_EQ(execute(client, 1, {{"PopStash", {{"index", 0}}}})["outcome"], "done");
    EXPECT_EQ(repo.read("u.txt"), "untracked\n");
    EXPECT_EQ(repo.git({"stash", "list"}), "");
    EXPECT_EQ(execute(client, 1, {{"SaveStash", {{"message", "kept"}}}})["outcome"], "done");
    EXPECT_EQ(execute(client, 1, {{"DropStash", {{"index", 0}}}})["outcome"], "done");
    EXPECT_EQ(repo.git({"stash", "list"}), "");

    EXPECT_EQ(execute(client, 1, {{"RenameBranch", {{"name", "feature/x"}, {"new_name", "feature/y"}}}})
                  ["outcome"],
              "done");
    EXPECT_EQ(repo.git({"branch", "--list", "feature/*", "--format=%(refname:short)"}),
              "feature/y\n");
    // Renaming onto an existing branch is refused.
    EXPECT_EQ(execute(client, 1, {{"RenameBranch", {{"name", "feature/y"}, {"new_name", "main"}}}})
                  ["message"],
              "a branch named main already exists");
}

TEST_F(ExecutorFixture, TextsAreUsedExactlyOrRefused) {
    AutomationClient client(repo.path());
    const std::string refs_before = repo.git({"for-each-ref"});
    // The length constructor keeps the embedded NUL; a plain literal would end the string at "x".
    json nul_branch = execute(client, 1, {{"CreateBranch", {{"name", std::string("x\0y", 3)}}}});
    EXPECT_EQ(nul_branch["message"], "a branch name cannot contain a NUL character");
    json bad_branch = execute(client, 1, {{"CreateBranch", {{"name", "a..b"}}}});
    EXPECT_EQ(bad_branch["message"], "'a..b' is not a valid branch name");
    json nul_message = execute(client, 1, {{"Commit", {{"message", std::string("a\0b", 3)}}}});
    EXPECT_EQ(nul_message["message"], "a message cannot contain a NUL character");
    // None of the three refusals created a ref.
    EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);

    const std::string message = "Subject\twith a tab\n\n\tIndented body\n";
    EXPECT_EQ(execute(client, 1, {{"Commit", {{"message", message}}}})["outcome"], "done");
    const std::string raw = repo.git({"cat-file", "commit", "HEAD"});
    // The raw commit object has headers, a blank line and then the message, which must match byte
    // for byte, tabs and indented body included.
    EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), message);
}

TEST_F(ExecutorFixture, DeletingABranchThatAloneHoldsCommitsNeedsConfirmed) {
    // Stashing first clears the fixture's changes so the checkouts can proceed.
    repo.git({"stash", "-q", "-u"});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("t.txt", "1\n", "only here");
    repo.git({"checkout", "-q", "main"});
    AutomationClient client(repo.path());
    json refused = execute(client, 1, {{"DeleteBranch", {{"name", "topic"}}}});
    EXPECT_EQ(refused["outcome"], "failed");
    EXPECT_EQ(refused["message"],
              "branch topic holds 1 commit that no other branch, tag or remote-tracking branch has");
    EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "  topic\n");
    // feature/x is deleted without confirmation because its commits are also on main.
    EXPECT_EQ(execute(client, 1, {{"DeleteBranch", {{"name", "feature/x"}}}})["outcome"], "done");
    json confirmed = execute(client, 1, {{"DeleteBranch", {{"name", "topic"}, {"confirmed", true}}}});
    EXPECT_EQ(confirmed["outcome"], "done") << confirmed.dump();
    // Once confirmed, topic goes too and only main remains.
    EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "main\n");
}

// A merge stopped on a conflict, through the automation channel: a file
// with its markers left is marked resolved only when confirmed, and the
// merge is aborted as git merge --abort would.
TEST_F(ExecutorFixture, AConflictedMergeIsResolvedOrAborted) {
    repo.git({"stash", "-q", "-u"});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("a.txt", "theirs\n", "theirs");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("a.txt", "ours\n", "ours");
    // The merge stops on the a.txt conflict and exits non-zero, so its status is not checked.
    repo.git({"merge", "topic"}, /*check=*/false);
    AutomationClient client(repo.path());

    json refused = execute(client, 1, {{"StageFile", {{"path", "a.txt"}}}});
    EXPECT_EQ(refused["outcome"], "failed");
    EXPECT_EQ(refused["message"], "a.txt still holds conflict markers; press again to mark it "
                                  "resolved as it is (confirmed: true)");
    // After the refusal the unmerged index entries are still present.
    EXPECT_NE(repo.git({"ls-files", "--unmerged"}), "");
    json marked = execute(client, 1, {{"StageFile", {{"path", "a.txt"}, {"confirmed", true}}}});
    EXPECT_EQ(marked["outcome"], "done") << marked.dump();
    EXPECT_EQ(repo.git({"ls-files", "--unmerged"}), "");

    EXPECT_EQ(execute(client, 1, "AbortMerge")["outcome"], "done");
    // Aborting removes MERGE_HEAD and restores main's version of a.txt.
    EXPECT_FALSE(fs::exists(repo / ".git/MERGE_HEAD"));
    EXPECT_EQ(repo.read("a.txt"), "ours\n");
    json again = execute(client, 1, "AbortMerge");
    EXPECT_EQ(again["outcome"], "failed");
    EXPECT_EQ(again["message"], "no merge is in progress");
}

// The render refusals arrive as JSON-RPC error replies, so request is used rather than call. The
// last case has each side within 8192, but 8000 × 8000 = 64 million pixels, which is above the
// 32-megapixel limit.
TEST_F(ExecutorFixture, RenderWritesOnlyImagesWhereImagesBelong) {
    AutomationClient client(repo.path());
    struct Case {
        std::string path;
        json size;
        std::string message;
    } cases[] = {
        {(repo.path() / "a.txt").string(), {}, "'path' must name a .png file"},
        {(repo.path() / ".git/shot.png").string(), {}, "will not write inside " + (repo.path() / ".git/").string()},
        {(repo.path() / "b.png").string(), {}, "will not replace " + (repo.path() / "b.png").string() + ": it is not a PNG image"},
        {(repo.path() / "big.png").string(), {{"width", 16384}, {"height", 100}}, "width and height must be between 1 and 8192 pixels"},
        {(repo.path() / "big.png").string(), {{"width", 8000}, {"height", 8000}}, "an image may hold at most 32 megapixels"},
    };
    repo.write("b.png", "not an image\n");
    for (const auto& c : cases) {
        json params = {{"path", c.path}};
        // A brace-initialised json is null, not an object, so only the two size cases add width
        // and height.
        if (c.size.is_object())
            params.update(c.size);
        json reply = client.request("render", params);
        ASSERT_TRUE(reply.contains("error")) << c.path;
        EXPECT_EQ(reply["error"]["message"], c.message) << c.path;
    }
    // None of the refused targets was written or created.
    EXPECT_EQ(repo.read("a.txt"), "one changed\n");
    EXPECT_EQ(repo.read("b.png"), "not an image\n");
    EXPECT_FALSE(fs::exists(repo.path() / ".git/shot.png"));
    EXPECT_FALSE(fs::exists(repo.path() / "big.png"));

    // An image may replace an earlier image.
    const std::string shot = (repo.path() / "shot.png").string();
    EXPECT_EQ(client.call("render", {{"path", shot}, {"width", 320}, {"height", 200}})["width"], 320);
    // The second render overwrites the PNG the first one wrote.
    EXPECT_EQ(client.call("render", {{"path", shot}, {"width", 300}, {"height", 200}})["width"], 300);
}

// A request without an id is a notification. It is sent through raw because request always adds an
// id, and it must still get a reply with a null id and the JSON-RPC invalid-request code, while
// StageAll is not run.
TEST_F(ExecutorFixture, ARequestWithoutAnIdIsAnsweredWithAnErrorAndNotRun) {
    AutomationClient client(repo.path());
    const json notification = {
        {"jsonrpc", "2.0"},
        {"method", "execute"},
        {"params", {{"class", 1}, {"kind", "git_client.operation"}, {"payload", "\"StageAll\""}}}};
    json reply = json::parse(client.raw(notification.dump()));
    EXPECT_EQ(reply["id"], nullptr);
    EXPECT_EQ(reply["error"]["code"], -32600);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "s.txt\n");
}

TEST_F(ExecutorFixture, CommitNeedsStagedChanges) {
    // Unstaging s.txt leaves the index equal to HEAD.
    repo.git({"reset", "-q"});
    AutomationClient client(repo.path());
    json outcome = execute(client, 1, {{"Commit", {{"message", "something"}}}});
    EXPECT_EQ(outcome["message"], "there are no staged changes to commit");
}

// Depth-first, pre-order search of the resource nodes: a node is matched before its children, and
// the result is null when no node has the id.
json find_resource(const json& nodes, const std::string& id) {
    for (const auto& node : nodes) {
        if (node["id"] == id)
            return node;
        if (node.contains("children")) {
            json found = find_resource(node["children"], id);
            if (!found.is_null())
                return found;
        }
    }
    return nullptr;
}

// The 60 new files plus the fixture's three changes make 63 changed entries, but the changes node
// lists 48 children, starting with a staged diff entry.
TEST_F(ExecutorFixture, ResourceTreeCapsAndHexIds) {
    for (int i = 0; i < 60; ++i)
        repo.write("many/f" + std::to_string(i) + ".txt", "x\n");
    AutomationClient client(repo.path());
    json tree = client.call("resources");
    json branch = find_resource(tree, "git_client.branch:666561747572652f78");
    ASSERT_FALSE(branch.is_null());
    EXPECT_EQ(branch["label"], "feature/x");
    json changes = find_resource(tree, "git_client.changes");
    ASSERT_EQ(changes["children"].size(), 48u);
    EXPECT_EQ(changes["children"][0]["id"], "git_client.diff:staged:732e747874");
}

// Looks only at the first top-level node's actions and returns an empty string when the action is
// absent.
std::string action_label(const json& tree, const std::string& action) {
    for (const auto& a : tree[0]["actions"])
        if (a["id"] == action)
            return a["label"];
    return {};
}

// Flips four view settings, checks that their labels now offer the opposite choice, and requires a
// clean exit. A fresh process must then report the flipped values, with fetch_prune untouched.
TEST_F(ExecutorFixture, ViewSettingsFlipAndPersistAcrossRestart) {
    std::string root_id;
    {
        AutomationClient client(repo.path());
        json tree = client.call("resources");
        root_id = tree[0]["id"];
        EXPECT_EQ(action_label(tree, "diff-layout"), "Diff layout: side-by-side");
        EXPECT_EQ(action_label(tree, "syntax-highlight"), "Turn off syntax highlighting");
        for (const char* action :
             {"diff-layout", "syntax-highlight", "show-whitespace", "wrap-lines"})
            EXPECT_EQ(client.call("invoke", {{"resource", root_id}, {"action", action}})["outcome"],
                      "done");
        tree = client.call("resources");
        EXPECT_EQ(action_label(tree, "diff-layout"), "Diff layout: unified");
        EXPECT_EQ(action_label(tree, "syntax-highlight"), "Turn on syntax highlighting");
        EXPECT_EQ(action_label(tree, "show-whitespace"), "Hide whitespace");
        EXPECT_EQ(action_label(tree, "wrap-lines"), "Stop wrapping long lines");
        EXPECT_EQ(client.finish(), 0);
    }
    AutomationClient again(repo.path());
    json settings = again.call("settings");
    EXPECT_EQ(settings, json({{"diff_layout", "split"},
                              {"fetch_prune", false},
                              {"show_whitespace", true},
                              {"syntax_highlight", false},
                              {"wrap_lines", true}}));
    EXPECT_EQ(action_label(again.call("resources"), "diff-layout"), "Diff layout: unified");
}

// A TCP port that accepts connections and never answers, so an SSH fetch
// hangs in its set-up until the listener goes away.
class SilentServer {
public:
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back;
    // SOCK_CLOEXEC keeps the listener out of spawned processes.
    SilentServer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_.get(), 4);
        socklen_t len = sizeof addr;
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { stop(); }
    int port() const { return port_; }
    // Accepts the pending connection and closes everything.
    void stop() {
        if (!listener_.valid())
            return;
        vesk_posix::Fd client(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK));
        listener_.reset();
    }

private:
    vesk_posix::Fd listener_;
    int port_ = 0;
};

// Polls up to 600 times, 50 ms apart (about 30 seconds). Null replies and "running" events keep it
// waiting; it returns the first other event, or null on timeout.
json poll_until_done(AutomationClient& client, const std::string& context) {
    for (int i = 0; i < 600; ++i) {
        json event = client.call("poll", {{"context", context}});
        if (!event.is_null() && event["event"] != "running")
            return event;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

TEST_F(ExecutorFixture, RemoteOperationsRunOnTheWorkerAndReportTheirLifecycle) {
    SilentServer server;
    repo.git({"remote", "add", "origin",
              "ssh://git@127.0.0.1:" + std::to_string(server.port()) + "/srv/repo.git"});
    AutomationClient client(repo.path());
    const std::string context(32, 'a');
    // Sent with a context, the fetch is started on the worker and the reply only says "started".
    json started = client.call("execute", {{"class", 1},
                                           {"kind", "git_client.operation"},
                                           {"payload", R"({"Fetch":{"remote":"origin"}})"},
                                           {"context", context}});
    ASSERT_EQ(started["outcome"], "started") << started.dump();

    // While the remote operation runs, class 1 operations and a second remote operation are
    // refused, but class 2 ShowHistory still runs.
    json busy = execute(client, 1, "StageAll");
    EXPECT_EQ(busy["message"], "Wait for the current remote operation to finish.");
    EXPECT_EQ(execute(client, 2, "ShowHistory")["outcome"], "done");
    json second = client.call("execute", {{"class", 1},
                                          {"kind", "git_client.operation"},
                                          {"payload", R"({"Push":{"remote":"origin"}})"},
                                          {"context", std::string(32, 'b')}});
    EXPECT_EQ(second["message"], "Wait for the current remote operation to finish.");

    // An unknown context polls null. The running event is delivered once, and the poll after it is
    // null again.
    EXPECT_TRUE(client.call("poll", {{"context", std::string(32, 'c')}}).is_null());
    json running = client.call("poll", {{"context", context}});
    EXPECT_EQ(running["event"], "running");
    EXPECT_EQ(running["code"], "git.remote");
    EXPECT_EQ(running["text"], "Working with remote…");
    EXPECT_TRUE(client.call("poll", {{"context", context}}).is_null());

    // Dropping the server makes the hung SSH set-up fail, after which the failure event arrives
    // and the executor is free again.
    server.stop();
    json failed = poll_until_done(client, context);
    EXPECT_EQ(failed["event"], "failed");
    EXPECT_EQ(failed["code"], "git.remote_failed");
    EXPECT_EQ(failed["message"].get<std::string>().rfind("git fetch origin: SSH: ", 0), 0u)
        << failed.dump();
    EXPECT_EQ(execute(client, 1, "StageAll")["outcome"], "done") << "no longer busy";
}

TEST_F(ExecutorFixture, FetchFromALocalRemoteCompletes) {
    // A bare clone beside the repository serves as a local remote.
    GitRepo bare(repo.path().parent_path());
    bare.git({"clone", "-q", "--bare", repo.path().string(), "server.git"});
    repo.git({"remote", "add", "origin", (repo.path().parent_path() / "server.git").string()});
    AutomationClient client(repo.path());
    const std::string context = "0123456789abcdef0123456789abcdef";
    json started = client.call("execute", {{"class", 1},
                                           {"kind", "git_client.operation"},
                                           {"payload", R"({"Fetch":{"remote":"origin"}})"},
                                           {"context", context}});
    ASSERT_EQ(started["outcome"], "started");
    EXPECT_EQ(poll_until_done(client, context)["event"], "completed");
    EXPECT_EQ(repo.git({"rev-parse", "origin/main"}), repo.git({"rev-parse", "main"}));

    // Fetching every remote completes with what became of each.
    repo.git({"remote", "add", "mirror", (repo.path().parent_path() / "server.git").string()});
    const std::string all(32, 'e');
    started = client.call("execute", {{"class", 1},
                                      {"kind", "git_client.operation"},
                                      {"payload", R"("FetchAll")"},
                                      {"context", all}});
    ASSERT_EQ(started["outcome"], "started");
    json completed = poll_until_done(client, all);
    EXPECT_EQ(completed["event"], "completed");
    // The completion text lists mirror before origin, although origin was added first.
    EXPECT_EQ(completed["text"], "fetched mirror, origin");
    EXPECT_EQ(repo.git({"rev-parse", "mirror/main"}), repo.git({"rev-parse", "main"}));
}

TEST_F(ExecutorFixture, CancelStopsTheTransferAndNoTlsSecretIsLogged) {
    TempDir server_root;
    GitRepo source; // history the local repository does not have
    // At 16 bytes per 300 ms, even the 4096-byte file takes far longer than the 600 ms wait, so
    // the fetch is still in progress when cancelled.
    source.commit_file("data.txt", std::string(4096, 'x'), "data");
    GitRepo(server_root.path()).git({"clone", "-q", "--bare", source.path().string(), "server.git"});
    const auto certificates = vesk_net::testing::make_test_certificates(server_root / "pki");
    GitHttpServer server(server_root.path(), {.tls = certificates.identity(),
                                              .pace_bytes = 16,
                                              .pace_delay = std::chrono::milliseconds(300)});
    repo.git({"remote", "add", "origin", server.url("/server.git")});
    repo.git({"config", "http.sslCAInfo", certificates.ca_certificate.string()});
    const auto key_log = server_root / "tls-keys.log";
    AutomationClient client(repo.path(), {{"SSLKEYLOGFILE", key_log.string()}});
    const std::string context(32, 'd');
    json started = client.call("execute", {{"class", 1},
                                           {"kind", "git_client.operation"},
                                           {"payload", R"({"Fetch":{"remote":"origin"}})"},
                                           {"context", context}});
    ASSERT_EQ(started["outcome"], "started") << started.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Cancelling a context that is not running reports false.
    EXPECT_FALSE(client.call("cancel", {{"context", std::string(32, 'e')}})["cancelled"]);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.call("cancel", {{"context", context}})["cancelled"]);
    json cancelled = poll_until_done(client, context);
    // Cancellation must end the transfer within 1.5 seconds of the request, create no
    // remote-tracking refs, and leave the executor free.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
    EXPECT_EQ(cancelled["event"], "failed");
    EXPECT_EQ(cancelled["code"], "git.remote_cancelled");
    EXPECT_EQ(cancelled["message"], "Remote operation cancelled.");
    EXPECT_EQ(repo.git({"for-each-ref", "refs/remotes"}), "");
    EXPECT_EQ(execute(client, 1, "StageAll")["outcome"], "done") << "no longer busy";
    // SSLKEYLOGFILE is set in the child's environment, yet no key log file may appear.
    EXPECT_FALSE(std::filesystem::exists(key_log)) << "TLS secrets were logged";
}

TEST_F(ExecutorFixture, ARemoteThatAsksToSignInIsAnsweredThroughAutomation) {
    TempDir server_root;
    GitRepo(server_root.path()).git({"clone", "-q", "--bare", repo.path().string(), "server.git"});
    repo.commit_file("c.txt", "three\n", "third"); // the server lacks it, so a push sends a pack
    const std::string accepted = basic_authorization("alice", "s3cr:et");
    GitHttpServer server(
        server_root.path(),
        {.intercept = [&](const vesk_net::testing::Request& request,
                          int) -> std::optional<std::string> {
            if (request.header("Authorization") == accepted)
                return std::nullopt;
            return vesk_net::testing::response_text(
                401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"git\""}}, "");
        }});
    repo.git({"remote", "add", "origin", server.url("/server.git")});
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    AutomationClient client(repo.path());
    const std::string context(32, 'f');
    json started = client.call("execute", {{"class", 1},
                                           {"kind", "git_client.operation"},
                                           {"payload", R"({"Fetch":{"remote":"origin"}})"},
                                           {"context", context}});
    ASSERT_EQ(started["outcome"], "started") << started.dump();

    json asked = poll_until_done(client, context);
    // The first event asks for a password for the server's origin, with refused false because
    // nothing was tried yet.
    EXPECT_EQ(asked, (json{{"event", "credentials_needed"},
                           {"code", "git.credentials_needed"},
                           {"kind", "password"},
                           {"text", "Sign in to " + host},
                           {"host", host},
                           {"refused", false},
                           {"context", context}}));
    // Asked again while unanswered; the window shows the dialog meanwhile.
    EXPECT_EQ(client.call("poll", {{"context", context}})["event"], "credentials_needed");
    // The sign-in dialog appears in the accessibility tree, with its text and its password field
    // id.
    json tree = client.call("accessibility");
    EXPECT_NE(tree.dump().find("\"Sign in to " + host + "\""), std::string::npos);
    EXPECT_NE(tree.dump().find("git.sign-in.password"), std::string::npos);

    EXPECT_FALSE(client.call("sign_in", {{"context", std::string(32, '0')},
                                         {"username", "alice"},
                                         {"password", "s3cr:et"}})["answered"])
        << "another invocation's context";
    // A sign-in without a password is rejected with the JSON-RPC invalid-params code.
    json bad = client.request("sign_in", {{"context", context}, {"username", "alice"}});
    EXPECT_EQ(bad["error"]["code"], -32602) << bad.dump();
    EXPECT_TRUE(client.call("sign_in", {{"context", context},
                                        {"username", "alice"},
                                        {"password", "wrong"}})["answered"]);
    // After a wrong password the request is repeated with the username and refused true.
    json again = poll_until_done(client, context);
    EXPECT_EQ(again["event"], "credentials_needed");
    EXPECT_EQ(again["username"], "alice");
    EXPECT_EQ(again["refused"], true);
    EXPECT_TRUE(client.call("sign_in", {{"context", context},
                                        {"username", "alice"},
                                        {"password", "s3cr:et"}})["answered"]);
    EXPECT_EQ(poll_until_done(client, context)["event"], "completed");
    EXPECT_EQ(repo.git({"rev-parse", "origin/main"}),
              GitRepo(server_root / "server.git").git({"rev-parse", "main"}));

    // Declined: the operation fails and says so.
    const std::string push(32, '9');
    started = client.call("execute", {{"class", 1},
                                      {"kind", "git_client.operation"},
                                      {"payload", R"({"Push":{"remote":"origin"}})"},
                                      {"context", push}});
    ASSERT_EQ(started["outcome"], "started") << started.dump();
    EXPECT_EQ(poll_until_done(client, push)["event"], "credentials_needed");
    // Declining the pending sign-in makes the push fail with a cancellation message.
    EXPECT_TRUE(client.call("sign_in", {{"context", push}, {"decline", true}})["answered"]);
    json declined = poll_until_done(client, push);
    EXPECT_EQ(declined["event"], "failed");
    EXPECT_EQ(declined["message"], "git push origin main: sign-in cancelled; class=Net (12)");
}

TEST(DemonstrationRefusals, ThroughTheAutomationServer) {
    TempDir dir;
    // GIT_CLIENT_SAMPLE in an empty directory runs the demonstration repository. Discard, branch
    // creation, stashing and remote operations are refused there, while staging is simulated and
    // succeeds.
    AutomationClient client(dir.path(), {{"GIT_CLIENT_SAMPLE", "1"}});
    auto run = [&](int cls, const json& payload) {
        return client.call(
            "execute",
            {{"class", cls}, {"kind", "git_client.operation"}, {"payload", payload.dump()}});
    };
    EXPECT_EQ(run(1, {{"DiscardFile", {{"path", "docs/rendering.md"}}}})["message"],
              "discard is unavailable in the demonstration repository");
    EXPECT_EQ(run(1, {{"CreateBranch", {{"name", "topic"}}}})["message"],
              "branch creation requires a real repository");
    EXPECT_EQ(run(1, {{"SaveStash", {{"message", "wip"}}}})["message"],
              "stashing requires a real repository");
    json fetch = client.call("execute", {{"class", 1},
                                         {"kind", "git_client.operation"},
                                         {"payload", R"({"Fetch":{"remote":"origin"}})"},
                                         {"context", std::string(32, '1')}});
    EXPECT_EQ(fetch["message"], "remote operation requires a repository");
    EXPECT_EQ(run(1, {{"StageFile", {{"path", "docs/rendering.md"}}}})["outcome"], "done");
}

} // namespace
} // namespace git_client::test
