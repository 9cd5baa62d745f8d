#pragma once

#include <QProxyStyle>

class QTabWidget;

// The metrics of a page control with its tabs on the left: a tab strip
// kTabStrip pixels wide along the left edge, the page frame starting under
// the tabs' last kOverlap pixels, and the page kInset pixels inside that
// frame on every side. The stock styles size these from their own metrics,
// which differ from style to style; a form needs its page at an exact place.
// Drawing is the application style's.
class PageControlStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kTabStrip = 22;
    static constexpr int kOverlap = 2;
    static constexpr int kInset = 4;

    // Gives the page control (and its tab bar) these metrics; the style
    // object is owned by the page control.
    static void Apply(QTabWidget* pages);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;

private:
    PageControlStyle();
};
