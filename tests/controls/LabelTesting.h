#pragma once

// Helpers for the caption strip tests: a fixed colour scheme, rendering
// without a visible window, exact band colours and reference images.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <ostream>

#include "platform/gui/Colors.h"
#include "platform/gui/Fonts.h"

namespace labeltest {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb ToRgb(platform::TColor color) {
    const platform::TColor c = platform::ColorToRGB(color);
    return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
}

inline platform::TColor ToTColor(Rgb c) {
    return platform::MakeColor(std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b));
}

inline QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

inline Rgb PixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// The system colours every paint test runs with: button face, highlight and
// shadow, each with three different channels.
constexpr Rgb kFace{212, 208, 200};
constexpr Rgb kHighlight{255, 255, 224};
constexpr Rgb kShadow{128, 112, 96};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 0, 255};
// What a pixel holds when nothing painted it.
constexpr Rgb kUnpainted{255, 0, 255};

class FixedScheme {
public:
    FixedScheme() : saved_(QApplication::palette()) {
        QPalette p = saved_;
        p.setColor(QPalette::Button, ToQColor(kFace));
        p.setColor(QPalette::Light, ToQColor(kHighlight));
        p.setColor(QPalette::Dark, ToQColor(kShadow));
        QApplication::setPalette(p);
    }
    ~FixedScheme() { QApplication::setPalette(saved_); }
    FixedScheme(const FixedScheme&) = delete;
    FixedScheme& operator=(const FixedScheme&) = delete;

private:
    QPalette saved_;
};

// The nearest integer to num / den (den > 0), ties to even, exactly.
inline long long NearestExact(long long num, long long den) {
    long long q = num / den;
    long long r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    if (2 * r > den || (2 * r == den && q % 2 != 0)) {
        q += 1;
    }
    return q;
}

// Band i of n from s to e, each channel s + the nearest integer to i * d / n
// worked out exactly. The painter works in floating point and the two can
// part only where i * d / n is a half or near one. With n an odd prime and
// i < n, i * d / n is either whole or at least 1 / (2n) away from any half,
// so the tests use such band counts.
inline Rgb BandColor(Rgb s, Rgb e, int i, int n) {
    return {int(s.r + NearestExact(1LL * i * (e.r - s.r), n)),
            int(s.g + NearestExact(1LL * i * (e.g - s.g), n)),
            int(s.b + NearestExact(1LL * i * (e.b - s.b), n))};
}

// Paints widget into an image the widget's size without showing it. With no
// flags only the widget's own painting is kept; the rest stays kUnpainted.
inline QImage Render(QWidget& widget, QWidget::RenderFlags flags = {}) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(ToQColor(kUnpainted));
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

// An image whose pixel (x, y) is color(x, y).
inline QImage Picture(int width, int height, const std::function<Rgb(int x, int y)>& color) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = color(x, y);
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    }
    return image;
}

// The caption font of the console window: the bitmap "MS Sans Serif", 13 px.
inline QFont CaptionFont() {
    platform::RegisterFonts();
    return platform::PixelFont(QStringLiteral("MS Sans Serif"), 13);
}

inline int TextWidth(const QString& text, const QFont& font = CaptionFont()) {
    return QFontMetrics(font).horizontalAdvance(text);
}

// The reference rendering of one line of text: plain QPainter text whose
// cell's top-left corner is (x, top).
inline void DrawReferenceText(QImage& image, const QString& text, int x, int top, Rgb color,
                              const QFont& font = CaptionFont()) {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ToQColor(color));
    painter.drawText(QPoint(x, top + QFontMetrics(font).ascent()), text);
}

inline void SetTextColor(QWidget& widget, Rgb color) {
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, ToQColor(color));
    widget.setPalette(p);
}

inline ::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    const Rgb a = PixelAt(actual, firstX, firstY);
    const Rgb e = PixelAt(expected, firstX, firstY);
    return ::testing::AssertionFailure()
           << differing << " pixels differ, first at (" << firstX << ", " << firstY << "): (" << a.r
           << ", " << a.g << ", " << a.b << ") instead of (" << e.r << ", " << e.g << ", " << e.b
           << ")";
}

}  // namespace labeltest
