#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "dialogs/DialogForm.h"
#include "serial/PortConnection.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/TempConfig.h"

namespace dialogtest {

using testsupport::ErrorBoxSpy;

// An error box spy for tests that expect no box at all: each box shown while
// it lived fails the test when it goes.
class NoErrorBoxes : public ErrorBoxSpy {
public:
    NoErrorBoxes() = default;
    ~NoErrorBoxes() {
        for (const QString& text : shown) {
            ADD_FAILURE() << "error box: " << text.toStdString();
        }
    }
    NoErrorBoxes(const NoErrorBoxes&) = delete;
    NoErrorBoxes& operator=(const NoErrorBoxes&) = delete;
};

// What a test of a dialog that reaches the port stands on: a settings folder
// of its own, the port connection (its console records what it is given),
// no error box, and the main window's stand-in (hidden, as during start-up).
class PortDialogTest : public ::testing::Test {
protected:
    // Whether the dialog wrote the settings store.
    bool StoreWritten() const { return QFile::exists(config.Path("registry.reg")); }

    testsupport::TempConfig config;
    serialtest::RecordingConsole console;
    serial::PortConnection connection{console};
    NoErrorBoxes boxes;
    QWidget owner;
};

// Shows a dialog without a modal loop and waits until it has the keyboard.
inline bool ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog);
}

// A key as the user presses it: to whatever widget has the focus.
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "nothing has the focus";
    QTest::keyClick(to, key, modifiers);
}

// Typed text, one key event per character, to the focus widget.
inline void Type(const QString& text) {
    for (const QChar c : text) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr) << "nothing has the focus";
        const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 0x80
                                ? Qt::Key(c.toUpper().unicode())
                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, to, key, QString(c), Qt::NoModifier);
    }
}

// Runs the dialog's modal loop (ShowModal); `during` runs inside it once the
// dialog is shown and active. Returns false (and ends the loop) when the loop
// has not ended by itself within the time. ShowModal's result goes to result.
inline bool RunModal(dialogs::DialogForm& dialog, const std::function<void()>& during,
                     int* result = nullptr, int ms = 20000) {
    bool timedOut = false;
    QTimer::singleShot(0, &dialog, [&] {
        if (QTest::qWaitForWindowActive(&dialog)) {
            during();
        } else {
            ADD_FAILURE() << "the dialog did not become active";
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        timedOut = true;
        dialog.done(QDialog::Rejected);
    });
    guard.start(ms);
    const int shown = dialog.ShowModal();
    if (result != nullptr) {
        *result = shown;
    }
    return !timedOut;
}

}  // namespace dialogtest
