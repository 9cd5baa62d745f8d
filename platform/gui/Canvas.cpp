/*
 * Implements GDI-style regions and drawing on top of a QPainter. The canvas keeps its own font,
 * pen and brush state, which the drawing calls read and turn into painter calls. Regions carry a
 * validity flag apart from their area, so an empty region can still be combined or selected as a
 * clip, while a deleted one gives ERROR.
 */
#include "platform/gui/Canvas.h"

#include <QFontMetrics>
#include <QList>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <utility>

namespace platform {

namespace {

int KindOf(const QRegion& region) {
    if (region.isEmpty()) {
        return NULLREGION;
    }
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

TRegion CreateRectRgn(int left, int top, int right, int bottom) {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    TRegion region;
    region.valid_ = true;
    // Equal edges give a valid region with no area: (5, 0, 5, 10) is still usable and counts as
    // NULLREGION.
    if (left < right && top < bottom) {
        region.area_ = QRegion(left, top, right - left, bottom - top);
    }
    return region;
}

int CombineRgn(TRegion& dest, const TRegion& a, const TRegion& b, int mode) {
    // The destination must already be a valid region, even though its old area is replaced. It may
    // also be one of the sources.
    if (mode != RGN_OR || !dest.valid_ || !a.valid_ || !b.valid_) {
        return ERROR;
    }
    dest.area_ = a.area_.united(b.area_);
    return KindOf(dest.area_);
}

bool DeleteObject(TRegion& region) {
    const bool was = region.valid_;
    region.area_ = QRegion();
    region.valid_ = false;
    return was;
}

TCanvas::TCanvas(QPainter& painter) : painter_(painter), font_(painter.font()) {}

void TCanvas::SetFont(const QFont& font, TColor color) {
    font_ = font;
    fontColor_ = color;
}

void TCanvas::SetFontColor(TColor color) {
    fontColor_ = color;
}

void TCanvas::SetPenColor(TColor color) {
    penColor_ = color;
}

void TCanvas::SetBrushColor(TColor color) {
    brushColor_ = color;
    // Choosing a colour also ends the clear state set by SetBrushClear().
    brushClear_ = false;
}

void TCanvas::SetBrushClear() {
    brushClear_ = true;
}

// The right and bottom edges are exclusive: (0, 0, 10, 5) paints columns 0 to 9 and rows 0 to 4,
// with the border inside.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    if (x1 == x2 || y1 == y2) {
        return;
    }
    const QColor pen = ToQColor(penColor_);
    if (!brushClear_) {
        const QColor fill = ToQColor(brushColor_);
        // With equal colours the border would not show, so one fill does for both.
        if (fill == pen) {
            painter_.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), fill);
            return;
        }
        painter_.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), fill);
    }
    painter_.fillRect(QRect(x1, y1, x2 - x1, 1), pen);
    painter_.fillRect(QRect(x1, y2 - 1, x2 - x1, 1), pen);
    painter_.fillRect(QRect(x1, y1, 1, y2 - y1), pen);
    painter_.fillRect(QRect(x2 - 1, y1, 1, y2 - y1), pen);
}

int TCanvas::DrawTextEx(const QString& text, TRect& rect, unsigned format) {
    // Metrics for the painter's own device keep the measured widths in step with what is drawn
    // there.
    const QFontMetrics metrics(font_, painter_.device());
    const int lineHeight = metrics.ascent() + metrics.descent();
    const TextBlock block =
        FormatText(text, rect, format, lineHeight,
                   [&metrics](const QString& run) { return metrics.horizontalAdvance(run); });
    if ((format & DT_CALCRECT) != 0) {
        return block.height;
    }

    painter_.save();
    // Intersecting keeps a clip set by SelectClipRgn() in force; restore() brings it back alone
    // afterwards.
    painter_.setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()),
                         Qt::IntersectClip);
    painter_.setPen(ToQColor(fontColor_));
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection((format & DT_RTLREADING) != 0 ? Qt::RightToLeft : Qt::LeftToRight);
    for (const TextLine& line : block.lines) {
        if (!brushClear_) {
            // Only the line's own box gets the background, not the full width of rect.
            painter_.fillRect(QRect(line.x, line.y, line.width, lineHeight), ToQColor(brushColor_));
        }
        QTextLayout layout(line.text, font_, painter_.device());
        layout.setTextOption(option);
        QList<QTextLayout::FormatRange> underline;
        for (const int pos : line.underlined) {
            QTextLayout::FormatRange range;
            range.start = pos;
            range.length = 1;
            range.format.setFontUnderline(true);
            underline.append(range);
        }
        layout.setFormats(underline);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        if (textLine.isValid()) {
            textLine.setLineWidth(line.width);
            textLine.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        // The layout's line may have another ascent than the font's metrics, for instance with a
        // fallback font. Shifting by the difference keeps the baseline: at y 20 with ascents 12
        // and 14 the layout starts at 18 and the baseline is still 32.
        layout.draw(&painter_, QPointF(line.x, line.y + metrics.ascent() - textLine.ascent()));
    }
    painter_.restore();
    return block.height;
}

int TCanvas::SelectClipRgn(const TRegion* region) {
    if (region == nullptr) {
        painter_.setClipping(false);
        return SIMPLEREGION;
    }
    // An invalid region leaves the current clip as it was. A valid empty one is selected and hides
    // all later drawing.
    if (!region->IsValid()) {
        return ERROR;
    }
    painter_.setClipRegion(region->Area(), Qt::ReplaceClip);
    return KindOf(region->Area());
}

}  // namespace platform
