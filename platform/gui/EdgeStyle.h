#pragma once

#include <QProxyStyle>

namespace platform {

// A style's lines along a widget's edges, whole on a scaled screen.
//
// The stock styles stroke a one-pixel line along an edge about the edge of
// its pixels rather than their middle, which comes out exact at scale 1
// only. At 2x half of the line falls outside the widget or under the child
// next to it, leaving a row of background between the line and what it
// borders; at 1.5x the line can vanish under that child altogether; and
// pieces drawn side by side, each clipped to its own place (the menu bar's
// items), leave a device pixel out where they meet.
//
// EdgeStyle draws what the widget's style draws; then, on a screen of a
// scale other than 1, it lays over the band along those edges the style's
// own drawing of that band at scale 1, each logical pixel on the device
// pixels it covers on this screen, and the outermost out to the widget's
// edge. At scale 1 it adds nothing. It looks after:
// - a frame drawn as PE_Frame (the console's): every edge, as deep as the
//   frame;
// - the menu bar (CE_MenuBarItem, CE_MenuBarEmptyArea): the line along its
//   bottom, with the row above it, which the line's stroke reaches into.
class EdgeStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Gives the widget this style (over the application's); the style object
    // is owned by the widget.
    static void Apply(QWidget* widget);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    EdgeStyle();
};

}  // namespace platform
