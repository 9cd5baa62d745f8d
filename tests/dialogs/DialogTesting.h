#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "dialogs/DialogForm.h"
#include "tests/support/ErrorBoxSpy.h"

namespace dialogtest {

using testsupport::ErrorBoxSpy;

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
