#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/gui/Rect.h"

namespace platform {

// Format flags of DrawTextEx, values as the window system defines them.
constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_PATH_ELLIPSIS = 0x4000;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;
constexpr unsigned DT_RTLREADING = 0x20000;

// One display line of formatted text.
struct TextLine {
    QString text;                 // the characters drawn, prefix markers removed
    std::vector<int> underlined;  // positions in text of the characters a "&" marks
    int x = 0;                    // left edge of the line
    int y = 0;                    // top of the line's cell
    int width = 0;                // advance width of text
};

struct TextBlock {
    std::vector<TextLine> lines;
    int height = 0;  // lines x line height
};

// Advance width of a run of characters in the font being drawn.
using MeasureText = std::function<int(const QString&)>;

// The widget-free part of DrawTextEx: splits text into display lines and
// places them in rect by format, for a font of the given line height.
//  - Unless DT_NOPREFIX, "&x" stands for x underlined, "&&" for "&", and a
//    final lone "&" is dropped.
//  - DT_SINGLELINE: one line; line breaks are shown as blanks. Otherwise CR LF,
//    a lone CR and a lone LF each start a new line, and with DT_WORDBREAK a
//    line is also broken between words where the next word would pass the
//    right edge (a word wider than the rectangle stays whole on its own line;
//    the blanks at a break are dropped).
//  - DT_LEFT/DT_CENTER/DT_RIGHT place each line; DT_CENTER wins over DT_RIGHT.
//    DT_VCENTER/DT_BOTTOM act on single-line text only (DT_VCENTER wins).
//  - DT_END_ELLIPSIS: a line wider than the rectangle loses characters at its
//    end and gets "...". DT_PATH_ELLIPSIS: the same, but the characters are
//    taken from just before the last "\", so the part from it on stays
//    whole; without a "\" it acts as DT_END_ELLIPSIS.
//  - DT_CALCRECT: ellipses are not applied; rect's right edge is moved so that
//    the rectangle just bounds the widest line, and its bottom to the last
//    line. An empty text has no line.
TextBlock FormatText(const QString& text, TRect& rect, unsigned format, int lineHeight,
                     const MeasureText& measure);

}  // namespace platform
