// The text field: editing, cursor movement, selection, clipboard, input methods.
#include "test_env.h"

#include "vesk_ui/frame_qt.h"
#include "vesk_ui/harness.h"
#include "vesk_ui/text_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace vesk_ui;

namespace {

class UiTextInput : public ::testing::Test {
protected:
    void SetUp() override { vesk_ui_test::use_offscreen(); }

    static KeyEvent key(Key k, Modifiers m = {}) { return KeyEvent{k, "", m, false, false}; }
    static KeyEvent text(std::string t) {
        return KeyEvent{Key::None, std::move(t), {}, false, false};
    }
    static KeyEvent ctrl(std::string letter) {
        return KeyEvent{Key::None, std::move(letter), {false, true, false, false}, false, false};
    }
    static void type(TextInput& in, std::string_view s) {
        for (char c : s)
            ASSERT_TRUE(in.handle_event(text(std::string(1, c))));
    }
    void draw(TextInput& in) {
        QImage img(400, 120, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        Frame f = make_frame(p, {400, 120}, 1.0, Theme::dark(), tr_);
        in.draw(f, in.layout());
    }
    TextRenderer tr_;
};

TEST_F(UiTextInput, TypingDeletingAndMovingByCharacterAndWord) {
    TextInput in = TextInput::local().with_id("x");
    in.focus();
    type(in, "hello brave world");
    EXPECT_EQ(in.text(), "hello brave world");
    EXPECT_TRUE(in.handle_event(key(Key::Backspace)));
    EXPECT_EQ(in.text(), "hello brave worl");
    EXPECT_TRUE(in.handle_event(key(Key::Backspace, {false, true})));
    EXPECT_EQ(in.text(), "hello brave ");
    EXPECT_TRUE(in.handle_event(key(Key::Home)));
    EXPECT_EQ(in.cursor(), 0u);
    EXPECT_TRUE(in.handle_event(key(Key::ArrowRight, {false, true})));
    EXPECT_EQ(in.cursor(), 5u);
    EXPECT_TRUE(in.handle_event(key(Key::Delete)));
    EXPECT_EQ(in.text(), "hellobrave ");
    EXPECT_TRUE(in.handle_event(key(Key::End)));
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft, {false, true})));
    EXPECT_EQ(in.cursor(), 0u); // "hellobrave" is one word
    // Graphemes are never split: a combining sequence and an emoji with a
    // skin-tone modifier each go with one key press.
    in.set_text("ae\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    EXPECT_TRUE(in.handle_event(key(Key::Backspace)));
    EXPECT_EQ(in.text(), "ae\xcc\x81");
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft)));
    EXPECT_EQ(in.cursor(), 1u);
    // Releases and unfocused fields take nothing.
    EXPECT_FALSE(in.handle_event(KeyEvent{Key::None, "z", {}, true, false}));
    in.blur();
    EXPECT_FALSE(in.handle_event(text("z")));
    EXPECT_EQ(in.text(), "ae\xcc\x81");
}

TEST_F(UiTextInput, SelectionWithKeyboardAndClipboard) {
    TextInput in = TextInput::local();
    in.focus();
    type(in, "alpha beta");
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft, {true, true, false, false})));
    EXPECT_EQ(in.selected_text(), "beta");
    EXPECT_TRUE(in.handle_event(ctrl("c")));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "beta");
    EXPECT_TRUE(in.handle_event(ctrl("x")));
    EXPECT_EQ(in.text(), "alpha ");
    EXPECT_TRUE(in.handle_event(key(Key::Home)));
    EXPECT_TRUE(in.handle_event(ctrl("v")));
    EXPECT_EQ(in.text(), "betaalpha ");
    EXPECT_TRUE(in.handle_event(ctrl("a")));
    EXPECT_EQ(in.selected_text(), "betaalpha ");
    type(in, "z");
    EXPECT_EQ(in.text(), "z");
    // Shift+arrow without a word modifier extends by one character; a plain
    // arrow collapses the selection at its edge.
    in.set_text("abc");
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft, {true})));
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft, {true})));
    EXPECT_EQ(in.selected_text(), "bc");
    EXPECT_TRUE(in.handle_event(key(Key::ArrowLeft)));
    EXPECT_EQ(in.cursor(), 1u);
    EXPECT_EQ(in.selected_text(), "");
    // Pasted line breaks become spaces in a single-line field.
    QGuiApplication::clipboard()->setText("one\ntwo\r\n");
    in.set_text("");
    EXPECT_TRUE(in.handle_event(ctrl("v")));
    EXPECT_EQ(in.text(), "one two ");
}

TEST_F(UiTextInput, PasswordsAreNeverCopied) {
    TextInput in = TextInput::local().with_kind(4);
    in.focus();
    type(in, "secret");
    QGuiApplication::clipboard()->setText("before");
    in.select_all();
    EXPECT_TRUE(in.handle_event(ctrl("c")));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    EXPECT_EQ(in.access_node("Password").value, "");
    EXPECT_TRUE(in.access_node("Password").secret);
    EXPECT_EQ(in.access_node("Password").caret, 0u) << "not even its length";

    // Nor kept in an edit history, nor left behind by wipe().
    EXPECT_TRUE(in.handle_event(key(Key::Backspace)));
    EXPECT_FALSE(in.handle_event(ctrl("z")));
    EXPECT_EQ(in.text(), "");
    type(in, "other");
    in.wipe();
    EXPECT_EQ(in.text(), "");
    EXPECT_FALSE(in.handle_event(ctrl("z")));
    EXPECT_EQ(in.text(), "");

    // An ordinary field wiped forgets its history too.
    TextInput plain = TextInput::local();
    plain.focus();
    type(plain, "name");
    plain.wipe();
    EXPECT_FALSE(plain.handle_event(ctrl("z")));
    EXPECT_EQ(plain.text(), "");
}

TEST_F(UiTextInput, MultiLineTakesShiftEnterAndLeavesEnterToTheApplication) {
    TextInput multi = TextInput::local().with_multiline(true);
    multi.focus();
    type(multi, "summary");
    EXPECT_FALSE(multi.handle_event(key(Key::Enter)));
    EXPECT_TRUE(multi.handle_event(key(Key::Enter, {true})));
    type(multi, "body line");
    EXPECT_EQ(multi.text(), "summary\nbody line");
    EXPECT_TRUE(multi.handle_event(key(Key::ArrowUp)));
    EXPECT_LE(multi.cursor(), 7u);
    EXPECT_TRUE(multi.handle_event(key(Key::End)));
    EXPECT_EQ(multi.cursor(), 7u);
    EXPECT_TRUE(multi.handle_event(key(Key::ArrowDown)));
    EXPECT_TRUE(multi.handle_event(key(Key::End)));
    EXPECT_EQ(multi.cursor(), multi.text().size());

    TextInput single = TextInput::local();
    single.focus();
    EXPECT_FALSE(single.handle_event(key(Key::Enter, {true})));
    EXPECT_FALSE(single.handle_event(key(Key::ArrowUp)));
    EXPECT_FALSE(single.handle_event(key(Key::Escape)));
}

TEST_F(UiTextInput, InputMethodCompositionIsShownThenCommitted) {
    TextInput in = TextInput::local();
    in.focus();
    type(in, "ab");
    EXPECT_TRUE(in.handle_event(ImePreedit{"にほ", 2}));
    EXPECT_EQ(in.preedit(), "にほ");
    EXPECT_EQ(in.text(), "ab");
    draw(in); // composition is drawn without touching the text
    EXPECT_TRUE(in.handle_event(ImeCommit{"日本"}));
    EXPECT_EQ(in.preedit(), "");
    EXPECT_EQ(in.text(), "ab日本");
    in.blur();
    EXPECT_FALSE(in.handle_event(ImeCommit{"x"}));
}

TEST_F(UiTextInput, MouseSelectsAndFocuses) {
    TextInput in = TextInput::local().with_placeholder("type");
    in.set_text("drag across this text");
    in.set_layout({10, 10, 390, 50});
    draw(in);
    // A press outside the layout is not taken.
    in.handle_event(PointerMove{5, 5});
    EXPECT_FALSE(in.handle_event(PointerPress{}));
    EXPECT_FALSE(in.focused());
    in.handle_event(PointerMove{12, 30});
    EXPECT_TRUE(in.handle_event(PointerPress{}));
    EXPECT_TRUE(in.focused());
    EXPECT_EQ(in.cursor(), 0u);
    in.handle_event(PointerMove{389, 30});
    EXPECT_TRUE(in.handle_event(PointerRelease{}));
    EXPECT_EQ(in.selected_text(), "drag across this text");
    // Double click selects the word under the pointer.
    in.handle_event(PointerMove{14, 30});
    EXPECT_TRUE(in.handle_event(PointerPress{PointerButton::Primary, 2}));
    EXPECT_EQ(in.selected_text(), "drag");
}

TEST_F(UiTextInput, AccessibilityActionsAndNoLengthLimit) {
    TextInput in = TextInput::local().with_id("git.commit-message").with_placeholder("Summary…");
    EXPECT_TRUE(in.perform_action({AccessActionKind::Focus, ""}));
    EXPECT_TRUE(in.focused());
    EXPECT_TRUE(in.perform_action({AccessActionKind::SetValue, "fix"}));
    EXPECT_TRUE(in.perform_action({AccessActionKind::ReplaceSelection, " it"}));
    EXPECT_EQ(in.text(), "fix it");
    AccessNode n = in.access_node("Commit message");
    EXPECT_EQ(n.id, "git.commit-message");
    EXPECT_EQ(n.role, AccessRole::TextField);
    EXPECT_EQ(n.value, "fix it");
    EXPECT_TRUE(n.focused);
    EXPECT_EQ(n.caret, 6u);
    EXPECT_EQ(n.anchor, 6u);
    EXPECT_FALSE(n.secret);
    std::string big(200000, 'x');
    in.set_text(big);
    EXPECT_EQ(in.text().size(), big.size());
    in.set_layout({0, 0, 300, 40});
    draw(in);
    // Clicking into a very long line stays cheap (no per-character re-measuring).
    in.handle_event(PointerMove{150, 20});
    EXPECT_TRUE(in.handle_event(PointerPress{}));
    EXPECT_GT(in.cursor(), 0u);
}

TEST_F(UiTextInput, UndoAndRedoGoBackAWordOrAnEditAtATime) {
    TextInput in = TextInput::local().with_multiline(true);
    in.focus();
    type(in, "fix the parser");
    EXPECT_TRUE(in.handle_event(key(Key::Backspace)));
    EXPECT_TRUE(in.handle_event(key(Key::Backspace)));
    EXPECT_TRUE(in.handle_event(key(Key::Enter, {true})));
    type(in, "body");
    const KeyEvent redo_shift{Key::None, "z", {true, true, false, false}, false, false};
    // Each step: the line break, the two erased characters, then word by word.
    const char* steps[] = {"fix the pars\n", "fix the pars", "fix the parser",
                           "fix the ",       "fix ",         ""};
    for (const char* want : steps) {
        EXPECT_TRUE(in.handle_event(ctrl("z")));
        EXPECT_EQ(in.text(), want);
    }
    EXPECT_FALSE(in.handle_event(ctrl("z"))); // nothing left to undo
    EXPECT_TRUE(in.handle_event(redo_shift));
    EXPECT_EQ(in.text(), "fix ");
    EXPECT_TRUE(in.handle_event(ctrl("y")));
    EXPECT_EQ(in.text(), "fix the ");
    // A new edit drops what was undone; a cursor move starts a new step.
    type(in, "lexer");
    EXPECT_FALSE(in.handle_event(ctrl("y")));
    EXPECT_TRUE(in.handle_event(key(Key::Home)));
    type(in, "x");
    EXPECT_TRUE(in.handle_event(ctrl("z")));
    EXPECT_EQ(in.text(), "fix the lexer");
    // Cut and paste are steps of their own; set_text starts a new history.
    in.select_all();
    EXPECT_TRUE(in.handle_event(ctrl("x")));
    EXPECT_EQ(in.text(), "");
    EXPECT_TRUE(in.handle_event(ctrl("z")));
    EXPECT_EQ(in.text(), "fix the lexer");
    in.set_text("loaded");
    EXPECT_FALSE(in.handle_event(ctrl("z")));
    EXPECT_EQ(in.text(), "loaded");
}

TEST_F(UiTextInput, MultiLineWrapsAtTheFieldWidthAndScrollsItsRows) {
    TextInput in = TextInput::local().with_multiline(true);
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    in.set_text(words + "\nsecond");
    EXPECT_EQ(in.row_count(0), 2u); // no width: one row per line
    EXPECT_EQ(in.row_count(2000), 2u);
    const std::size_t rows = in.row_count(160);
    EXPECT_GE(rows, 4u);
    // A single-line field never wraps.
    TextInput single = TextInput::local();
    single.set_text(words);
    EXPECT_EQ(single.row_count(160), 1u);

    // The arrows move by drawn row: down from the start lands on the second
    // row of the first line, not on the second line.
    in.set_layout({0, 0, 160, 60});
    in.focus();
    EXPECT_TRUE(in.handle_event(key(Key::Home, {false, true})));
    EXPECT_TRUE(in.handle_event(key(Key::ArrowDown)));
    EXPECT_GT(in.cursor(), 0u);
    EXPECT_LT(in.cursor(), words.size());
    EXPECT_EQ(words[in.cursor() - 1], ' '); // the row starts after a word break
    // Drawing wrapped rows with the cursor on a later row.
    draw(in);

    // Triple click selects the whole line, across its rows.
    in.handle_event(PointerMove{20, 9});
    EXPECT_TRUE(in.handle_event(PointerPress{PointerButton::Primary, 3}));
    EXPECT_EQ(in.selected_text(), words);
    // The wheel scrolls the rows under the pointer without moving the cursor;
    // a press then lands on the row shown there.
    const std::size_t cursor = in.cursor();
    EXPECT_TRUE(in.handle_event(Scroll{0, -1, true}));
    EXPECT_FALSE(in.handle_event(Scroll{0, -100, true})); // already at the bottom
    EXPECT_EQ(in.cursor(), cursor);
    in.handle_event(PointerMove{20, 52});
    EXPECT_TRUE(in.handle_event(PointerPress{}));
    EXPECT_GT(in.cursor(), words.size()); // on "second"
    in.handle_event(PointerRelease{});
}

TEST_F(UiTextInput, TheFirstLineShowsItsLengthInColumnsPastItsLimits) {
    // Columns are characters, not bytes ("é" takes two); only the first line
    // counts.
    auto repeated = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += "\xC3\xA9";
        return s;
    };
    const Colors colors = Theme::dark().colors;
    const struct {
        std::size_t columns;
        const char* shown; // nullptr: no count
        Color color;
    } cases[] = {{50, nullptr, {}}, {51, "51", colors.muted}, {72, "72", colors.muted},
                 {73, "73", colors.palette[2]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        TextInput in = TextInput::local().with_multiline(true).with_first_line_limits(50, 72);
        in.set_text(repeated(c.columns) + "\n" + repeated(100));
        auto harness = FrameHarness::new_with_theme(
            std::make_unique<DrawingWidget>([&](Frame& f, Size) { in.draw(f, {0, 0, 300, 160}); }),
            300, 160, state::State::create(ThemeKind::Dark));
        harness.record_draws();
        harness.render();
        const DrawLog& log = harness.last_draw();
        EXPECT_EQ(log.count("100"), 0u);
        if (!c.shown) {
            EXPECT_TRUE(log.texts.empty());
            continue;
        }
        const DrawLog::Text* count = log.find(c.shown);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->color, c.color);
        EXPECT_GT(count->pos.x, 250) << "in the gutter at the right";
    }
}

} // namespace
