#pragma once
// The two themes: colour roles and layout metrics named by the screens.

#include "vesk_ui/geometry.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vesk_ui {

enum class ThemeKind { Dark, Light };

// A filled shape that carries text (a chip, a filled button). When `outline` is opaque it is
// drawn as a one-pixel border and is what sets the shape apart from the surface behind it.
struct FillColors {
    Color fill;
    Color text;
    Color outline{0, 0, 0, 0};
    Color boundary() const { return outline.a == 255 ? outline : fill; }
};

struct Colors {
    Color background; // window background behind everything
    Color raised;     // content surfaces
    Color panel;      // side panels, header bands, cards
    Color edge;       // one-pixel borders
    Color accent;     // current tab, primary buttons, selection bar
    Color id;         // object ids, quiet hints
    Color primary;    // primary text
    Color muted;      // secondary text
    Color body_text;  // long-form text (commit bodies)
    Color syntax;     // plain code text when highlighting
    Color separator;  // gutter and column separators
    Color link;       // accent-coloured text on surfaces: links, the current branch
    Color error;      // error text and its mark
    Color focus;      // keyboard focus ring
    Color indicator;  // the bar beside a selected row or picked line
    Color diff_added;   // the row of an added line
    Color diff_removed; // the row of a removed line
    Color picked_line;  // the row of a changed line picked for staging
    FillColors on_accent;   // accent fill: primary buttons, the current tab, toggles that are on
    FillColors danger;      // an armed destructive button
    FillColors avatar;      // `fill` unused: initials drawn on a categorical colour
    FillColors head_chip;   // ref chips in the history list
    FillColors branch_chip;
    FillColors remote_chip;
    FillColors tag_chip;
    Color chip;       // neutral chip fill
    Color graph_a;    // first commit-graph lane colour
    Color graph_b;    // fifth commit-graph lane colour
    std::array<Color, 6> palette; // semantic slots: 0 added/green, 1 modified/amber,
                                  // 2 removed/red, 3 renamed/violet, 4 blue, 5 teal
    bool dark = true;

    // A surface lifted above `raised` by f (0 … 1): selection fills use 0.72,
    // hairlines 0.35. Always opaque.
    Color lift(double f) const;
    // One of six distinguishable colours; i is taken modulo 6.
    Color categorical(std::size_t i) const;
    // The selected-row fill of lists.
    Color selected() const { return lift(0.72); }
};

// What a foreground colour must achieve against the colour behind it.
enum class ContrastNeed {
    Text,      // normal-size text
    LargeText, // text of 18 pt, or 14 pt bold, and larger
    Boundary,  // a control's boundary or a state indicator
};

struct ContrastPair {
    std::string_view what;
    Color fore;
    Color back;
    ContrastNeed need;
};

// Every foreground/background pairing the screens draw with these colours.
std::vector<ContrastPair> contrast_pairs(const Colors& c);

struct Metrics {
    double row_gap = 4;
    double gap = 8;
    double pad = 12;
    double min_text = 24;
};

struct Theme {
    ThemeKind kind = ThemeKind::Dark;
    Colors colors;
    Metrics metrics;

    static Theme dark();
    static Theme light();
    static Theme of(ThemeKind kind) { return kind == ThemeKind::Dark ? dark() : light(); }
};

} // namespace vesk_ui
