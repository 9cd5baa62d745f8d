// What both dialogs share (dialogs::DialogForm): their frame and font,
// where they appear, their looks, how their modal run ends, and the
// reference that names them.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <functional>
#include <memory>

#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "serial/PortConnection.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/serial/SerialTestSupport.h"

namespace {

using dialogtest::Press;

struct Kind {
    const char* name;
    std::function<dialogs::DialogForm*(QWidget* owner, serial::PortConnection&)> make;
    QPoint empty;  // a client point with no control over it
    const char* caption;
    QSize size;
    const char* closer;  // the button that closes it
    // The program-wide reference that names the dialog last made.
    void (*refer)(dialogs::DialogForm*);
    QObject* (*referenced)();
};

const Kind kKinds[] = {
    {"TCommSet",
     [](QWidget* o, serial::PortConnection& c) { return new TCommSet(o, c); },
     {8, 60},
     "Ustawienia",
     {188, 116},
     "Button2",  // "Anuluj"
     [](dialogs::DialogForm* d) { CommSet = static_cast<TCommSet*>(d); },
     [] { return static_cast<QObject*>(CommSet); }},
    {"TForm2",
     [](QWidget* o, serial::PortConnection&) { return new TForm2(o); },
     {10, 100},
     "O programie",
     {338, 127},
     "Button1",  // "OK"
     [](dialogs::DialogForm* d) { Form2 = static_cast<TForm2*>(d); },
     [] { return static_cast<QObject*>(Form2); }},
};

class DialogFormTest : public dialogtest::PortDialogTest {
protected:
    static QPushButton* Closer(const Kind& k, QWidget* d) {
        return d->findChild<QPushButton*>(QLatin1String(k.closer));
    }
};

TEST_F(DialogFormTest, FixedSizeTitleBarWithSystemMenuCloseAndMinimiseAndTheFormsFont) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<dialogs::DialogForm> d(k.make(&owner, connection));
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8(k.caption));
        EXPECT_EQ(d->size(), k.size);
        EXPECT_EQ(d->minimumSize(), k.size);
        EXPECT_EQ(d->maximumSize(), k.size);
        const Qt::WindowFlags flags = d->windowFlags();
        EXPECT_EQ(d->windowType(), Qt::Dialog);
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
        EXPECT_EQ(d->parentWidget(), &owner);
        // The form and every control in it: "MS Sans Serif", 11 pixels.
        QList<QWidget*> form = d->findChildren<QWidget*>();
        form << d.get();
        for (QWidget* w : form) {
            EXPECT_EQ(w->font().family(), QStringLiteral("MS Sans Serif"))
                << w->objectName().toStdString();
            EXPECT_EQ(w->font().pixelSize(), 11) << w->objectName().toStdString();
        }
    }
}

// Esc does nothing, in the modal run as anywhere; Enter on the button that
// has the focus clicks it, which ends the run: the About dialog at start-up
// is closed so, and the start-up goes on.
TEST_F(DialogFormTest, InTheModalRunEscLeavesItOpenAndEnterOnTheFocusedButtonEndsIt) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        dialogs::DialogForm* d = k.make(&owner, connection);
        bool openAfterEsc = false;
        const bool ended = dialogtest::RunModal(*d, [&] {
            Press(Qt::Key_Escape);
            QCoreApplication::processEvents();  // whatever Esc set going
            openAfterEsc = d->isVisible();
            Closer(k, d)->setFocus(Qt::TabFocusReason);
            Press(Qt::Key_Return);
        });
        EXPECT_TRUE(ended);
        EXPECT_TRUE(openAfterEsc);
        EXPECT_FALSE(d->isVisible());
    }
}

// Its button and the close box end the modal run; the dialog is hidden and
// kept until its owner goes, and nothing else changes: no port name stored
// or taken, whatever was typed, and the port stays as it was.
TEST_F(DialogFormTest, ItsButtonAndTheCloseBoxEndTheModalRunAndChangeNothing) {
    connection.SetPortName("COM3");
    for (const Kind& k : kKinds) {
        for (const bool closeBox : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (closeBox ? ", close box" : ", button"));
            dialogs::DialogForm* d = k.make(&owner, connection);
            int result = -1;
            const bool ended = dialogtest::RunModal(
                *d,
                [&] {
                    EXPECT_EQ(QApplication::activeModalWidget(), d);
                    dialogtest::Type(QStringLiteral("COM2"));
                    if (closeBox) {
                        d->close();
                    } else {
                        QTest::mouseClick(Closer(k, d), Qt::LeftButton);
                    }
                },
                &result);
            EXPECT_TRUE(ended);
            EXPECT_EQ(result, QDialog::Rejected);  // results are not used
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->parent(), &owner);
            EXPECT_FALSE(StoreWritten());
            EXPECT_EQ(connection.PortName(), "COM3");
            EXPECT_EQ(connection.PortHandle(), platform::NULL_HANDLE);
        }
    }
}

TEST_F(DialogFormTest, TheReferenceLetsGoWhenTheOwnerDestroysTheDialogs) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto main = std::make_unique<QWidget>();
        k.refer(k.make(main.get(), connection));
        const QPointer<QObject> first = k.referenced();
        k.refer(k.make(main.get(), connection));
        ASSERT_NE(k.referenced(), first.data());
        main.reset();
        EXPECT_TRUE(first.isNull());
        EXPECT_EQ(k.referenced(), nullptr);
    }
}

TEST_F(DialogFormTest, CentredOverTheShownMainWindowElseOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        QWidget main;
        main.setGeometry(screen.left() + 30, screen.top() + 40, 508, 340);

        // Start-up: the main window is not shown yet.
        std::unique_ptr<dialogs::DialogForm> early(k.make(&main, connection));
        early->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(early.get()));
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

TEST_F(DialogFormTest, BackgroundIsTheSchemesButtonFace) {
    const QPalette saved = QApplication::palette();
    QPalette scheme = saved;
    scheme.setColor(QPalette::Button, QColor(0x33, 0x66, 0x99));
    scheme.setColor(QPalette::Window, QColor(0xee, 0xdd, 0xcc));
    QApplication::setPalette(scheme);
    for (const Kind& k : kKinds) {
        std::unique_ptr<dialogs::DialogForm> d(k.make(nullptr, connection));
        const QColor shown = d->grab().toImage().pixelColor(k.empty);
        // The style may tint a group box's inside a little.
        EXPECT_LE(std::abs(shown.red() - 0x33) + std::abs(shown.green() - 0x66) +
                      std::abs(shown.blue() - 0x99),
                  6)
            << k.name << " " << shown.name().toStdString();
    }
    QApplication::setPalette(saved);
}

TEST_F(DialogFormTest, WindowsCarryTheProgramsIcon) {
    for (const Kind& k : kKinds) {
        std::unique_ptr<dialogs::DialogForm> d(k.make(nullptr, connection));
        const QImage icon = d->windowIcon().pixmap(16, 16).toImage();
        ASSERT_EQ(icon.size(), QSize(16, 16)) << k.name;
        // The plug's outline is black, the rest of its corner transparent.
        EXPECT_EQ(icon.pixelColor(1, 0), QColor(Qt::black)) << k.name;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << k.name;
    }
}

}  // namespace
