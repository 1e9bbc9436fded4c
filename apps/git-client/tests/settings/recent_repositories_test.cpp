#include "settings/recent_repositories.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

using app_state::Document;
using Paths = std::vector<std::string>;

TEST(RecentRepositories, MostRecentFirstWithoutDuplicatesUpToTheLimit) {
    Document doc;
    record_recent_repository(doc, "/r/a");
    record_recent_repository(doc, "/r/b");
    record_recent_repository(doc, "/r/c");
    record_recent_repository(doc, "/r/a");
    EXPECT_EQ(read_recent_repositories(doc), (Paths{"/r/a", "/r/c", "/r/b"}));

    forget_recent_repository(doc, "/r/c");
    EXPECT_EQ(read_recent_repositories(doc), (Paths{"/r/a", "/r/b"}));

    for (int i = 0; i < 12; ++i)
        record_recent_repository(doc, "/many/" + std::to_string(i));
    Paths recent = read_recent_repositories(doc);
    ASSERT_EQ(recent.size(), kMaxRecentRepositories);
    EXPECT_EQ(recent.front(), "/many/11");
    EXPECT_EQ(recent.back(), "/many/2");
    // The dropped ones are gone from the file, not only hidden.
    EXPECT_EQ(doc.root()["recent_repositories"].size(), kMaxRecentRepositories);
}

TEST(RecentRepositories, OddStoredValuesAndPaths) {
    Document doc(
        nlohmann::json::parse(R"({"recent_repositories":{"/x":"text","/y":2,"/z":[1],"/w":7}})"));
    EXPECT_EQ(read_recent_repositories(doc), (Paths{"/w", "/y"}));
    record_recent_repository(doc, "/y");
    EXPECT_EQ(read_recent_repositories(doc), (Paths{"/y", "/w"}));

    Document bad(nlohmann::json::parse(R"({"recent_repositories":"not a map"})"));
    EXPECT_TRUE(read_recent_repositories(bad).empty());
    record_recent_repository(bad, "/a");
    EXPECT_EQ(read_recent_repositories(bad), Paths{"/a"});
    // A name that is not UTF-8 cannot be stored as text and is left out.
    record_recent_repository(bad, std::string("/caf\xe9", 5));
    EXPECT_EQ(read_recent_repositories(bad), Paths{"/a"});
}

} // namespace
} // namespace git_client
