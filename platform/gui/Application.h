#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "platform/system/CatchPoint.h"

class QTranslator;

namespace platform {

// The application object: title, the error box, and the catch point around
// every dispatched event (modal loops included).
class TApplication : public QApplication {
    Q_OBJECT
public:
    // Shows errors in the error box from now on, until it is destroyed.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void SetTitle(const QString& title) { title_ = title; }
    const QString& Title() const { return title_; }

    // Shows the error box for e (nothing for EAbort).
    void ShowException(const std::exception& e);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_;
};

// Loads the toolkit's own translations (file dialog, message box buttons,
// the command line's usage) for locale, when they are installed. Returns the
// installed translator (owned by the application object), or nullptr when
// there is none for locale.
QTranslator* InstallToolkitTranslations(const QLocale& locale);

// Loads name_<language>.qm for locale's user interface languages from the
// first of folders that has one. Returns the installed translator (owned by
// the application object), or nullptr when no folder has one.
QTranslator* InstallTranslations(const QLocale& locale, const QString& name,
                                 const QStringList& folders);

// The running application object, or nullptr when the process made a plain
// QApplication (some tests do).
TApplication* Application();

// The error box's text: the message with one "." appended when its last
// character's code is greater than that of ".".
QString ErrorBoxText(const QString& message);

// The application object shows errors (ShowException, CatchPoint.h) in the
// error box: a modal stop box with the application title as caption and one
// OK button, its text ErrorBoxText of the message.

}  // namespace platform
