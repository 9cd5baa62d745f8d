// Where both dialogs appear, and the looks they share.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <cstdlib>
#include <functional>
#include <memory>

#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "serial/comm_data.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/serial/SerialTestSupport.h"

namespace {

// One row per dialog class, so that each test puts both dialogs through the same checks; make
// gives them one signature, although only TCommSet takes the connection.
struct Kind {
    const char* name;
    std::function<dialogs::DialogForm*(QWidget* owner, serial::PortConnection&)> make;
    QPoint empty;  // a client point with no control over it
};

const Kind kKinds[] = {
    {"TCommSet", [](QWidget* o, serial::PortConnection& c) { return new TCommSet(o, c); }, {8, 60}},
    {"TForm2", [](QWidget* o, serial::PortConnection&) { return new TForm2(o); }, {10, 100}},
};

// The connection is built on the console, so the console has to stay declared before it: members
// are made in this order and destroyed in reverse.
class DialogPlacementTest : public ::testing::Test {
protected:
    testsupport::TempConfig config;
    serialtest::RecordingConsole console;
    serial::PortConnection connection{console};
};

TEST_F(DialogPlacementTest, CentredOverTheShownMainWindowElseOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Declared before the dialogs it owns, so their unique_ptrs delete them first; the other
        // way round, the parent would delete its children and the pointers would delete them
        // again.
        QWidget main;
        // Well off the screen's centre, which the last check on the second dialog needs: on a
        // 1920x1080 screen at the origin this window's centre is (283, 209), the screen's (959,
        // 539).
        main.setGeometry(screen.left() + 30, screen.top() + 40, 508, 340);

        // Start-up: the main window is not shown yet.
        std::unique_ptr<dialogs::DialogForm> early(k.make(&main, connection));
        early->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(early.get()));
        // The distance is |dx| + |dy|, so being one pixel off both ways passes, which leaves room
        // for the rounding of halved sizes.
        EXPECT_LE((early->frameGeometry().center() - screen.center()).manhattanLength(), 2);
        early->Close();

        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        std::unique_ptr<dialogs::DialogForm> later(k.make(&main, connection));
        later->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(later.get()));
        EXPECT_LE(
            (later->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
        EXPECT_NE(later->frameGeometry().center(), screen.center());

        // Owned by nobody: on the screen.
        std::unique_ptr<dialogs::DialogForm> alone(k.make(nullptr, connection));
        alone->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alone.get()));
        EXPECT_LE((alone->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    }
}

TEST_F(DialogPlacementTest, BackgroundIsTheSchemesButtonFace) {
    const QPalette saved = QApplication::palette();
    QPalette scheme = saved;
    // Button and Window differ widely, so a dialog painted in the Window colour is off by 187 +
    // 119 + 51 = 357, far over the 6 allowed.
    scheme.setColor(QPalette::Button, QColor(0x33, 0x66, 0x99));
    scheme.setColor(QPalette::Window, QColor(0xee, 0xdd, 0xcc));
    QApplication::setPalette(scheme);
    for (const Kind& k : kKinds) {
        std::unique_ptr<dialogs::DialogForm> d(k.make(nullptr, connection));
        // grab() renders the dialog without showing it.
        const QColor shown = d->grab().toImage().pixelColor(k.empty);
        // The style may tint a group box's inside a little.
        EXPECT_LE(std::abs(shown.red() - 0x33) + std::abs(shown.green() - 0x66) +
                      std::abs(shown.blue() - 0x99),
                  6)
            << k.name << " " << shown.name().toStdString();
    }
    // The palette belongs to the whole application; the loop uses EXPECT, which does not return
    // early, so this line is reached after a mismatch too.
    QApplication::setPalette(saved);
}

TEST_F(DialogPlacementTest, WindowsCarryTheProgramsIcon) {
    for (const Kind& k : kKinds) {
        std::unique_ptr<dialogs::DialogForm> d(k.make(nullptr, connection));
        const QImage icon = d->windowIcon().pixmap(16, 16).toImage();
        // An icon may yield a pixmap smaller than asked for, so the size is settled before pixels
        // are read.
        ASSERT_EQ(icon.size(), QSize(16, 16)) << k.name;
        // The plug's outline is black, the rest of its corner transparent.
        EXPECT_EQ(icon.pixelColor(1, 0), QColor(Qt::black)) << k.name;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << k.name;
    }
}

}  // namespace
