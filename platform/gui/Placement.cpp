/*
 * Works out where a top-level window goes relative to another window or to a screen, and moves it
 * there. Both functions compute with frame rectangles, title bar and borders included, because
 * move() on a window positions its frame. PlaceBeside falls back on CentreWindow when it finds no
 * place.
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
    window.move(frame.topLeft());
}

void PlaceBeside(QWidget& window, const QWidget* over) {
    const QScreen* where = over != nullptr ? over->screen() : nullptr;
    if (over == nullptr || !over->isVisible() || where == nullptr) {
        CentreWindow(window, over);
        return;
    }
    const QRect area = where->availableGeometry();
    const QRect owner = over->frameGeometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(QPoint(owner.center().x(), frame.center().y()));
    if (frame.left() < area.left()) {
        frame.moveLeft(area.left());
    } else if (frame.right() > area.right()) {
        frame.moveRight(area.right());
    }
    // QRect's bottom() is the last row inside, so adding 1 abuts without overlap: an owner on rows
    // 100 to 299 puts the window's top at row 300.
    frame.moveTop(owner.bottom() + 1);
    if (frame.bottom() > area.bottom()) {
        frame.moveBottom(owner.top() - 1);
        if (frame.top() < area.top()) {
            CentreWindow(window, over);
            return;
        }
    }
    window.move(frame.topLeft());
}

}  // namespace platform
