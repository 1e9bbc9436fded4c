// Searching the whole history lists what git log lists, in git log's order:
// newest commit date first, commits of equal date in the order they were
// reached, across branches and merges.

#include "repository/history_search.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace git_client {
namespace {

using test::GitRepo;
using test::lines_of;

// Runs a search with a cancel flag that is never set and collects entry ids in the order the
// callback receives them; the callback returns true for every entry, and a failed search is
// reported while any ids gathered so far are still returned.
std::vector<std::string> found_ids(const GitRepo& repo, const std::string& typed) {
    std::vector<std::string> ids;
    std::atomic<bool> cancel{false};
    auto searched = search_history(repo.path().string(), parse_history_query(typed), cancel,
                                   [&](HistoryEntry entry) {
                                       ids.push_back(entry.id);
                                       return true;
                                   });
    EXPECT_TRUE(searched) << searched.error().chain();
    return ids;
}

TEST(HistorySearch, ListsWhatGitLogListsInItsOrder) {
    GitRepo repo;
    // Three branches that fork and merge, many commits sharing a date.
    std::string stream;
    int mark = 0;
    // Appends one fast-import commit to the stream and returns its mark, numbered from 1. Author
    // and committer share one time, and the first parent goes in "from", the rest in "merge". Each
    // commit rewrites one of four files.
    auto commit = [&](const std::string& ref, int time, const std::string& message,
                      std::vector<int> parents) {
        ++mark;
        stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
        const std::string who = " Test User <test@example.com> " + std::to_string(time) + " +0000\n";
        stream += "author" + who + "committer" + who;
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        for (std::size_t i = 0; i < parents.size(); ++i)
            stream += (i ? "merge :" : "from :") + std::to_string(parents[i]) + "\n";
        stream += "M 100644 inline f" + std::to_string(mark % 4) + "\ndata 2\n" +
                  std::to_string(mark % 10) + "\n\n";
        return mark;
    };
    // The root has no parents; topic and other both branch from it.
    int main_tip = commit("refs/heads/main", 1000, "root change\n", {});
    int topic = main_tip, other = main_tip;
    for (int i = 0; i < 12; ++i) {
        // For example, i = 3 to 5 give main and topic the date 1010 and other 1015, so equal dates
        // leave the order to how commits are reached.
        const int when = 1000 + (i / 3) * 10; // three commits per date
        main_tip = commit("refs/heads/main", when, "main change " + std::to_string(i) + "\n",
                          {main_tip});
        topic = commit("refs/heads/topic", when, "topic change " + std::to_string(i) + "\n",
                       {topic});
        other = commit("refs/heads/other", when + 5, "other CHANGE " + std::to_string(i) + "\n",
                       {other});
        // At i = 3, 7 and 11, topic is merged into main at the same date as its latest commits.
        if (i % 4 == 3)
            main_tip = commit("refs/heads/main", when, "merge change\n", {main_tip, topic});
    }
    auto r = repo.git_result({"fast-import", "--quiet"}, stream);
    ASSERT_EQ(r.status, 0) << r.err;
    // fast-import writes only objects and refs, so the work tree is checked out here.
    repo.git({"reset", "-q", "--hard", "main"});

    // "change" also matches "CHANGE", since git log -i compares without case. "merge" matches only
    // the three merges.
    for (const std::string word : {"change", "other", "merge", "2"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(found_ids(repo, word),
                  lines_of(repo.git({"log", "--all", "-i", "--grep=" + word, "--format=%H"})));
    }
}

} // namespace
} // namespace git_client
