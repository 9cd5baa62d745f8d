#pragma once

#include <QFont>
#include <QRegion>
#include <QString>

#include "platform/gui/Colors.h"
#include "platform/gui/Rect.h"
#include "platform/gui/TextFormat.h"

class QPainter;

namespace platform {

// A rectangular region object, as the clip operations take it. Created by
// CreateRectRgn, combined by CombineRgn, freed by DeleteObject (or when it
// goes out of scope).
class TRegion {
public:
    TRegion() = default;
    TRegion(TRegion&&) = default;
    TRegion& operator=(TRegion&&) = default;
    TRegion(const TRegion&) = delete;
    TRegion& operator=(const TRegion&) = delete;

    bool IsValid() const { return valid_; }
    const QRegion& Area() const { return area_; }

private:
    friend TRegion CreateRectRgn(int, int, int, int);
    friend int CombineRgn(TRegion&, const TRegion&, const TRegion&, int);
    friend bool DeleteObject(TRegion&);

    QRegion area_;
    bool valid_ = false;
};

// Region kinds returned by CombineRgn and TCanvas::SelectClipRgn.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// CombineRgn modes.
constexpr int RGN_OR = 2;

// The region of columns left .. right - 1 and rows top .. bottom - 1. Edges
// given in reverse order are swapped first; a rectangle without width or
// height gives an empty region.
TRegion CreateRectRgn(int left, int top, int right, int bottom);

// dest = a combined with b by mode; only RGN_OR (the union) is provided, any
// other mode gives ERROR and leaves dest unchanged, as does an invalid
// operand. Returns the kind of the resulting region.
int CombineRgn(TRegion& dest, const TRegion& a, const TRegion& b, int mode);

// Frees the region; false when it was not a valid region.
bool DeleteObject(TRegion& region);

// The drawing surface of a control during one paint, over a QPainter whose
// origin is the control's top-left corner. It keeps a font, a font colour, a
// pen colour and a fill (solid in a colour, or clear), as a device context
// does, and draws with them.
class TCanvas {
public:
    explicit TCanvas(QPainter& painter);

    void SetFont(const QFont& font, TColor color);
    void SetFontColor(TColor color);
    void SetPenColor(TColor color);
    // Makes the fill solid in color (also after SetBrushClear).
    void SetBrushColor(TColor color);
    void SetBrushClear();

    // The rectangle with corners (x1, y1) and (x2, y2): a one-pixel outline
    // in the pen colour around an interior in the fill colour (no interior
    // with a clear fill). The outline runs on columns x1 and x2 - 1 and rows
    // y1 and y2 - 1, so with pen and fill of one colour exactly columns
    // x1 .. x2 - 1 and rows y1 .. y2 - 1 are covered. Corners given in
    // reverse order are swapped. No antialiasing.
    void Rectangle(int x1, int y1, int x2, int y2);

    // Draws text in rect by format (see FormatText for the flags) in the font
    // colour, each line clipped to rect. A solid fill paints each line's cell
    // behind the text; a clear fill leaves the background. With DT_CALCRECT it
    // draws nothing and adjusts rect instead. DT_RTLREADING lays the
    // characters out in right-to-left order. Returns the height of the text.
    int DrawTextEx(const QString& text, TRect& rect, unsigned format);

    // Restricts all further drawing to a copy of region, in the painter's
    // coordinates; nullptr lifts every restriction selected before (the
    // area the toolkit asked to paint still limits drawing). Returns the kind
    // of the new clip region, ERROR for an invalid region.
    int SelectClipRgn(const TRegion* region);

private:
    QPainter& painter_;
    QFont font_;
    TColor fontColor_ = clBlack;
    TColor penColor_ = clBlack;
    TColor brushColor_ = clWhite;
    bool brushClear_ = false;
};

}  // namespace platform
