#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "console/model/ConsoleText.h"
#include "console/view/ConsoleClipboard.h"
#include "console/view/ConsoleGlyphs.h"

class QMenu;

namespace testsupport {
struct ConsoleProbe;
}

// The console view: the read-only multi-line text area `Memo1` of the main
// window, drawing a ConsoleText.
//
// It never changes the text on its own: no typing, paste, cut, delete, drop
// or undo. The user places the caret and selects with the mouse (click, drag,
// double-click a word, shift-click) and the keys (arrows, Ctrl+arrows,
// Home/End, PgUp/PgDn, Ctrl+Home/End, Shift to extend, Ctrl+A), and copies
// with Ctrl+C, Ctrl+Insert or the context menu ("Kopiuj", "Zaznacz
// wszystko"). The selection is highlighted only while the console has the
// focus.
//
// Layout: font "Arial" 13 px (Liberation Sans where Arial is missing), text
// in the palette's text colour (the window-text colour) on its base colour.
// Text starts kMargin pixels from the left and wraps kMargin pixels before the
// right edge of the viewport; each glyph sits exactly where the advance table
// puts it. Only the vertical scroll bar exists; it counts display lines.
//
// Insertions are cheap: ReplaceSel changes the model and arms a timer, and
// the scroll bar, the scroll to the caret and the repaint happen when it
// fires, at most once per screen refresh. Only the visible display lines are
// laid out and painted.
//
// Cold text is compressed on a worker thread (TextStore); the view gives the
// UI thread's bounded share of it a turn once per screen refresh while there
// is any.
//
// The caret blinks while the console has the focus, and rests, shown, once
// kCaretRestMs have passed without a key press, a mouse click or a focus
// change; any of those makes it blink again. At rest no timer runs, so an
// idle console wakes nobody. A blink time of 0 (the desktop's setting) means
// no blinking at all.
//
// A new font or width re-wraps the text in steps (ConsoleText::RewrapStep),
// one per turn of the event loop, starting around the top line. The model's
// focus is the first byte of the top line: while a re-wrap runs, the view
// keeps that byte in its top line, and scrolling moves the focus, so the
// lines in view are wrapped next.
//
// Assistive technology: while one is active, the view announces its changes
// as the stock widgets do, with Qt's accessibility events (text removed and
// inserted, with the text decoded from Windows-1250; the caret; the
// selection). The accessible interface (ConsoleAccessible.h) builds on the
// public members below; the view does not know it.
class Console : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kMargin = 2;
    // How long the caret blinks after the last key press, click or focus
    // change.
    static constexpr int kCaretRestMs = 10000;

    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    // A text position as assistive technology counts it: a byte is a
    // character, and positions beyond what an int holds are clipped to it.
    static int AccessibleOffset(qint64 pos);

    // Replaces the selection (or inserts at the caret), leaves the caret after
    // the inserted bytes and scrolls it into view (at the next refresh).
    void ReplaceSel(const char* bytes, std::size_t n);
    void Clear();
    // The whole text piece by piece, for saving (see TextStore::Pieces).
    TextStore::PieceVisitor Pieces() const { return text_.Pieces(); }
    qint64 LineCount() const { return text_.LineCount(); }
    QByteArray Line(qint64 index) const { return text_.Line(index); }
    ConsoleText& Model() { return text_; }
    const ConsoleText& Model() const { return text_; }

    // The selected text on the clipboard, decoded from Windows-1250 (line
    // breaks and control characters as they are) when another program asks
    // for it (ConsoleClipboard); the selection is the primary selection too.
    void Copy();
    void SelectAll();
    // Sets the selection (caret == anchor: none) and scrolls the caret into view.
    void Select(qint64 anchor, qint64 caret);
    // The context menu: "Kopiuj" and "Zaznacz wszystko". The caller owns it.
    QMenu* CreateContextMenu(QWidget* parent);

    // Applies pending model changes to the view now (scroll bar, caret
    // follow, repaint request) instead of at the next refresh.
    void Refresh();

    // First display line at the top of the viewport.
    qint64 TopLine() const { return top_; }
    void ScrollToLine(qint64 line);
    void EnsureCaretVisible();
    // Display lines that fit whole in the viewport (at least 1).
    int PageLines() const;
    int LineHeight() const { return glyphs_->LineHeight(); }
    const ConsoleGlyphs& Glyphs() const { return *glyphs_; }
    // Viewport rectangle of the byte at pos (an empty-width one at a line
    // end); a null rectangle when its line is not in view.
    QRect CharacterRect(qint64 pos) const;
    QRect CaretRect() const;
    // Text position under a viewport point.
    qint64 PositionAt(const QPoint& point, bool* atLineEnd = nullptr) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct testsupport::ConsoleProbe;

    // One screen refresh, in milliseconds.
    int FrameMs() const;
    void ScheduleRefresh();
    void SchedulePacking();
    void SyncScrollBar();
    void UpdateFonts();
    void UpdateWrapWidth();
    // Puts a line at the top, and its first byte as the model's focus.
    void SetTop(qint64 line);
    void SelectionMoved();
    // The accessibility events of an insertion at from that replaced removed.
    void AnnounceEdit(qint64 from, const QByteArray& removed, QByteArrayView inserted);
    // Shows the caret and blinks it for the rest period (or not at all).
    void RestartCaretBlink();
    // One blink: toggles the caret, or shows it and stops at the rest.
    void BlinkCaret();
    void DrawLine(class QPainter& painter, qint64 start, qint64 textEnd, int y, qint64 selFrom,
                  qint64 selTo) const;
    qint64 MaxTop() const;

    ConsoleText text_;
    ConsoleClipboard clipboard_;
    std::unique_ptr<ConsoleGlyphs> glyphs_;
    qint64 top_ = 0;
    bool follow_ = false;
    bool syncing_ = false;
    bool dragging_ = false;
    bool caretOn_ = true;
    int caretRestMs_ = kCaretRestMs;
    int blinksLeft_ = 0;  // blinks until the caret rests
    QTimer refresh_;
    QTimer blink_;
    QTimer pack_;
    QTimer rewrap_;
};
