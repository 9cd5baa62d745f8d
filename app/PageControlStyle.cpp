/*
 * Answers the style's size and rectangle queries for tabs on the left with fixed pixel metrics,
 * and leaves other tab positions and other elements to the base style.
 */
#include "app/PageControlStyle.h"

#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>

namespace {

bool IsWest(QTabBar::Shape shape) {
    return shape == QTabBar::RoundedWest || shape == QTabBar::TriangularWest;
}

}  // namespace

PageControlStyle::PageControlStyle() = default;

void PageControlStyle::Apply(QTabWidget* pages) {
    auto* style = new PageControlStyle;
    // A child created after the tab bar: deleted after it.
    style->setParent(pages);
    pages->setStyle(style);
    // The tab bar needs the style too: setting it on the page control does not hand it down to
    // child widgets.
    pages->tabBar()->setStyle(style);
}

QSize PageControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                         const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tab != nullptr && IsWest(tab->shape)) {
            // Only the width across the strip is fixed; the tab's height still comes from the base
            // style and its text.
            result.setWidth(kTabStrip);
        }
    }
    return result;
}

QRect PageControlStyle::subElementRect(SubElement element, const QStyleOption* option,
                                       const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    if (frame == nullptr || !IsWest(frame->shape)) {
        return QProxyStyle::subElementRect(element, option, widget);
    }
    const QRect& all = frame->rect;
    // The right edge stays put: a control 300 wide at 0 gets a pane from 20, 280 wide.
    const QRect pane(all.left() + kTabStrip - kOverlap, all.top(),
                     all.width() - (kTabStrip - kOverlap), all.height());
    switch (element) {
        case SE_TabWidgetTabBar:
            // A bar too long for the control is cut at its bottom edge: at a height of 200 it gets
            // at most 196.
            return QRect(all.left(), all.top() + kInset, kTabStrip,
                         std::min(frame->tabBarSize.height(), all.height() - kInset));
        case SE_TabWidgetTabPane:
            return pane;
        case SE_TabWidgetTabContents:
            return pane.adjusted(kInset, kInset, -kInset, -kInset);
        default:
            return QProxyStyle::subElementRect(element, option, widget);
    }
}
