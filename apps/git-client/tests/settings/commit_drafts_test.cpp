#include "settings/commit_drafts.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

TEST(CommitDrafts, KeptPerRepositoryUntilEmptied) {
    app_state::Document doc;
    EXPECT_EQ(read_commit_draft(doc, "/r/a"), std::nullopt);
    write_commit_draft(doc, "/r/a", "Fix the parser\n\nIt read one byte");
    write_commit_draft(doc, "/r/b", "Other");
    EXPECT_EQ(read_commit_draft(doc, "/r/a"), "Fix the parser\n\nIt read one byte");
    EXPECT_EQ(read_commit_draft(doc, "/r/b"), "Other");
    write_commit_draft(doc, "/r/a", "");
    EXPECT_EQ(read_commit_draft(doc, "/r/a"), std::nullopt);
    EXPECT_EQ(doc.root()["commit_messages"].size(), 1u);
    // Text that is not UTF-8 cannot be kept.
    write_commit_draft(doc, "/r/c", "\xff");
    EXPECT_EQ(read_commit_draft(doc, "/r/c"), std::nullopt);
}

} // namespace
} // namespace git_client
