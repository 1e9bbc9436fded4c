/*
 * Tests the context chain of Error, the text built from a libgit2 failure code, and early return
 * through GC_TRY on Result.
 */
#include "repository/detail/git_handles.h"
#include "repository/error.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

TEST(Error, ChainJoinsContextsOutermostFirst) {
    Error e = Error("inner").context("middle").context("outer");
    EXPECT_EQ(e.display(), "outer");
    EXPECT_EQ(e.chain(), "outer: middle: inner");
}

TEST(Error, GitErrorTextNamesClassAndCode) {
    ensure_libgit2();
    git_repository* repo = nullptr;
    int code = git_repository_open_ext(&repo, "/nonexistent/definitely/not/here",
                                       GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    ASSERT_EQ(code, GIT_ENOTFOUND);
    std::string text = git_error_text(code);
    EXPECT_NE(text.find("; class=Os (2)"), std::string::npos) << text;
    EXPECT_NE(text.find("; code=NotFound (-3)"), std::string::npos) << text;
    Error e = git_failure(code, "open");
    EXPECT_EQ(e.display(), "open");
    EXPECT_EQ(e.chain(), "open: " + text);
}

Result<int> half(int v) {
    if (v % 2)
        return fail("odd");
    return v / 2;
}

Result<int> quarter(int v) {
    // GC_TRY returns early with the inner error. For quarter(6), half(6) gives 3, then half(3)
    // fails with "odd"; for quarter(8), 8 → 4 → 2.
    int h = GC_TRY(half(v));
    return GC_TRY(half(h));
}

TEST(Error, TryPropagates) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().display(), "odd");
}

} // namespace
} // namespace git_client
