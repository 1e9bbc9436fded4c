#pragma once
// Text drawing shared by the screens: the code style, line heights, fast
// code-font widths, and drawing in one style.

#include "vesk_ui/frame.h"
#include "vesk_ui/text.h"

#include <cmath>
#include <string>
#include <string_view>

namespace git_client {

inline vesk_ui::TextStyle code_style(double size) {
    return {size, 0, vesk_ui::FontFamily::Code};
}

// The line height of a style (the same for every text in it), measured
// without shaping any text.
inline double line_height(const vesk_ui::TextRenderer& text, const vesk_ui::TextStyle& style) {
    return text.measure_with({}, style).height;
}

// Widths of code-font text at one size. In a fixed-pitch font, printable ASCII
// is as wide as its length in advances, which spares the shaping that a
// measurement costs; the pitch is checked once (ligature-prone text included)
// and anything else is measured.
class CodeMeasure {
public:
    CodeMeasure(const vesk_ui::TextRenderer& text, double size) : text_(text), size_(size) {
        constexpr std::string_view kProbe = "iM ->!=0_";
        const double m = text.measure_styled("M", size).width;
        if (m > 0 &&
            std::abs(text.measure_styled(kProbe, size).width - m * double(kProbe.size())) < 1e-6)
            advance_ = m;
    }
    double width(std::string_view s) const {
        if (advance_ > 0 && printable_ascii(s))
            return advance_ * double(s.size());
        return text_.measure_styled(s, size_).width;
    }

private:
    static bool printable_ascii(std::string_view s) {
        for (char ch : s)
            if (ch < 0x20 || ch > 0x7e)
                return false;
        return true;
    }
    const vesk_ui::TextRenderer& text_;
    double size_;
    double advance_ = 0; // 0 when the font is not fixed-pitch
};

// Added and removed line counts as the screens show them: "+3 -1" in file
// lists, "+3  \u22121" (wider, with a minus sign) above a diff.
enum class CountsStyle { List, DiffHeader };
inline std::string line_counts(std::size_t added, std::size_t removed,
                               CountsStyle style = CountsStyle::List) {
    return "+" + std::to_string(added) + (style == CountsStyle::List ? " -" : "  \u2212") +
           std::to_string(removed);
}

inline void draw_text(vesk_ui::Frame& frame, std::string_view text, vesk_ui::Point pos,
                      const vesk_ui::TextStyle& style, vesk_ui::Color color) {
    frame.text().draw_with(frame, text, pos, style, color);
}

} // namespace git_client
