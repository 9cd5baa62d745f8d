// The windows on scaled screens. Run once per scale (QT_SCALE_FACTOR, or two
// offscreen screens of pixel ratios 1 and 2, set by the test's registration):
// texts must be drawn at the scale the windows are drawn at. The bitmap face
// the windows are designed in has one 13-pixel strike; drawn at 2x it keeps
// that size while the windows double ("N a z w a  p r o g r a m u").
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>
#include <iterator>

#include "console/view/Console.h"
#include "controls/GradientLabel.h"
#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "serial/PortConnection.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/serial/SerialTestSupport.h"

namespace {

// The rows of img that hold ink: pixels that differ from background by
// more than a third of the range in some channel.
int InkHeight(const QImage& image, const std::function<bool(QRgb)>& ink) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (ink(image.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

bool Dark(QRgb p) {
    return qGray(p) < 96;
}

// The text of the caption strip is white on the dark end of its gradient.
bool WhiteOnBlue(QRgb p) {
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
}

struct Seen {
    QString family;
    bool scalable;
    int inkHeight;  // device pixels
    qreal ratio;
};

// part: of the widget, all of it by default.
Seen Look(QWidget* w, const std::function<bool(QRgb)>& ink,
          QRect part = QRect(QPoint(0, 0), QSize(-1, -1))) {
    const QFontInfo info(w->font());
    QImage image = w->grab(part).toImage().convertToFormat(QImage::Format_RGB32);

    return {info.family(), QFontDatabase::isSmoothlyScalable(info.family(), info.styleName()),
            InkHeight(image, ink), w->devicePixelRatioF()};
}

// At scale 1 the bitmap face is drawn, exactly as designed; anywhere else a
// scalable face, whose ink is as tall as the scale makes the design's 13
// rows (the bitmap face's glyphs stay under 11 device rows at any scale).
void ExpectDrawnAtScale(const Seen& s, const char* what) {
    if (s.ratio == 1.0) {
        EXPECT_EQ(s.family, QStringLiteral("MS Sans Serif")) << what;
        return;
    }
    EXPECT_TRUE(s.scalable) << what << ": " << s.family.toStdString();
    EXPECT_GE(s.inkHeight, int(0.55 * 13 * s.ratio)) << what << " at " << s.ratio;
}

class HiDpi : public apptest::MainWindowTest {};

TEST_F(HiDpi, MainWindowCaptionAndStatusFollowTheScale) {
    Open();
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    auto* strip = Form().findChild<TGradientLabel*>(QStringLiteral("GradientLabel1"));
    auto* bar = Form().findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    auto* status = bar->findChild<QLabel*>(QStringLiteral("StatusPanel"));
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_FALSE(status->text().isEmpty());
    // The caption stands at the strip's right end.
    ExpectDrawnAtScale(
        Look(strip, WhiteOnBlue, QRect(strip->width() / 2, 0, strip->width() / 2, strip->height())),
        "caption");
    ExpectDrawnAtScale(Look(status, Dark), "status");

    // The strip stays a gradient across its whole width: sampled below the
    // caption at ten places, it turns bluer step by step.
    const QImage strip2 = strip->grab().toImage();
    const int y = strip2.height() - 2;
    int last = -1, steps = 0;
    for (int i = 0; i < 10; ++i) {
        const QRgb p = strip2.pixel(i * (strip2.width() - 1) / 9, y);
        const int blueness = qBlue(p) - qRed(p);
        EXPECT_GE(blueness, last) << "at sample " << i;
        steps += blueness > last;
        last = blueness;
    }
    EXPECT_GE(steps, 8);
}

// A pixel of a line along an edge: the console's frame, the line under the
// menu bar (both mid grey on a near-white or light grey ground).
bool LinePixel(QRgb p) {
    return qAlpha(p) == 255 && qGray(p) < 230;
}

// In device pixels, on every scale: the console's frame runs whole along each
// side and meets the text's background without a row of anything else
// between (at 2x the stroke of a one-pixel line falls half outside, at 1.5x
// the bottom one under the text), and the line under the menu bar is whole
// along the bar's last row (its items' pieces used to leave gaps between
// them).
TEST_F(HiDpi, ConsoleFrameAndMenuLineAreWhole) {
    Open();
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    auto* memo = Form().findChild<Console*>(QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    const QImage frame = memo->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb text = memo->palette().color(QPalette::Base).rgb();
    const int w = frame.width(), h = frame.height();
    struct Side {
        const char* name;
        QPoint edge;  // its outermost pixels start here
        QPoint along, inward;
        int length;
        bool bordersText;  // the scroll bar stands inside the right one
    };
    const Side sides[] = {
        {"top", {0, 0}, {1, 0}, {0, 1}, w, true},
        {"bottom", {0, h - 1}, {1, 0}, {0, -1}, w, true},
        {"left", {0, 0}, {0, 1}, {1, 0}, h, true},
        {"right", {w - 1, 0}, {0, 1}, {-1, 0}, h, false},
    };
    for (const Side& side : sides) {
        int missing = 0;
        for (int i = 0; i < side.length; ++i) {
            missing += !LinePixel(frame.pixel(side.edge + i * side.along));
        }
        EXPECT_EQ(missing, 0) << side.name << " edge, of " << side.length;
        if (side.bordersText) {
            QPoint p = side.edge + side.length / 2 * side.along;
            int depth = 0;
            for (; LinePixel(frame.pixel(p)) && depth < 4; ++depth) {
                p += side.inward;
            }
            EXPECT_GE(depth, 1) << side.name;
            EXPECT_EQ(frame.pixel(p), text)
                << side.name << " side: after " << depth << " pixels of frame comes #" << std::hex
                << frame.pixel(p);
        }
    }

    auto* bar = Form().findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    ASSERT_NE(bar, nullptr);
    const QImage menu = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int y = menu.height() - 1;
    int gaps = 0;
    for (int x = 0; x < menu.width(); ++x) {
        gaps += !LinePixel(menu.pixel(x, y)) || menu.pixel(x, y) != menu.pixel(0, y);
    }
    EXPECT_EQ(gaps, 0) << "of " << menu.width() << " pixels in the menu bar's last row";
}

TEST_F(HiDpi, AboutTextsFollowTheScale) {
    TForm2 about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    for (const char* name : {"StaticText1", "StaticText2", "StaticText4"}) {
        auto* text = about.findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(text, nullptr) << name;
        // The link is blue: its ink is what is not the face behind it.
        const auto ink =
            std::string(name) == "StaticText4"
                ? std::function<bool(QRgb)>([](QRgb p) { return qBlue(p) > qRed(p) + 60; })
                : std::function<bool(QRgb)>(Dark);
        ExpectDrawnAtScale(Look(text, ink), name);
        // The whole text fits its label.
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width()) << name;
    }
}

// Whether the label's whole text fits its width in the label's font.
bool Fits(const QLabel* label) {
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
}

TEST_F(HiDpi, PortSettingsTextsFollowTheScale) {
    serialtest::RecordingConsole console;
    serial::PortConnection connection(console);
    TCommSet settings(nullptr, connection);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* label = settings.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    // "Port szeregowy:" has a label of 75 pixels, which the stand-in face
    // overruns by a few: the colon would be cut off.
    apptest::WaitFor([&] { return Fits(label); });
    EXPECT_TRUE(Fits(label)) << label->width();
    if (label->devicePixelRatioF() == 1.0) {
        EXPECT_EQ(label->geometry(), QRect(16, 16, 75, 13));  // as designed
    } else {
        EXPECT_EQ(label->pos(), QPoint(16, 16));
        EXPECT_EQ(label->height(), 13);
        EXPECT_LE(label->width(), 188 - 16);  // within the dialog
    }
    for (QLabel* text : settings.findChildren<QLabel*>()) {
        if (!text->text().isEmpty()) {
            ExpectDrawnAtScale(Look(text, Dark), text->objectName().toUtf8().constData());
        }
    }
}

// Two screens of pixel ratios 1 and 2 (when the registration gives them): a
// window that moves across takes the other face and comes back to the first.
TEST_F(HiDpi, WindowMovingToAScreenOfAnotherScaleChangesFace) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "one screen";
    }
    TForm2 about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    auto* text = about.findChild<QLabel*>(QStringLiteral("StaticText1"));
    // Every text fits: the plain ones and the link in its own font.
    auto fits = [&](const char* name) {
        return Fits(about.findChild<QLabel*>(QLatin1String(name)));
    };
    const char* const names[] = {"StaticText1", "StaticText2", "StaticText4"};
    for (QScreen* screen : {screens[1], screens[0]}) {
        about.windowHandle()->setScreen(screen);
        about.move(screen->geometry().topLeft() + QPoint(10, 10));
        // The dialog takes the screen's ratio and its face, then each text
        // the width of its text in that face.
        apptest::WaitFor([&] {
            return text->devicePixelRatioF() == screen->devicePixelRatio() &&
                   std::all_of(std::begin(names), std::end(names), fits);
        });
        ASSERT_EQ(text->devicePixelRatioF(), screen->devicePixelRatio());
        ExpectDrawnAtScale(Look(text, Dark), qPrintable(screen->name()));
        for (const char* name : names) {
            EXPECT_TRUE(fits(name)) << name << " on " << qPrintable(screen->name());
        }
    }
}

// The port dialog's label of a fixed width is widened on the screen of
// ratio 2 and gets its designed width back on the screen of ratio 1.
TEST_F(HiDpi, PortLabelTakesItsWidthOnEachScreen) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "one screen";
    }
    serialtest::RecordingConsole console;
    serial::PortConnection connection(console);
    TCommSet settings(nullptr, connection);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* label = settings.findChild<QLabel*>(QStringLiteral("Label1"));
    for (QScreen* screen : {screens[1], screens[0]}) {
        settings.windowHandle()->setScreen(screen);
        settings.move(screen->geometry().topLeft() + QPoint(10, 10));
        const bool designed = screen->devicePixelRatio() == 1.0;
        apptest::WaitFor([&] {
            return label->devicePixelRatioF() == screen->devicePixelRatio() && Fits(label) &&
                   (label->width() == 75) == designed;
        });
        EXPECT_TRUE(Fits(label)) << qPrintable(screen->name());
        if (designed) {
            EXPECT_EQ(label->geometry(), QRect(16, 16, 75, 13));
        } else {
            EXPECT_GT(label->width(), 75) << qPrintable(screen->name());
        }
    }
}

}  // namespace
