#include "Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>

namespace platform {

namespace {

struct SchemeEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr SchemeEntry kUndefined{QPalette::NColorGroups, QPalette::NColorRoles};

// The scheme's role for each system colour index.
constexpr std::array<SchemeEntry, 31> kScheme{{
    {QPalette::Active, QPalette::Midlight},           // scroll bar
    {QPalette::Active, QPalette::Window},             // desktop
    {QPalette::Active, QPalette::Highlight},          // active caption
    {QPalette::Inactive, QPalette::Highlight},        // inactive caption
    {QPalette::Active, QPalette::Window},             // menu
    {QPalette::Active, QPalette::Base},               // window
    {QPalette::Active, QPalette::Shadow},             // window frame
    {QPalette::Active, QPalette::WindowText},         // menu text
    {QPalette::Active, QPalette::Text},               // window text
    {QPalette::Active, QPalette::HighlightedText},    // caption text
    {QPalette::Active, QPalette::Button},             // active border
    {QPalette::Active, QPalette::Button},             // inactive border
    {QPalette::Active, QPalette::Dark},               // application workspace
    {QPalette::Active, QPalette::Highlight},          // highlight
    {QPalette::Active, QPalette::HighlightedText},    // highlight text
    {QPalette::Active, QPalette::Button},             // button face
    {QPalette::Active, QPalette::Dark},               // button shadow
    {QPalette::Disabled, QPalette::Text},             // grey text
    {QPalette::Active, QPalette::ButtonText},         // button text
    {QPalette::Inactive, QPalette::HighlightedText},  // inactive caption text
    {QPalette::Active, QPalette::Light},              // button highlight
    {QPalette::Active, QPalette::Shadow},             // 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},           // 3-D light
    {QPalette::Active, QPalette::ToolTipText},        // info text
    {QPalette::Active, QPalette::ToolTipBase},        // info background
    kUndefined,                                       // (no colour 25)
    {QPalette::Active, QPalette::Link},               // hot-tracked item
    {QPalette::Active, QPalette::Highlight},          // active caption gradient
    {QPalette::Inactive, QPalette::Highlight},        // inactive caption gradient
    {QPalette::Active, QPalette::Highlight},          // menu highlight
    {QPalette::Active, QPalette::Window},             // menu bar
}};

}  // namespace

TColor GetSysColor(int index) {
    if (index < 0 || index >= int(kScheme.size())) {
        return clBlack;
    }
    const SchemeEntry entry = kScheme[std::size_t(index)];
    if (entry.role == QPalette::NColorRoles) {
        return clBlack;
    }
    return FromQColor(QGuiApplication::palette().color(entry.group, entry.role));
}

TColor ColorToRGB(TColor color) {
    if (color < 0) {
        return GetSysColor(color & 0xFF);
    }
    return color;
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    const QColor c = color.toRgb();
    return MakeColor(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

}  // namespace platform
