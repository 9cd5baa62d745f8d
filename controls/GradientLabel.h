#pragma once

#include <QLabel>

#include "platform/gui/Colors.h"

namespace platform {
class TCanvas;
}

// The caption strip: a label that paints its own background, a colour
// gradient over its whole area or a solid fill crossed by a 2-pixel gradient
// line, and then its caption over it. Everything else is QLabel's.
//
// The label state the painting reads, and where it lives:
//   Caption        text() (plain text; QLabel's rich text is not used)
//   Font           font(); its colour is the palette's WindowText (active
//                  group), as a QLabel's text colour is
//   Color          the Color property below (a TColor). Until it is written
//                  it follows the parent's colour (ParentColor): the parent's
//                  own "Color" property when it has one, else clBtnFace, the
//                  colour of a window; a label without parent uses clBtnFace
//   Transparent    the Transparent property below (false: opaque)
//   Alignment      the horizontal bits of alignment(): AlignLeft (and
//                  anything else) taLeftJustify, AlignRight taRightJustify,
//                  AlignHCenter taCenter; see Alignment()/SetAlignment()
//   Layout         the Layout property below, kept in the vertical bits of
//                  alignment(): AlignTop tlTop, AlignVCenter tlCenter,
//                  AlignBottom tlBottom
//   WordWrap       wordWrap()
//   ShowAccelChar  the ShowAccelChar property below (true)
//   Enabled        the label's own flag, set by setEnabled() on the label:
//                  !testAttribute(Qt::WA_ForceDisabled). isEnabled() is not
//                  it: that is false also while a parent is disabled
//   BiDiMode       layoutDirection(): Qt::RightToLeft is right-to-left
//                  alignment and right-to-left reading together
//   Left, Top,     x(), y(), width(), height()
//   Width, Height
// It starts 65 x 17, aligned left and top, opaque. AutoSize is off: a QLabel
// never resizes itself.
//
// In a Designer form it is a QLabel promoted to TGradientLabel with the
// header "controls/GradientLabel.h"; its own properties are set there as
// dynamic properties (stdset="0"), enumerations as TGradientLabel::value.
// A form's font property holds point sizes only; a font of an exact pixel
// height can be given as a style sheet (font: 13px "MS Sans Serif";), or in
// code through platform::FitFontToScreen, which also fits it to scaled
// screens, as the main window does; the colour as a style sheet
// (color: white;).
class TGradientLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(platform::TColor ColorTo READ ColorTo WRITE SetColor)
    Q_PROPERTY(TEllipsType EllipsType READ EllipsType WRITE SetEllipsType)
    Q_PROPERTY(TGradientType GradientType READ GradientType WRITE SetGradientType)
    Q_PROPERTY(int Indent READ Indent WRITE SetIndent)
    Q_PROPERTY(int LineWidth READ LineWidth WRITE SetLineWidth)
    Q_PROPERTY(bool TransparentText READ TransparentText WRITE SetTransparentText)
    Q_PROPERTY(TVAlignment VAlignment READ VAlignment WRITE SetVAlignment)
    // Label state that QLabel does not have.
    Q_PROPERTY(platform::TColor Color READ Color WRITE SetControlColor)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
    Q_PROPERTY(TTextLayout Layout READ Layout WRITE SetLayout)

public:
    // int-based, so that any integer a form or setProperty stores is a value
    // of the type; painting treats those outside the list as adding nothing.
    enum TVAlignment : int { vaTop, vaCenter, vaBottom };
    Q_ENUM(TVAlignment)
    enum TEllipsType : int { etNone, etEndEllips, etPathEllips };
    Q_ENUM(TEllipsType)
    // The last three are the line types.
    enum TGradientType : int {
        gtFullHorizontal,
        gtFullVertical,
        gtBottomLine,
        gtCenterLine,
        gtTopLine
    };
    Q_ENUM(TGradientType)
    enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)
    enum TTextLayout : int { tlTop, tlCenter, tlBottom };
    Q_ENUM(TTextLayout)

    explicit TGradientLabel(QWidget* parent = nullptr);

    platform::TColor ColorTo() const { return colorTo_; }
    TEllipsType EllipsType() const { return ellipsType_; }
    TGradientType GradientType() const { return gradientType_; }
    int Indent() const { return indent_; }
    int LineWidth() const { return lineWidth_; }
    bool TransparentText() const { return transparentText_; }
    TVAlignment VAlignment() const { return vAlignment_; }

    // Each stores its value and repaints, SetEllipsType only when the value
    // differs. SetColor writes ColorTo, never Color.
    void SetColor(platform::TColor value);
    void SetEllipsType(TEllipsType value);
    void SetGradientType(TGradientType value);
    void SetIndent(int value);
    void SetLineWidth(int value);
    void SetTransparentText(bool value);
    void SetVAlignment(TVAlignment value);

    // The label's own colour, the start of every gradient. Writing it turns
    // ParentColor off; turning ParentColor on makes it follow the parent again.
    platform::TColor Color() const;
    void SetControlColor(platform::TColor value);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool value);
    TTextLayout Layout() const;
    void SetLayout(TTextLayout value);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);

    // The DrawTextEx flags the caption is drawn with (alignment, word wrap,
    // layout, ellipsis, prefix, vertical alignment, then the right-to-left
    // adjustment).
    unsigned CaptionFlags() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints the control on Canvas(), (0, 0) being its top-left corner.
    void Paint();
    platform::TCanvas& Canvas() { return *canvas_; }

private:
    platform::TColor colorTo_;
    TEllipsType ellipsType_ = etNone;
    TVAlignment vAlignment_ = vaTop;
    int indent_ = 0;
    TGradientType gradientType_ = gtFullHorizontal;
    bool transparentText_ = false;
    int lineWidth_;

    platform::TColor color_ = platform::clBtnFace;
    bool parentColor_ = true;
    bool transparent_ = false;
    bool showAccelChar_ = true;

    platform::TCanvas* canvas_ = nullptr;  // set only while painting
};
