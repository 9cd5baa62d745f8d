#include "platform/gui/EdgeStyle.h"

#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QtMath>
#include <algorithm>
#include <functional>

namespace platform {

namespace {

// Lays over the painter's drawing the bands of rect along edges, band
// logical pixels deep, as draw paints them at scale 1. A logical coordinate
// lies on the device pixel the painter's transform takes it to, rounded, as
// the window's backing store places a widget's children; the outermost row or
// column goes on past the widget's edge, where the painter's clip ends it.
void RedrawEdges(QPainter* painter, const QRect& rect, Qt::Edges edges, int band,
                 const std::function<void(QPainter*)>& draw) {
    const qreal ratio = painter->device()->devicePixelRatioF();
    band = std::min({band, rect.width() / 2, rect.height() / 2});
    if (ratio == 1.0 || band <= 0) {
        return;
    }
    QImage atOne(rect.size(), QImage::Format_ARGB32_Premultiplied);
    atOne.fill(Qt::transparent);
    {
        QPainter one(&atOne);
        one.translate(-rect.topLeft());
        draw(&one);
    }

    const QTransform toDevice = painter->deviceTransform();
    const auto deviceX = [&](int x) { return qRound(toDevice.map(QPointF(x, 0)).x()); };
    const auto deviceY = [&](int y) { return qRound(toDevice.map(QPointF(0, y)).y()); };
    const int past = qCeil(ratio);
    const int left = rect.left(), top = rect.top();
    const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    // The sides run between the bands along the top and the bottom.
    const int sideTop = (edges & Qt::TopEdge) ? top + band : top;
    const int sideBottom = (edges & Qt::BottomEdge) ? bottom - band : bottom;
    // Source: rows or columns of atOne; target: device pixels [x0, x1) x [y0, y1).
    const auto lay = [&](const QRect& source, int x0, int y0, int x1, int y1) {
        if (x1 > x0 && y1 > y0 && !source.isEmpty()) {
            painter->drawImage(QRect(x0, y0, x1 - x0, y1 - y0), atOne, source);
        }
    };

    painter->save();
    painter->setWorldTransform(toDevice.inverted() * painter->worldTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A row of atOne across the whole width, its end pixels on past the ends
    // (into a neighbour's place, where the clip ends them).
    const auto layRow = [&](int row, int y0, int y1) {
        const int x0 = deviceX(left), x1 = deviceX(right);
        lay(QRect(0, row, 1, 1), x0 - past, y0, x0, y1);
        lay(QRect(0, row, rect.width(), 1), x0, y0, x1, y1);
        lay(QRect(rect.width() - 1, row, 1, 1), x1, y0, x1 + past, y1);
    };
    for (int i = 0; i < band; ++i) {
        const int outer = i == 0 ? past : 0;
        if (edges & Qt::TopEdge) {
            layRow(i, deviceY(top + i) - outer, deviceY(top + i + 1));
        }
        if (edges & Qt::BottomEdge) {
            const int y = bottom - 1 - i;
            layRow(y - top, deviceY(y), deviceY(y + 1) + outer);
        }
        const QRect side(0, sideTop - top, 1, sideBottom - sideTop);
        if (edges & Qt::LeftEdge) {
            lay(side.translated(i, 0), deviceX(left + i) - outer, deviceY(sideTop),
                deviceX(left + i + 1), deviceY(sideBottom));
        }
        if (edges & Qt::RightEdge) {
            const int x = right - 1 - i;
            lay(side.translated(x - left, 0), deviceX(x), deviceY(sideTop), deviceX(x + 1) + outer,
                deviceY(sideBottom));
        }
    }
    painter->restore();
}

}  // namespace

EdgeStyle::EdgeStyle() = default;

void EdgeStyle::Apply(QWidget* widget) {
    auto* style = new EdgeStyle;
    // A child created after the widget's own: deleted after them.
    style->setParent(widget);
    widget->setStyle(style);
}

void EdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_Frame) {
        const auto* frame = qobject_cast<const QFrame*>(widget);
        RedrawEdges(
            painter, option->rect, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge,
            frame != nullptr ? frame->frameWidth() : 1,
            [&](QPainter* one) { QProxyStyle::drawPrimitive(element, option, one, widget); });
    }
}

void EdgeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_MenuBarItem || element == CE_MenuBarEmptyArea) {
        RedrawEdges(painter, option->rect, Qt::BottomEdge, 2,
                    [&](QPainter* one) { QProxyStyle::drawControl(element, option, one, widget); });
    }
}

}  // namespace platform
