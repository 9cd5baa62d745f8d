/*
 * Centres a window's frame on another window or on a screen's available area, and leaves it in
 * place when no screen is found.
 */
#include "platform/gui/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void CentreWindow(QWidget& window, const QWidget* over) {
    QRect area;
    if (over != nullptr && over->isVisible()) {
        area = over->frameGeometry();
    } else {
        const QScreen* where = over != nullptr ? over->screen() : window.screen();
        if (where == nullptr) {
            where = QGuiApplication::primaryScreen();
        }
        if (where == nullptr) {
            return;
        }
        area = where->availableGeometry();
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    // move() positions the frame, title bar included, so the frame's corner is passed.
    window.move(frame.topLeft());
}

}  // namespace platform
