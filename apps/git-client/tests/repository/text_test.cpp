#include "repository/text.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    } cases[] = {
        {"plain ascii text, long enough for the fast path", true,
         "plain ascii text, long enough for the fast path"},
        {"Stra\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         true,
         "Stra\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad\xFF\xFE.txt", false, "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut \xE2\x82", false, "cut \xEF\xBF\xBD"}, // truncated: one replacement
        {std::string("nul\0inside", 10), true, std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(lossy_utf8(c.in), c.lossy) << c.in;
    }
}

TEST(Trim, UnicodeWhiteSpaceOnBothEnds) {
    EXPECT_EQ(trim("  \t\n x y \r\n"), "x y");
    EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80word\xE2\x80\x83"),
              "word"); // no-break, ideographic, em space
    EXPECT_EQ(trim(" \n\t "), "");
    EXPECT_EQ(trim("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(trim("x\xFF "), "x\xFF");
}

TEST(MaskedUrl, APasswordInTheAuthorityIsNeverShown) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://alice:s3cret@example.com/repo.git", "https://alice:****@example.com/repo.git"},
        {"https://:token@example.com:8443/r", "https://:****@example.com:8443/r"},
        {"https://a:b@c@example.com/r", "https://a:****@example.com/r"},
        {"https://alice@example.com/p:q@r", "https://alice@example.com/p:q@r"},
        {"ssh://git@example.com/repo.git", "ssh://git@example.com/repo.git"},
        {"git@example.com:team/repo.git", "git@example.com:team/repo.git"},
        {"/srv/git/repo.git", "/srv/git/repo.git"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masked_url(c.url), c.shown) << c.url;
}

} // namespace
} // namespace git_client
