#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QTranslator;

namespace platform {

// The application object: title, the error box, and the catch point around
// every dispatched event (modal loops included).
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    void SetTitle(const QString& title) { title_ = title; }
    const QString& Title() const { return title_; }

    // Shows the error box for e (nothing for EAbort).
    void ShowException(const std::exception& e);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_;
};

// Loads the toolkit's own translations (file dialog, message box buttons) for
// locale, when they are installed. Returns the installed translator (owned by
// the application object), or nullptr when there is none for locale.
QTranslator* InstallToolkitTranslations(const QLocale& locale);

// The running application object, or nullptr when the process made a plain
// QApplication (some tests do).
TApplication* Application();

// The error box's text: the message with one "." appended when its last
// character's code is greater than that of ".".
QString ErrorBoxText(const QString& message);

// Shows the error box for e: a modal stop box with the application title as
// caption and one OK button. EAbort shows nothing.
void ShowException(const std::exception& e);

// Test seam: when set, the error box is not shown; the hook gets its text and
// caption instead. Pass an empty function to restore the real box.
using ErrorBoxHook = std::function<void(const QString& text, const QString& caption)>;
void SetErrorBoxHook(ErrorBoxHook hook);

// A catch point: runs f, shows whatever it raises in the error box.
// Returns true when f ran to its end.
template <class F>
bool Guard(F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

// Wraps a handler so that each call runs under its own catch point; used when
// connecting widget signals to handlers.
template <class F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) { Guard([&] { f(args...); }); };
}

}  // namespace platform
