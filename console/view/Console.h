#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "console/model/ConsoleText.h"
#include "console/model/FindPattern.h"
#include "console/model/FindScan.h"
#include "console/view/ConsoleClipboard.h"
#include "console/view/ConsoleGlyphs.h"

class ConsoleFind;
class QMenu;

// The console view: the read-only multi-line text area `Memo1` of the main
// window, drawing a ConsoleText.
//
// It never changes the text on its own: no typing, paste, cut, delete, drop
// or undo. Received bytes go to the end of the text (Append), wherever the
// caret and the selection are. The user places the caret and selects with the
// mouse (click, drag, double-click a word, shift-click) and the keys (arrows,
// Ctrl+arrows, Home/End, PgUp/PgDn, Ctrl+Home/End, Shift to extend, Ctrl+A),
// and copies with Ctrl+C, Ctrl+Insert or the context menu ("Kopiuj",
// "Zaznacz wszystko"). Ctrl+F and the menu's "Find…" ask for the find dialog
// (FindAsked), F3 and Shift+F3 for the next and the previous match
// (FindAgainAsked); the window that has the dialog answers. The search itself
// is the console's ConsoleFind (Find()), over a snapshot on threads of its
// own; a match it finds becomes the selection as one by the mouse does
// (ShowMatch), and while the dialog shows, every match in view is marked
// with a fill lighter than the selection (SetMarks), on the screen only:
// the printout and the saved file are made from the text, never from what
// is painted. The selection is highlighted in the palette's
// Highlight colours while the console has the focus in the active window, and
// in its Inactive ones otherwise, so that a selection is seen whatever has
// the focus.
//
// Layout: font "Arial" 13 px (Liberation Sans where Arial is missing), text
// in the palette's text colour (the window-text colour) on its base colour.
// Text starts kMargin pixels from the left and wraps kMargin pixels before the
// right edge of the viewport; each glyph sits exactly where the advance table
// puts it. Only the vertical scroll bar exists; it counts display lines.
//
// Following the end: while the view follows (Following()), arriving text
// scrolls into view, the last line at the bottom. It follows from the start,
// and again after
//   * a scroll (the scroll bar, the wheel, Page Down, a drag past the edge)
//     that leaves the last line in view,
//   * a move of the caret to the end of the text (Ctrl+End, Ctrl+A, a click
//     past the end, or any other way),
//   * Clear;
// it stops following after a scroll that leaves the last line out of view,
// and after any move of the caret or the selection that leaves the caret
// elsewhere than at the end (a click or a selection in the text), even where
// the last line is in view. Meanwhile the view stays exactly where it is
// while text arrives: the top line keeps its first byte, the scroll bar's
// range grows and its thumb stays over the same text.
//
// Arrivals are cheap: Append changes the model and arms a timer, and the
// scroll bar, the follow and the repaint happen when it fires, at most once
// per screen refresh. Only the visible display lines are laid out and
// painted.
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
// Assistive technology is offered a bounded part of the text, never the
// month: the displayed lines with a page of lines on either side, at most
// kAccessibleBytes bytes (AccessibleStart(), AccessibleEnd()); offsets there
// count from its start, one character per byte. As the view scrolls or text
// arrives, the part moves, and the view announces what left and what came as
// the stock widgets do, with Qt's accessibility events (text removed and
// inserted, with the text decoded from Windows-1250), once per refresh; it
// announces the caret and the selection as they move. The accessible
// interface (ConsoleAccessible.h) builds on the public members below; the
// view does not know it.
class Console : public QAbstractScrollArea {
    Q_OBJECT

public:
    // What tests and benchmarks reach inside (ConsoleTesting.h).
    struct Testing;

    static constexpr int kMargin = 2;
    // How long the caret blinks after the last key press, click or focus
    // change.
    static constexpr int kCaretRestMs = 10000;
    // The most text offered to assistive technology at once.
    static constexpr qint64 kAccessibleBytes = 16 * 1024;

    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    // Puts received bytes at the end of the text; when the view follows, they
    // scroll into view at the next refresh.
    void Append(const char* bytes, std::size_t n);
    // Empties the console; the view follows the end again.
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
    // Sets the selection (caret == anchor: none) and scrolls the caret into
    // view; the view follows the end when the caret is there.
    void Select(qint64 anchor, qint64 caret);
    // The context menu: "Kopiuj", "Zaznacz wszystko" and "Find…". The caller
    // owns it.
    QMenu* CreateContextMenu(QWidget* parent);

    // The search in the console; Clear ends what it runs.
    ConsoleFind& Find() { return *find_; }
    // Lines kept in view above and below a match that ShowMatch scrolls to,
    // where the page has room for them.
    static constexpr int kMatchContextLines = 3;
    // Selects [start, end) as a selection by the mouse does (the caret at
    // its end; assistive technology hears it) and scrolls it into view with
    // kMatchContextLines around it. The follow of the end goes by the usual
    // rules: it stops unless the caret is at the end.
    void ShowMatch(qint64 start, qint64 end);
    // Marks every match of pattern in view (nullptr: none).
    void SetMarks(std::shared_ptr<const FindPattern> pattern);
    const FindPattern* Marks() const { return marks_.get(); }
    // The marks' fill: the palette's highlight colour, lighter.
    static QColor MarkColour(const QPalette& palette);
    // The marked ranges [start, end) that meet the bytes [from, to), in
    // order, overlapping matches joined: the matches of the pattern (whole
    // words too) among those bytes and the pattern's length on either side.
    std::vector<std::pair<qint64, qint64>> MarkedIn(qint64 from, qint64 to) const;

    // Applies pending model changes to the view now (scroll bar, the follow
    // of the end, the part assistive technology sees, repaint request)
    // instead of at the next refresh.
    void Refresh();

    // Whether arriving text scrolls into view (see above).
    bool Following() const { return following_; }
    // First display line at the top of the viewport.
    qint64 TopLine() const { return top_; }
    // Scrolls as the reader does: the view follows the end when the last
    // line is in view then.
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

    // The part of the text assistive technology sees, [AccessibleStart(),
    // AccessibleEnd()), as it was last announced.
    qint64 AccessibleStart() const { return a11yStart_; }
    qint64 AccessibleEnd() const { return a11yEnd_; }
    // A text position as assistive technology counts it, from the start of
    // that part; -1 for one outside it.
    int AccessibleOffset(qint64 pos) const;

signals:
    // Ctrl+F or the menu's "Find…": the find dialog is wanted.
    void FindAsked();
    // F3 (down) or Shift+F3 (up): the next or the previous match of the
    // last text.
    void FindAgainAsked(FindDirection direction);
    // The reader, or a match found, has moved the caret or the selection.
    void SelectionChanged();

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
    // One screen refresh, in milliseconds.
    int FrameMs() const;
    void ScheduleRefresh();
    void SchedulePacking();
    void SyncScrollBar();
    void UpdateFonts();
    void UpdateWrapWidth();
    // Puts a line at the top, and its first byte as the model's focus.
    void SetTop(qint64 line);
    // The last line is in view.
    bool AtBottom() const;
    // The reader has moved the caret or the selection (topBefore: the top
    // line before): the caret scrolled into view, the follow decided, the
    // blink restarted, the selection announced.
    void SelectionMoved(qint64 topBefore);
    // The view after a change of the text or of its size: at the end when
    // following, the scroll bar, the part assistive technology sees.
    void Settle();
    // The part of the text assistive technology sees, for the view as it is
    // now; what left it and what came are announced.
    void UpdateAccessiblePart();
    QString Decoded(qint64 from, qint64 to) const;
    // Shows the caret and blinks it for the rest period (or not at all).
    void RestartCaretBlink();
    // One blink: toggles the caret, or shows it and stops at the rest.
    void BlinkCaret();
    using Ranges = std::vector<std::pair<qint64, qint64>>;
    // marks: the line's marked ranges, in order.
    void DrawLine(class QPainter& painter, qint64 start, qint64 textEnd, int y, qint64 selFrom,
                  qint64 selTo, QPalette::ColorGroup group, const Ranges& marks) const;
    qint64 MaxTop() const;

    ConsoleText text_;
    ConsoleClipboard clipboard_;
    std::unique_ptr<ConsoleGlyphs> glyphs_;
    qint64 top_ = 0;
    bool following_ = true;
    qint64 a11yStart_ = 0;
    qint64 a11yEnd_ = 0;
    bool syncing_ = false;
    bool dragging_ = false;
    bool caretOn_ = true;
    int caretRestMs_ = kCaretRestMs;
    int blinksLeft_ = 0;  // blinks until the caret rests
    QTimer refresh_;
    QTimer blink_;
    QTimer pack_;
    QTimer rewrap_;
    std::shared_ptr<const FindPattern> marks_;
    // Last, so that it goes first: its threads end before the text goes.
    std::unique_ptr<ConsoleFind> find_;
};
