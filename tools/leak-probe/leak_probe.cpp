// Shows one window through konsola's application object, on the platform the
// session gives (Wayland in tools/test-wayland-leak.sh), loses a block of
// kLostBytes bytes while the window shows, and ends as konsola does: when the
// window has painted once, the loop ends and the application object goes at
// the end of main, taking the platform's integration with it. Under
// LeakSanitizer the lost block must be reported, with the suppressions and
// the unwinding the program's own Wayland tests use; nothing else may be.
#include <QApplication>
#include <QPaintEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <cstddef>

#include "platform/gui/Application.h"

namespace {

constexpr std::size_t kLostBytes = 4321;

// Written so that the allocation cannot be left out, then dropped.
char* volatile lastBlock = nullptr;

// Its own frame, so that the report names it.
[[gnu::noinline]] void LoseBlockOnShow() {
    lastBlock = new char[kLostBytes];
    lastBlock = nullptr;
}

class ProbeWindow : public QWidget {
protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        LoseBlockOnShow();
    }
    // The first paint comes once the compositor has shown the window.
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::TApplication application(argc, argv);
    ProbeWindow window;
    window.setWindowTitle(QStringLiteral("konsola-leak-probe"));
    window.resize(200, 100);
    window.show();
    return application.exec();
}
