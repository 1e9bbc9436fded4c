/*
 * Checks decode_operation and decode_action against exact JSON inputs. The cases cover accepted
 * spellings of operations, the precise error text and line/column of refused ones, and behaviour
 * on ill-formed bytes, huge strings, deep nesting and oversized integers. Unit variants are
 * accepted as a bare name or with a null value. Other variants take a one-key object whose value
 * is either a field map, where unknown fields are skipped, or a positional array. Each table is
 * walked under SCOPED_TRACE, so a failing case names its input.
 */
#include "actions/action.h"
#include "actions/operation.h"

#include <string>

#include <gtest/gtest.h>

namespace git_client {
namespace {

using namespace operation;

// One input and the operation it must decode to; the comparison uses GitClientOperation equality.
struct Accepted {
    std::string text;
    GitClientOperation expected;
};

TEST(DecodeOperation, AcceptedForms) {
    const Accepted cases[] = {
        {R"("ShowHistory")", ShowHistory{}},
        {R"({"ShowHistory":null})", ShowHistory{}},
        {" \n\t\"StageAll\"\r\n ", StageAll{}},
        {R"({"StageFile":{"path":"a.txt","extra":1}})", StageFile{"a.txt"}},
        {R"({"StageFile":{"extra":{"deep":[1,{"x":[]}]},"path":"a.txt","extra":2}})",
         StageFile{"a.txt"}},
        {R"({"OpenChange":{"area":"staged","path":"docs/rendering.md"}})",
         OpenChange{"staged", "docs/rendering.md"}},
        {R"({"OpenChange":{"path":"p","area":"Staged"}})", OpenChange{"Staged", "p"}},
        {R"({"OpenChange":["staged","docs/rendering.md"]})",
         OpenChange{"staged", "docs/rendering.md"}},
        {R"({"ApplyStash":{"index":0}})", ApplyStash{0}},
        {R"({"ApplyStash":[18446744073709551615]})", ApplyStash{18446744073709551615ull}},
        {R"({"Commit":{"message":"line 1\nline 2 \u00e9 \ud83d\ude00"}})",
         Commit{"line 1\nline 2 \xC3\xA9 \xF0\x9F\x98\x80"}},
        {R"({"Push":{"remote":"origin"}})", Push{"origin"}},
        {R"("FetchAll")", FetchAll{}},
        {R"({"OpenCommit":{"id":"abc1234"}})", OpenCommit{"abc1234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_operation(c.text);
        // The assertion stops this case on failure and prints the decoder's message, so the
        // dereference below only runs on success.
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.expected);
    }
}

// A refused input and the exact message expected, position included.
struct Refused {
    std::string text;
    std::string error;
};

// The variant names that every unknown-variant message lists, in the order the decoder reports
// them. Adding or reordering an operation changes every message built from it.
const std::string kOperationNames =
    "`ShowChanges`, `ShowHistory`, `ShowBranches`, `OpenChange`, `OpenCommit`, `OpenCommitFile`, `SearchHistory`, `StageAll`, "
    "`UnstageAll`, `StageFile`, `UnstageFile`, `DiscardFile`, `StageHunk`, `UnstageHunk`, "
    "`DiscardHunk`, `StageLines`, `UnstageLines`, `DiscardLines`, `Commit`, `AmendCommit`, `CreateBranch`, "
    "`CheckoutBranch`, `DeleteBranch`, `RenameBranch`, `SaveStash`, `ApplyStash`, `PopStash`, "
    "`DropStash`, `Fetch`, `Pull`, `Push`, `AbortMerge`, `FetchAll`";

TEST(DecodeOperation, RefusedForms) {
    // Columns are 1-based and mark where decoding stopped. In "ShowHistory" x, the closing quote
    // is column 13, the space 14 and the x 15. A positional array must match the variant's field
    // count. A value of 2^64 is read as a floating-point number, hence "floating point" for that
    // index.
    const Refused cases[] = {
        {R"("ShowHistory" x)", "trailing characters at line 1 column 15"},
        {R"("ShowHistory""x")", "trailing characters at line 1 column 14"},
        {"{\"StageAll\":null}\n\n  }", "trailing characters at line 3 column 3"},
        {R"({"StageFile":{}})", "missing field `path` at line 1 column 15"},
        {R"({"OpenChange":{"path":"a"}})", "missing field `area` at line 1 column 26"},
        {R"({"ApplyStash":{"index":-1}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 25"},
        {R"({"ApplyStash":{"index":1.0}})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 26"},
        {R"({"ApplyStash":{"index":18446744073709551616}})",
         "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 43"},
        {R"({"ApplyStash":{"index":"1"}})",
         "invalid type: string \"1\", expected u64 at line 1 column 26"},
        {R"({"StageFile":{"path":7}})",
         "invalid type: integer `7`, expected a string at line 1 column 22"},
        {R"({"StageFile":{"path":null}})",
         "invalid type: null, expected a string at line 1 column 25"},
        {R"({"StageFile":{"path":["a"]}})",
         "invalid type: sequence, expected a string at line 1 column 22"},
        {R"("Foo")",
         "unknown variant `Foo`, expected one of " + kOperationNames + " at line 1 column 5"},
        {R"({"stagefile":{"path":"a"}})", "unknown variant `stagefile`, expected one of " +
                                              kOperationNames + " at line 1 column 12"},
        {R"({"OpenChange":["docs/guide.md"]})",
         "invalid length 1, expected struct variant GitClientOperation::OpenChange with 2 "
         "elements at line 1 column 31"},
        {R"({"OpenChange":["a","b","c"]})",
         "invalid length 3, expected struct variant GitClientOperation::OpenChange with 2 "
         "elements at line 1 column 27"},
        {R"({"StageFile":[]})",
         "invalid length 0, expected struct variant GitClientOperation::StageFile with 2 "
         "elements at line 1 column 15"},
        {R"({"StageFile":{"path":"a","path":"b"}})", "duplicate field `path` at line 1 column 31"},
        {R"({"StageFile":{"path":"a"},"StageFile":{"path":"b"}})",
         "duplicate variant `StageFile` at line 1 column 37"},
        {R"({"StageFile":{"path":"a"},"Push":{"remote":"o"}})",
         "unexpected key `Push` after variant `StageFile`, expected a single variant at line 1 "
         "column 32"},
        {R"("StageFile")", "invalid type: unit variant, expected struct variant "
                           "GitClientOperation::StageFile at line 1 column 11"},
        {R"({"StageFile":null})", "invalid type: null, expected struct variant "
                                  "GitClientOperation::StageFile at line 1 column 17"},
        {R"({"ShowChanges":{}})", "invalid type: map, expected unit variant "
                                  "GitClientOperation::ShowChanges at line 1 column 16"},
        {R"({"ShowChanges":"x"})", "invalid type: string \"x\", expected unit variant "
                                   "GitClientOperation::ShowChanges at line 1 column 18"},
        {R"({})", "invalid type: empty map, expected enum GitClientOperation at line 1 column 2"},
        {R"(5)", "invalid type: integer `5`, expected enum GitClientOperation at line 1 column 1"},
        {R"([])", "invalid type: sequence, expected enum GitClientOperation at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 1"},
        {R"({"StageFile":{"path":"a")", "EOF while parsing a value at line 1 column 25"},
        {R"({"StageFile":{"path":"a",}})",
         "unexpected '}'; expected string literal at line 1 column 26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_operation(c.text);
        // Every case here must fail; a success would make the error() call below meaningless.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(DecodeOperation, HostileInput) {
    // Invalid UTF-8 inside a string.
    auto invalid = decode_operation("{\"StageFile\":{\"path\":\"a\xff\"}}");
    ASSERT_FALSE(invalid);
    // Column 24 is the bad byte itself: brace 1, the variant key 2–13 with its colon, brace 14,
    // "path" 15–20, colon 21, quote 22, a 23.
    EXPECT_EQ(invalid.error(), "invalid string: ill-formed UTF-8 byte at line 1 column 24");
    // Also inside an ignored field, and a lone surrogate escape.
    EXPECT_FALSE(decode_operation("{\"StageFile\":{\"x\":\"\xc0\x80\",\"path\":\"a\"}}"));
    EXPECT_FALSE(decode_operation(R"({"StageFile":{"path":"\ud800"}})"));

    // A 1 MB string is read whole; echoed in an error it is cut short.
    const std::string big(1 << 20, 'p');
    // The path comes back whole at 1 << 20 = 1,048,576 bytes.
    auto large = decode_operation(R"({"StageFile":{"path":")" + big + R"("}})");
    ASSERT_TRUE(large);
    EXPECT_EQ(std::get<StageFile>(*large).path, big);
    auto echoed = decode_operation(R"({"ApplyStash":{"index":")" + big + R"("}})");
    ASSERT_FALSE(echoed);
    // The echoed string is shortened so the message stays under 200 bytes, yet it still begins
    // with the type phrase and a run of the input.
    EXPECT_LT(echoed.error().size(), 200u);
    EXPECT_EQ(echoed.error().find("invalid type: string \"pppp"), 0u);

    // Nesting 10,000 deep, in an ignored field and at the top, is refused.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // The depth limit also applies inside skipped fields. The prefix is 18 characters, so column
    // 145 falls on the 127th '['.
    auto nested = decode_operation(R"({"StageFile":{"x":)" + deep + R"(,"path":"a"}})");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "recursion limit exceeded at line 1 column 145");
    EXPECT_FALSE(decode_operation(std::string(10000, '{')));
    EXPECT_FALSE(decode_operation(std::string(10000, '[')));
    // Up to the limit is fine.
    const std::string shallow = std::string(120, '[') + std::string(120, ']');
    // 120 brackets inside the two enclosing maps stay within the limit.
    EXPECT_TRUE(decode_operation(R"({"StageFile":{"x":)" + shallow + R"(,"path":"a"}})"));

    // Integers beyond 64 bits.
    for (const char* number :
         {"18446744073709551616", "-9223372036854775809", "1000000000000000000000000000000"}) {
        // Each of these fails with an "expected u64" message, whichever type word precedes it: the
        // value just past u64, the value just below i64, and a 31-digit number.
        auto wide = decode_operation(std::string(R"({"ApplyStash":{"index":)") + number + "}}");
        ASSERT_FALSE(wide) << number;
        EXPECT_NE(wide.error().find("expected u64"), std::string::npos) << wide.error();
    }

    // Control characters must be escaped; NUL bytes end nothing early.
    EXPECT_FALSE(decode_operation("{\"StageFile\":{\"path\":\"a\nb\"}}"));
    // The explicit length 13 keeps the NUL and the x after it: "StageAll" takes 10 bytes, the
    // space is 11, the NUL 12 and x 13. The error at column 12 shows the NUL is read as a
    // character, not as an end.
    auto nul = decode_operation(std::string("\"StageAll\" \0x", 13));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "trailing characters at line 1 column 12");
    // A leading byte-order mark is not skipped, so decoding fails at column 1.
    EXPECT_EQ(decode_operation("\xEF\xBB\xBF\"StageAll\"").error(),
              "expected value at line 1 column 1");
}

// Actions follow the same decoding rules, but errors come as a code plus a message prefixed with
// the payload kind.
TEST(DecodeAction, FormsAndErrors) {
    using namespace action;
    EXPECT_EQ(decode_action(R"({"SetDiffLayout":{"layout":"side-by-side"}})"),
              GitClientAction(SetDiffLayout{"side-by-side"}));
    EXPECT_EQ(decode_action(R"({"SetShowWhitespace":[true]})"),
              GitClientAction(SetShowWhitespace{true}));
    EXPECT_EQ(decode_action(R"({"SetWrapLines":{"on":false}})"),
              GitClientAction(SetWrapLines{false}));
    EXPECT_EQ(decode_action(R"({"SetFetchPrune":{"on":true}})"),
              GitClientAction(SetFetchPrune{true}));

    const Refused cases[] = {
        {R"({"SetSyntaxHighlight":{"on":"false"}})",
         "git_client.action: invalid type: string \"false\", expected a boolean at line 1 "
         "column 35"},
        {R"({"SetWrapLines":[]})", "git_client.action: invalid length 0, expected struct variant "
                                   "GitClientAction::SetWrapLines with 1 element at line 1 "
                                   "column 18"},
        {R"("SetWrapLines")", "git_client.action: invalid type: unit variant, expected struct "
                              "variant GitClientAction::SetWrapLines at line 1 column 14"},
        {R"({"StageAll":null})",
         "git_client.action: unknown variant `StageAll`, expected one of `SetDiffLayout`, "
         "`SetShowWhitespace`, `SetSyntaxHighlight`, `SetWrapLines`, `SetFetchPrune` at line 1 "
         "column 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_action(c.text);
        ASSERT_FALSE(decoded);
        // Every refused action carries this same code; only the message tells the cases apart.
        EXPECT_EQ(decoded.error().code, "vesk.invalid_payload");
        EXPECT_EQ(decoded.error().message, c.error);
    }
}

} // namespace
} // namespace git_client
