#include "controls/GradientLabel.h"

#include <QPainter>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/gui/Canvas.h"

using platform::TColor;
using platform::TRect;

namespace {

// The band arithmetic is specified at x86 extended precision: 64-bit
// significand, rounding to nearest with ties to even.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the band painter needs the 80-bit extended format of long double");

// Holds the rounding mode at "to nearest" while the bands are worked out.
class RoundToNearest {
public:
    RoundToNearest() : saved_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~RoundToNearest() { std::fesetround(saved_); }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved_;
};

// The nearest integer to x, ties to even.
long long Nearest(long double x) {
    return static_cast<long long>(std::nearbyintl(x));
}

// a / b divided at extended precision and held as a double.
double ExtendedQuotient(int a, int b) {
    return static_cast<double>(static_cast<long double>(a) / static_cast<long double>(b));
}

// Edges derived from Indent are kept within +-2^30, so that an absurd Indent
// cannot overflow the edge arithmetic; any real control is far inside.
int ClampEdge(long long v) {
    constexpr long long kLimit = 1LL << 30;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

enum class BandDirection { Horizontal, Vertical };

struct BandPlan {
    int start[3];    // red, green, blue of the start colour
    double step[3];  // per-band change of each channel
    double p;        // position step
    int w;           // band size
};

// Bands 0 .. count - 1 with a counter and offsets of type Count.
template <class Count>
void PaintBands(platform::TCanvas& canvas, const BandPlan& plan, int count, const TRect& r,
                BandDirection direction) {
    for (Count i = 0; static_cast<long long>(i) < count; ++i) {
        int c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = plan.start[k] +
                   static_cast<int>(Nearest(static_cast<long double>(i) * plan.step[k]));
        }
        const Count o = static_cast<Count>(Nearest(static_cast<long double>(i) * plan.p));
        const TColor color = c[0] + c[1] * 256 + c[2] * 65536;
        canvas.SetPenColor(color);
        canvas.SetBrushColor(color);
        if (direction == BandDirection::Horizontal) {
            const int x1 = r.Left + static_cast<int>(o);
            const int x2 = std::min(x1 + plan.w + 1, r.Right);
            canvas.Rectangle(x1, r.Top, x2, r.Bottom);
        } else {
            const int y1 = r.Top + static_cast<int>(o);
            const int y2 = std::min(y1 + plan.w + 1, r.Bottom);
            canvas.Rectangle(r.Left, y1, r.Right, y2);
        }
    }
}

// The band painter: n bands fading from cs to ce over r.
void DrawGradientBands(platform::TCanvas& canvas, TColor cs, TColor ce, int n, const TRect& r,
                       BandDirection direction) {
    if (n == 0) {
        n = 1;
    }
    const RoundToNearest rounding;
    const TColor s = platform::ColorToRGB(cs);
    const TColor e = platform::ColorToRGB(ce);
    BandPlan plan{};
    for (int k = 0; k < 3; ++k) {
        plan.start[k] = (s >> (8 * k)) & 0xFF;
        const int d = ((e >> (8 * k)) & 0xFF) - plan.start[k];
        plan.step[k] = ExtendedQuotient(d, n);
    }
    const int extent = direction == BandDirection::Horizontal ? r.Right - r.Left : r.Bottom - r.Top;
    plan.p = ExtendedQuotient(extent, n);
    plan.w = static_cast<int>(std::trunc(plan.p));
    // The counter and offsets are 16-bit, which covers 65535 bands over 65535
    // pixels. Beyond that they are taken 32 bits wide rather than wrapping
    // (a 16-bit counter could never reach a larger count).
    if (n <= 0xFFFF && extent <= 0xFFFF) {
        PaintBands<std::uint16_t>(canvas, plan, n, r, direction);
    } else {
        PaintBands<std::uint32_t>(canvas, plan, n, r, direction);
    }
}

// table[index], or fallback for an index outside the table: the property
// system stores any integer in an enumeration property.
template <class T, std::size_t N>
T Entry(const T (&table)[N], int index, T fallback) {
    return index >= 0 && index < static_cast<int>(N) ? table[index] : fallback;
}

bool IsLineType(TGradientLabel::TGradientType type) {
    return type == TGradientLabel::gtBottomLine || type == TGradientLabel::gtCenterLine ||
           type == TGradientLabel::gtTopLine;
}

// Sets the canvas for the length of one paint.
class CanvasScope {
public:
    CanvasScope(platform::TCanvas*& slot, platform::TCanvas& canvas) : slot_(slot) {
        slot_ = &canvas;
    }
    ~CanvasScope() { slot_ = nullptr; }
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;

private:
    platform::TCanvas*& slot_;
};

}  // namespace

TGradientLabel::TGradientLabel(QWidget* parent)
    : QLabel(parent), colorTo_(platform::clWhite), lineWidth_(2) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resize(65, 17);
}

void TGradientLabel::SetColor(TColor value) {
    colorTo_ = value;
    update();
}

void TGradientLabel::SetEllipsType(TEllipsType value) {
    if (ellipsType_ != value) {
        ellipsType_ = value;
        update();
    }
}

void TGradientLabel::SetGradientType(TGradientType value) {
    gradientType_ = value;
    update();
}

void TGradientLabel::SetIndent(int value) {
    indent_ = value;
    update();
}

void TGradientLabel::SetLineWidth(int value) {
    lineWidth_ = value;
    update();
}

void TGradientLabel::SetTransparentText(bool value) {
    transparentText_ = value;
    update();
}

void TGradientLabel::SetVAlignment(TVAlignment value) {
    vAlignment_ = value;
    update();
}

TColor TGradientLabel::Color() const {
    if (parentColor_) {
        if (const QWidget* parent = parentWidget()) {
            bool ok = false;
            const int parentColor = parent->property("Color").toInt(&ok);
            return ok ? parentColor : platform::clBtnFace;
        }
    }
    return color_;
}

void TGradientLabel::SetControlColor(TColor value) {
    if (value == Color()) {
        return;
    }
    color_ = value;
    parentColor_ = false;
    update();
}

void TGradientLabel::SetParentColor(bool value) {
    if (parentColor_ == value) {
        return;
    }
    if (!value) {
        color_ = Color();  // keeps the colour it had from its parent
    }
    parentColor_ = value;
    update();
}

void TGradientLabel::SetTransparent(bool value) {
    if (transparent_ != value) {
        transparent_ = value;
        update();
    }
}

void TGradientLabel::SetShowAccelChar(bool value) {
    if (showAccelChar_ != value) {
        showAccelChar_ = value;
        update();
    }
}

TGradientLabel::TTextLayout TGradientLabel::Layout() const {
    const Qt::Alignment v = alignment() & Qt::AlignVertical_Mask;
    if (v == Qt::AlignVCenter) {
        return tlCenter;
    }
    if (v == Qt::AlignBottom) {
        return tlBottom;
    }
    return tlTop;
}

void TGradientLabel::SetLayout(TTextLayout value) {
    static constexpr Qt::Alignment kFlag[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    const Qt::Alignment flag = Entry(kFlag, value, Qt::Alignment());
    if (flag != Qt::Alignment()) {
        setAlignment((alignment() & ~Qt::AlignVertical_Mask) | flag);
    }
}

TGradientLabel::TAlignment TGradientLabel::Alignment() const {
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    if (h == Qt::AlignRight) {
        return taRightJustify;
    }
    if (h == Qt::AlignHCenter) {
        return taCenter;
    }
    return taLeftJustify;
}

void TGradientLabel::SetAlignment(TAlignment value) {
    static constexpr Qt::Alignment kFlag[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    const Qt::Alignment flag = Entry(kFlag, value, Qt::Alignment());
    if (flag != Qt::Alignment()) {
        setAlignment((alignment() & ~Qt::AlignHorizontal_Mask) | flag);
    }
}

unsigned TGradientLabel::CaptionFlags() const {
    using namespace platform;
    static constexpr unsigned kAlignment[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    static constexpr unsigned kVertical[] = {DT_TOP, DT_VCENTER, DT_BOTTOM};
    static constexpr unsigned kEllipsis[] = {0, DT_END_ELLIPSIS, DT_PATH_ELLIPSIS};
    // A value outside its enumeration adds no flag.
    unsigned flags = kAlignment[Alignment()];
    flags |= wordWrap() ? DT_WORDBREAK : DT_SINGLELINE;
    flags |= kVertical[Layout()];
    flags |= Entry(kEllipsis, ellipsType_, 0u);
    flags |= ShowAccelChar() ? 0 : DT_NOPREFIX;
    flags |= Entry(kVertical, vAlignment_, 0u);
    // The right-to-left adjustment: right-to-left alignment mirrors the
    // horizontal placement, right-to-left reading reverses the text order.
    if (layoutDirection() == Qt::RightToLeft) {
        if ((flags & DT_RIGHT) != 0) {
            flags &= ~DT_RIGHT;
        } else if ((flags & DT_CENTER) == 0) {
            flags |= DT_RIGHT;
        }
        flags |= DT_RTLREADING;
    }
    return flags;
}

void TGradientLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    platform::TCanvas canvas(painter);
    const CanvasScope scope(canvas_, canvas);
    Paint();
}

void TGradientLabel::Paint() {
    using namespace platform;
    TCanvas& canvas = Canvas();
    const TRect client{0, 0, width(), height()};
    const TColor color = Color();

    // 1-2. Measure the caption: line breaks start lines and "&" is a prefix
    // marker here, whatever WordWrap and ShowAccelChar say.
    TRect r = client;
    canvas.SetFont(font(), FromQColor(palette().color(QPalette::Active, QPalette::WindowText)));
    canvas.DrawTextEx(text(), r, DT_CALCRECT);
    const int textWidth = r.Right - r.Left;

    // 3.
    r = client;
    const int bands = width() / 4;

    // 4. Background.
    if (!transparent_) {
        if (colorTo_ == clNone || IsLineType(gradientType_)) {
            canvas.SetBrushColor(color);
            canvas.SetPenColor(color);
            canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        } else {
            DrawGradientBands(canvas, color, colorTo_, bands, r,
                              gradientType_ == gtFullVertical ? BandDirection::Vertical
                                                              : BandDirection::Horizontal);
        }
    }

    // 5. The strip, 2 pixels high whatever LineWidth holds.
    switch (gradientType_) {
        case gtBottomLine:
            r.Top = r.Bottom - 2;
            break;
        case gtCenterLine:
            r.Top = r.Top + (r.Bottom - r.Top) / 2;
            r.Bottom = r.Top + 2;
            break;
        case gtTopLine:
            r.Bottom = r.Top + 2;
            break;
        case gtFullHorizontal:
        case gtFullVertical:
            break;
    }

    // 6. The line.
    if (IsLineType(gradientType_)) {
        TRegion a;
        TRegion b;
        TRegion s;
        if (transparentText_) {
            // Only the parts of the strip beside the caption. The clip is given
            // in the painter's coordinates, the control's own, so the strip
            // needs no shift by the control's position.
            const TRect r2 = r;
            const long long l = r2.Left;
            const long long rt = r2.Right;
            const long long tw = textWidth;
            const long long in = indent_;
            s = CreateRectRgn(r2.Left, r2.Top, r2.Right, r2.Bottom);
            switch (Alignment()) {
                case taLeftJustify:
                    a = CreateRectRgn(r2.Left, r2.Top, ClampEdge(l + in), r2.Bottom);
                    b = CreateRectRgn(ClampEdge(l + in + tw), r2.Top, r2.Right, r2.Bottom);
                    break;
                case taRightJustify:
                    a = CreateRectRgn(r2.Left, r2.Top, ClampEdge(rt - tw - in), r2.Bottom);
                    b = CreateRectRgn(ClampEdge(rt - in), r2.Top, r2.Right, r2.Bottom);
                    break;
                case taCenter: {
                    const long long h = (rt - l - tw) / 2;
                    a = CreateRectRgn(r2.Left, r2.Top, ClampEdge(l + h), r2.Bottom);
                    b = CreateRectRgn(ClampEdge(l + tw + h), r2.Top, r2.Right, r2.Bottom);
                    break;
                }
            }
            CombineRgn(s, a, b, RGN_OR);
            canvas.SelectClipRgn(&s);
        }
        DrawGradientBands(canvas, color, colorTo_, bands, r, BandDirection::Horizontal);
        if (transparentText_) {
            canvas.SelectClipRgn(nullptr);
            DeleteObject(a);
            DeleteObject(b);
            DeleteObject(s);
        }
    }

    // 7. The caption, on a transparent background.
    r = client;
    canvas.SetBrushClear();
    const unsigned flags = CaptionFlags();
    switch (Alignment()) {
        case taLeftJustify:
            r.Left = ClampEdge(static_cast<long long>(r.Left) + indent_);
            break;
        case taRightJustify:
            r.Right = ClampEdge(static_cast<long long>(r.Right) - indent_);
            break;
        case taCenter:
            break;
    }
    // The label's own Enabled: a disabled parent leaves the caption as it is.
    if (!testAttribute(Qt::WA_ForceDisabled)) {
        canvas.DrawTextEx(text(), r, flags);
    } else {
        OffsetRect(r, 1, 1);
        canvas.SetFontColor(clBtnHighlight);
        canvas.DrawTextEx(text(), r, flags);
        OffsetRect(r, -1, -1);
        canvas.SetFontColor(clBtnShadow);
        canvas.DrawTextEx(text(), r, flags);
    }
}
