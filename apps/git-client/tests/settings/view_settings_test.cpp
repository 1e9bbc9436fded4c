#include "settings/settings_sync.h"
#include "settings/view_settings.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

using app_state::Document;
using nlohmann::json;

const json kStoredDefaults = json::parse(
    R"({"diff_layout":"unified","show_whitespace":false,"syntax_highlight":true,"wrap_lines":false,"fetch_prune":false})");

TEST(ViewSettings, ReadRules) {
    struct Case {
        const char* stored;
        ViewSettings expected;
    };
    const Case cases[] = {
        {R"({})", {}},
        {R"({"settings":"not a map"})", {}},
        {R"({"settings":{}})", {}},
        {R"({"settings":{"diff_layout":"split","show_whitespace":true,"syntax_highlight":false,
             "wrap_lines":true}})",
         {true, true, false, true}},
        {R"({"settings":{"diff_layout":"Split"}})", {}},
        {R"({"settings":{"diff_layout":true}})", {}},
        {R"({"settings":{"syntax_highlight":"false"}})", {}},
        {R"({"settings":{"syntax_highlight":0,"wrap_lines":1,"show_whitespace":"true"}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Document doc(json::parse(c.stored));
        const json before = doc.root();
        EXPECT_EQ(read_settings(doc), c.expected);
        EXPECT_EQ(doc.root(), before); // reading changes nothing
        EXPECT_EQ(load_settings(doc), c.expected);
        EXPECT_TRUE(doc.root()["settings"].is_object()); // load makes the map
    }
}

TEST(ViewSettings, SaveAndApply) {
    Document doc(json::parse(R"({"settings":[1],"other":{"x":1}})"));
    ASSERT_TRUE(save_settings(doc, ViewSettings{}));
    EXPECT_EQ(doc.root()["settings"], kStoredDefaults);
    EXPECT_EQ(doc.root()["other"], json::parse(R"({"x":1})"));

    using namespace action;
    const std::pair<GitClientAction, std::pair<const char*, json>> cases[] = {
        {SetDiffLayout{"split"}, {"diff_layout", "split"}},
        {SetDiffLayout{"side-by-side"}, {"diff_layout", "unified"}},
        {SetDiffLayout{"split"}, {"diff_layout", "split"}},
        {SetDiffLayout{"Split"}, {"diff_layout", "unified"}},
        {SetShowWhitespace{true}, {"show_whitespace", true}},
        {SetSyntaxHighlight{false}, {"syntax_highlight", false}},
        {SetWrapLines{true}, {"wrap_lines", true}},
        {SetFetchPrune{true}, {"fetch_prune", true}},
    };
    for (const auto& [action, written] : cases) {
        ASSERT_TRUE(apply_action(doc, action));
        EXPECT_EQ(doc.root()["settings"][written.first], written.second);
    }
    EXPECT_EQ(read_settings(doc), (ViewSettings{false, true, false, true, true}));

    // Applying to a document without the map creates it.
    Document empty;
    ASSERT_TRUE(apply_action(empty, SetWrapLines{true}));
    EXPECT_EQ(empty.root(), json::parse(R"({"settings":{"wrap_lines":true}})"));
}

TEST(ViewSettings, DecoderAppliesThroughRegistry) {
    vesk_actions::ActionRegistry registry;
    register_settings_decoder(registry);
    Document doc;
    ASSERT_TRUE(
        registry.dispatch_by({"git_client.action", R"({"SetSyntaxHighlight":{"on":false}})"}, doc));
    EXPECT_FALSE(read_settings(doc).syntax_highlight);
    ASSERT_TRUE(registry.report_typed_action("git.diff-layout", "Split", std::string(kActionKind),
                                             action_json(diff_layout_action(true)), doc));
    EXPECT_TRUE(read_settings(doc).split);

    auto refused = registry.dispatch_by({"git_client.action", R"({"SetWrapLines":{"on":1}})"}, doc);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "vesk.invalid_payload");
    EXPECT_EQ(
        refused.error().message,
        "git_client.action: invalid type: integer `1`, expected a boolean at line 1 column 23");
    EXPECT_FALSE(read_settings(doc).wrap_lines);
}

TEST(SettingsSync, FirstUpdateWritesDefaultsThenFollowsDocument) {
    Document doc;
    SettingsSync sync;
    EXPECT_EQ(sync.update(doc), ViewSettings{});
    EXPECT_TRUE(sync.synchronised());
    EXPECT_EQ(doc.root()["settings"], kStoredDefaults);

    // A change written by someone else shows at the next update.
    ASSERT_TRUE(apply_action(doc, action::SetSyntaxHighlight{false}));
    EXPECT_FALSE(sync.update(doc).syntax_highlight);
}

TEST(SettingsSync, StoredValueWinsUnlessForced) {
    const json stored = json::parse(R"({"settings":{"diff_layout":"unified","wrap_lines":true}})");
    {
        Document doc(stored);
        SettingsSync sync(/*split_forced=*/false);
        EXPECT_FALSE(sync.update(doc).split);
        EXPECT_TRUE(sync.working().wrap_lines);
        EXPECT_EQ(doc.root()["settings"]["diff_layout"], "unified");
    }
    {
        Document doc(stored);
        SettingsSync sync(/*split_forced=*/true);
        EXPECT_TRUE(sync.working().split);
        EXPECT_TRUE(sync.update(doc).split);
        EXPECT_EQ(doc.root()["settings"]["diff_layout"], "split");
        // The forced copy overwrote everything with its own values.
        EXPECT_EQ(doc.root()["settings"]["wrap_lines"], false);
        // After the first update the document rules again.
        ASSERT_TRUE(apply_action(doc, action::SetDiffLayout{"unified"}));
        EXPECT_FALSE(sync.update(doc).split);
    }
}

} // namespace
} // namespace git_client
