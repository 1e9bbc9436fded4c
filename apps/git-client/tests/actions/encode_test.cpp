/*
 * Checks the encoding side. encode_operation and encode_action must produce compact JSON under
 * their kind, and decoding that payload must give back the same value. The text encoders build
 * operations from action arguments. For every variant, operation_risk, operation_action and
 * operation_group must agree. Invalid UTF-8 in a string field is refused at encode time with
 * vesk.invalid_arguments instead of producing a payload.
 */
#include "actions/action.h"
#include "actions/encoders.h"
#include "actions/operation.h"
#include "actions/risk.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

using namespace operation;
using vesk_actions::Risk;

TEST(EncodeOperation, CompactFormRoundTrips) {
    const std::pair<GitClientOperation, std::string> cases[] = {
        {ShowChanges{}, R"("ShowChanges")"},
        {StageAll{}, R"("StageAll")"},
        {StageFile{"docs/rendering.md"}, R"({"StageFile":{"path":"docs/rendering.md"}})"},
        {OpenChange{"staged", "docs/rendering.md"},
         R"({"OpenChange":{"area":"staged","path":"docs/rendering.md"}})"},
        {ApplyStash{0}, R"({"ApplyStash":{"index":0}})"},
        {Fetch{"origin"}, R"({"Fetch":{"remote":"origin"}})"},
        {Commit{"line 1\nline 2"}, R"({"Commit":{"message":"line 1\nline 2"}})"},
        {Commit{"q\"\\\x01 \xC3\xA9/"}, R"({"Commit":{"message":"q\"\\\u0001 é/"}})"},
    };
    for (const auto& [op, text] : cases) {
        SCOPED_TRACE(text);
        auto encoded = encode_operation(op);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->kind, "git_client.operation");
        EXPECT_EQ(encoded->payload, text);
        // Decoding the emitted text must give back the original operation.
        EXPECT_EQ(decode_operation(encoded->payload), op);
    }
    // A lone \xff is not valid UTF-8, so encoding fails instead of writing a payload.
    auto invalid = encode_operation(StageFile{"\xff"});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code, "vesk.invalid_arguments");
}

TEST(EncodeAction, TextAndValue) {
    using namespace action;
    const std::pair<GitClientAction, std::string> cases[] = {
        {SetDiffLayout{"split"}, R"({"SetDiffLayout":{"layout":"split"}})"},
        {SetShowWhitespace{true}, R"({"SetShowWhitespace":{"on":true}})"},
        {SetSyntaxHighlight{false}, R"({"SetSyntaxHighlight":{"on":false}})"},
        {SetWrapLines{true}, R"({"SetWrapLines":{"on":true}})"},
        {SetFetchPrune{false}, R"({"SetFetchPrune":{"on":false}})"},
    };
    for (const auto& [action, text] : cases) {
        auto encoded = encode_action(action);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->kind, "git_client.action");
        EXPECT_EQ(encoded->payload, text);
        // action_json must dump to the same text as the encoded payload.
        EXPECT_EQ(action_json(action).dump(), text);
        EXPECT_EQ(decode_action(text), action);
    }
    // true selects split and false unified.
    EXPECT_EQ(diff_layout_action(true).layout, "split");
    EXPECT_EQ(diff_layout_action(false).layout, "unified");
}

TEST(TextEncoders, ReadValueParameter) {
    // Each text encoder is tried with the value argument present, absent and invalid.
    const struct {
        vesk_actions::Encoder encoder;
        const char* with_value;
        const char* without_value;
        const char* failure;
    } cases[] = {
        {commit_encoder(), R"({"Commit":{"message":"  fix it "}})", R"({"Commit":{"message":""}})",
         "git commit operation could not be serialized: "},
        {create_branch_encoder(), R"({"CreateBranch":{"name":"  fix it "}})",
         R"({"CreateBranch":{"name":""}})", "git branch operation could not be serialized: "},
        {save_stash_encoder(), R"({"SaveStash":{"message":"  fix it "}})",
         R"({"SaveStash":{"message":""}})", "git stash operation could not be serialized: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.with_value);
        // The value is copied verbatim, including the spaces around it; nothing is trimmed.
        auto given = c.encoder(vesk_actions::ActionArgs().with_text("value", "  fix it "));
        ASSERT_TRUE(given);
        EXPECT_EQ(*given, (vesk_actions::EncodedAction{"git_client.operation", c.with_value}));
        // Without a value argument, the field is written as an empty string rather than refused.
        auto absent = c.encoder(vesk_actions::ActionArgs().with_text("other", "x"));
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->payload, c.without_value);
        auto invalid = c.encoder(vesk_actions::ActionArgs().with_text("value", "\xff"));
        ASSERT_FALSE(invalid);
        EXPECT_EQ(invalid.error().code, "vesk.invalid_arguments");
        // rfind at position 0 checks that the message starts with the prefix; the text after it is
        // not compared.
        EXPECT_EQ(invalid.error().message.rfind(c.failure, 0), 0u) << invalid.error().message;
    }
}

TEST(RiskClass, PerVariant) {
    // One row per variant. The static_assert below stops compilation if a variant is added without
    // a row here.
    const std::pair<GitClientOperation, Risk> cases[] = {
        {ShowChanges{}, Risk::Read},
        {ShowHistory{}, Risk::Read},
        {ShowBranches{}, Risk::Read},
        {OpenChange{}, Risk::Read},
        {OpenCommit{}, Risk::Read},
        {OpenCommitFile{}, Risk::Read},
        {SearchHistory{}, Risk::Read},
        {StageAll{}, Risk::Reversible},
        {UnstageAll{}, Risk::Reversible},
        {StageFile{}, Risk::Reversible},
        {UnstageFile{}, Risk::Reversible},
        {DiscardFile{}, Risk::Destructive},
        {StageHunk{}, Risk::Reversible},
        {UnstageHunk{}, Risk::Reversible},
        {DiscardHunk{}, Risk::Destructive},
        {StageLines{}, Risk::Reversible},
        {UnstageLines{}, Risk::Reversible},
        {DiscardLines{}, Risk::Destructive},
        {Commit{}, Risk::Standard},
        {AmendCommit{}, Risk::Standard},
        {CreateBranch{}, Risk::Standard},
        {CheckoutBranch{}, Risk::Low},
        {DeleteBranch{}, Risk::Destructive},
        {RenameBranch{}, Risk::Standard},
        {SaveStash{}, Risk::Standard},
        {ApplyStash{}, Risk::Standard},
        {PopStash{}, Risk::Standard},
        {DropStash{}, Risk::Destructive},
        {Fetch{}, Risk::Low},
        {Pull{}, Risk::Standard},
        {Push{}, Risk::Standard},
        {AbortMerge{}, Risk::Destructive},
        {FetchAll{}, Risk::Low},
    };
    static_assert(std::size(cases) == std::variant_size_v<GitClientOperation>);
    for (const auto& [op, risk] : cases) {
        SCOPED_TRACE(std::string(operation_name(op)));
        EXPECT_EQ(operation_risk(op), risk);
        const auto spec = operation_action("id", "Label", op);
        EXPECT_EQ(spec.risk(), risk);
        // Only Read operations are marked as leaving the state unchanged.
        EXPECT_EQ(spec.changes_state(), risk != Risk::Read);
        ASSERT_NE(spec.fixed_payload(), nullptr);
        // The action's fixed payload must equal what encode_operation gives for the same
        // operation.
        EXPECT_EQ(*spec.fixed_payload(), *encode_operation(op));
    }
    EXPECT_EQ(operation_group(OpenCommit{}), OperationGroup::Navigation);
    EXPECT_EQ(operation_group(StageAll{}), OperationGroup::LocalChange);
    EXPECT_EQ(operation_group(ApplyStash{}), OperationGroup::LocalChange);
    EXPECT_EQ(operation_group(Fetch{}), OperationGroup::Remote);

    // An operation that cannot be encoded is still offered; invoking it reports why.
    const auto broken = operation_action("stage", "Stage file", StageFile{"\xff"});
    EXPECT_EQ(broken.risk(), Risk::Reversible);
    EXPECT_EQ(broken.encode({}).error().code, "vesk.invalid_arguments");
}

} // namespace
} // namespace git_client
