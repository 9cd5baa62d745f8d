/*
 * Shows a growing text in a scrolling, read-only view and turns keys and mouse input into caret
 * moves and selections. Bytes, selection and line wrap live in text_, while glyphs_ supplies the
 * byte widths for both wrapping and painting, so the two agree. Appended bytes come back through
 * the change handler, which arms a timer; Refresh then settles the top line, scroll bar and
 * accessible part and asks for a repaint. The top is held both as a line number, top_, and as a
 * focus byte in text_, because a re-wrap renumbers lines. While following_ is set, settling moves
 * the view to the end.
 */
#include "console/view/Console.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVarLengthArray>
#include <algorithm>

#include "console/view/ConsoleFind.h"
#include "platform/gui/Fonts.h"
#include "platform/system/CatchPoint.h"
#include "platform/system/CodePage.h"

namespace {

// Scroll bar values are ints; beyond this many lines the bar maps to lines
// in proportion.
constexpr qint64 kBarLimit = qint64(1) << 30;

// Tells whether an editable field would take this key as a change to its text. keyPressEvent asks
// after it has handled copying and caret moves, so Ctrl+Insert has already been served by the time
// plain Insert is matched here.
bool WouldEdit(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteStartOfWord) ||
        e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteEndOfLine)) {
        return true;
    }
    switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Insert:
            return true;
        default:
            break;
    }
    const QString text = e->text();
    // Printable text counts as typing unless Alt is held, which leaves Alt combinations to the
    // base class.
    return !text.isEmpty() && text.at(0).isPrint() && !(e->modifiers() & Qt::AltModifier);
}

}  // namespace

// The order matters: glyphs_ must exist before anything asks for a line height, and the change
// handler is in place before the wrap width is set, so a change reported from there is not missed.
Console::Console(QWidget* parent)
    : QAbstractScrollArea(parent), clipboard_(text_, [this] {
          // Reads the selection at the moment of the call, so the range is the current one and not
          // the one at construction.
          return ConsoleClipboard::Range(text_.SelStart(), text_.SelEnd());
      }) {
    platform::RegisterFonts();
    // This sends a font change to changeEvent while glyphs_ is still null; the check there skips
    // it, and UpdateFonts does the work on the next line.
    setFont(platform::PixelFont(QStringLiteral("Arial"), 13));
    UpdateFonts();

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Qt no longer clears the background, so paintEvent has to fill the whole exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    refresh_.setSingleShot(true);
    // The timers' slots run under their own catch points.
    using platform::Guarded;
    connect(&refresh_, &QTimer::timeout, this, Guarded([this] { Refresh(); }));
    connect(&blink_, &QTimer::timeout, this, Guarded([this] { BlinkCaret(); }));
    // Packing goes a step per tick until the text reports that none is left; SchedulePacking
    // starts the timer again when there is more.
    connect(&pack_, &QTimer::timeout, this, Guarded([this] {
        text_.Pack();
        if (!text_.Packing()) {
            pack_.stop();
        }
    }));
    // A re-wrap runs in steps, one per turn of the event loop, and the view
    // keeps the byte at its top where it is meanwhile.
    connect(&rewrap_, &QTimer::timeout, this, Guarded([this] {
        text_.RewrapStep();
        // Line numbers shift as lines are wrapped anew, so top_ is found again from the focus
        // byte. Going through SetTop would move the focus to the start of its line at each step.
        top_ = text_.LineOf(text_.Focus());
        if (!text_.Rewrapping()) {
            rewrap_.stop();
        }
    }));
    text_.SetChangeHandler([this] {
        ScheduleRefresh();
        // The timer may already be running when further changes arrive during a re-wrap; it is
        // then left alone.
        if (text_.Rewrapping() && !rewrap_.isActive()) {
            rewrap_.start(0);
        }
    });
    UpdateWrapWidth();
    SyncScrollBar();
    find_ = std::make_unique<ConsoleFind>(*this);
}

Console::~Console() {
    // The handler captures this and uses the timers, so it is dropped before the members begin to
    // be destroyed.
    text_.SetChangeHandler({});
}

// New byte widths move the line breaks, so the old top_ may name another piece of text afterwards.
// The first byte of the top line is stored as the focus beforehand, and the line that now holds it
// becomes the top.
void Console::UpdateFonts() {
    glyphs_ = std::make_unique<ConsoleGlyphs>(font());
    text_.SetFocus(text_.LineStart(top_));
    text_.SetAdvances(glyphs_->Advances());
    top_ = text_.LineOf(text_.Focus());
}

void Console::UpdateWrapWidth() {
    // A margin comes off both sides. The wrap needs at least one pixel, which a very narrow or not
    // yet laid out viewport would not give.
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // A change of height alone ends here and costs no re-wrap.
    if (width == text_.WrapWidth()) {
        return;
    }
    text_.SetFocus(text_.LineStart(top_));
    text_.SetWrapWidth(width);
    top_ = text_.LineOf(text_.Focus());
}

// Moves the line number and the focus byte together; a later re-wrap would jump to an old place if
// only top_ changed. The line is not clamped here, so callers pass one that exists.
void Console::SetTop(qint64 line) {
    top_ = line;
    text_.SetFocus(text_.LineStart(top_));
}

void Console::ScheduleRefresh() {
    // A pending refresh keeps its deadline. Restarting it on every change would put the repaint
    // off for as long as output keeps coming; this way a burst of appends shares one repaint.
    if (refresh_.isActive()) {
        return;
    }
    refresh_.start(FrameMs());
}

// Length of a screen frame in whole milliseconds, rounded down: 60 Hz gives 16 and 144 Hz gives 6.
// A missing screen or a rate of 1 or less counts as 60 Hz, and the result is at least 1 so that
// the timers do not spin.
int Console::FrameMs() const {
    const QScreen* s = screen();
    const qreal rate = s != nullptr && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    return std::max(1, int(1000.0 / rate));
}

void Console::SchedulePacking() {
    if (!pack_.isActive() && text_.Packing()) {
        pack_.start(FrameMs());
    }
}

void Console::Refresh() {
    // Clear calls this directly, so a refresh still pending is cancelled as already done.
    refresh_.stop();
    SchedulePacking();
    Settle();
    viewport()->update();
}

// Brings what depends on the top line into step after the text or the page size changed. The top
// is fixed first, since both the scroll bar and the accessible part are computed from it.
void Console::Settle() {
    if (following_) {
        SetTop(MaxTop());
    }
    SyncScrollBar();
    UpdateAccessiblePart();
}

void Console::Append(const char* bytes, std::size_t n) {
    // The model's change handler arms the refresh.
    text_.Append(bytes, n);
}

void Console::Clear() {
    // What the search found or counted is of the text that goes.
    find_->Cancel();
    if (QAccessible::isActive() && a11yEnd_ > a11yStart_) {
        // The removed text is decoded while its bytes still exist; the event itself goes out after
        // the text and the range are empty, so a client that asks back sees the new state.
        const QString gone = Decoded(a11yStart_, a11yEnd_);
        text_.Clear();
        a11yStart_ = a11yEnd_ = 0;
        QAccessibleTextRemoveEvent event(this, 0, gone);
        QAccessible::updateAccessibility(&event);
    } else {
        text_.Clear();
        a11yStart_ = a11yEnd_ = 0;
    }
    clipboard_.Cleared();
    SetTop(0);
    // An emptied console follows its output again, even if the user had scrolled up before.
    following_ = true;
    Refresh();
}

// --- What assistive technology sees ------------------------------------------

int Console::AccessibleOffset(qint64 pos) const {
    // Offset of a text position within the part shown to assistive technology, or -1 outside it.
    // The end counts as inside, as a caret can stand there: for a part from 1000 to 5000, position
    // 1200 gives 200, 5000 gives 4000 and 999 gives -1. Bytes serve as character offsets because
    // the code page has one byte per character.
    return pos < a11yStart_ || pos > a11yEnd_ ? -1 : int(pos - a11yStart_);
}

QString Console::Decoded(qint64 from, qint64 to) const {
    return platform::cp1250::Decode(text_.Mid(from, to - from));
}

// Moves the accessible part along with the view and reports the difference as removed and inserted
// text. Callers run it after top_ has its final value.
void Console::UpdateAccessiblePart() {
    // The lines in view and a page either side, at most kAccessibleBytes: as
    // much of the margins as fits, shared out evenly.
    const qint64 count = text_.LineCount();
    const qint64 page = PageLines();
    const qint64 size = text_.Size();
    // Lines past the last one start at the end of the text, so a short text or a page reaching
    // beyond it needs no special case.
    auto startOf = [&](qint64 line) { return line >= count ? size : text_.LineStart(line); };
    const qint64 shownFrom = startOf(top_);
    qint64 shownTo = startOf(top_ + page);
    qint64 from = startOf(std::max<qint64>(0, top_ - page));
    qint64 to = startOf(top_ + 2 * page);
    if (to - from > kAccessibleBytes) {
        // Lines in view that exceed the limit by themselves are cut at their end, which leaves
        // nothing to spare for the margins.
        shownTo = std::min(shownTo, shownFrom + kAccessibleBytes);
        const qint64 spare = kAccessibleBytes - (shownTo - shownFrom);
        // Each side is offered half of the spare bytes, and what the front cannot use goes to the
        // back. With a limit of 100, 40 bytes shown, 10 available before and 500 after, 60 are
        // spare: after starts at 30, before takes 10, and after grows to 50.
        qint64 after = std::min(to - shownTo, spare / 2);
        const qint64 before = std::min(shownFrom - from, spare - after);
        after = std::min(to - shownTo, spare - before);
        from = shownFrom - before;
        to = shownTo + after;
    }
    const qint64 oldFrom = a11yStart_;
    const qint64 oldTo = a11yEnd_;
    if (from == oldFrom && to == oldTo) {
        return;
    }
    // With nobody listening, recording the range is enough and the decoding is saved.
    if (!QAccessible::isActive()) {
        a11yStart_ = from;
        a11yEnd_ = to;
        return;
    }
    // Each event is sent once the part is as it describes.
    auto removed = [this](int at, const QString& text) {
        QAccessibleTextRemoveEvent event(this, at, text);
        QAccessible::updateAccessibility(&event);
    };
    auto inserted = [this](qint64 at, qint64 begin, qint64 end) {
        QAccessibleTextInsertEvent event(this, int(at), Decoded(begin, end));
        QAccessible::updateAccessibility(&event);
    };
    // The old and new parts share no byte, so the old one is removed whole, leaving an empty part,
    // before the new one is inserted.
    if (from >= oldTo || to <= oldFrom) {
        a11yStart_ = a11yEnd_ = from;
        if (oldTo > oldFrom) {
            removed(0, Decoded(oldFrom, oldTo));
        }
        a11yEnd_ = to;
        if (to > from) {
            inserted(0, from, to);
        }
        return;
    }
    // The parts overlap, so the edges are moved one at a time, the front first; offsets for the
    // back edge then count from the new start. Going from 100..200 to 150..230 removes bytes
    // 100..150 at offset 0, then inserts 200..230 at offset 50.
    a11yStart_ = from;
    if (from > oldFrom) {
        removed(0, Decoded(oldFrom, from));
    } else if (from < oldFrom) {
        inserted(0, from, oldFrom);
    }
    a11yEnd_ = to;
    if (to < oldTo) {
        removed(int(to - from), Decoded(to, oldTo));
    } else if (to > oldTo) {
        inserted(oldTo - from, oldTo, to);
    }
}

void Console::Copy() {
    clipboard_.Copy(text_.SelStart(), text_.SelEnd());
}

void Console::SelectAll() {
    // Taken before the selection changes, so SelectionMoved can tell whether the view scrolled.
    const qint64 top = top_;
    text_.SelectAll();
    SelectionMoved(top);
}

void Console::Select(qint64 anchor, qint64 caret) {
    const qint64 top = top_;
    text_.SetSelection(anchor, caret);
    SelectionMoved(top);
}

// The entries are enabled for the state at this moment and do not follow later changes, so a menu
// is built for each use. It is a child of parent, but the caller may delete it sooner.
QMenu* Console::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("Kopiuj"), this, &Console::Copy);
    copy->setEnabled(text_.HasSelection());
    QAction* all = menu->addAction(QStringLiteral("Zaznacz wszystko"), this, &Console::SelectAll);
    all->setEnabled(text_.Size() > 0);
    menu->addSeparator();
    menu->addAction(tr("Find…"), this, &Console::FindAsked);
    return menu;
}

void Console::ShowMatch(qint64 start, qint64 end) {
    const qint64 top = top_;
    text_.SetSelection(start, end);
    // The match's lines with a few around them, where the page has room:
    // else its first line at the top.
    const qint64 first = text_.LineOf(text_.SelStart());
    // The end is exclusive, so the last byte of the match is looked up; otherwise a match ending
    // right at a line break would count the next line too.
    const qint64 last = text_.HasSelection() ? text_.LineOf(text_.SelEnd() - 1) : first;
    const qint64 page = PageLines();
    // Half of the rows left over on the page, up to the fixed maximum. A match taller than the
    // page gives a negative number, which becomes 0.
    const qint64 context =
        std::clamp<qint64>((page - (last - first + 1)) / 2, 0, kMatchContextLines);
    if (first - context < top_ || last - first + 1 + 2 * context > page) {
        ScrollToLine(first - context);
    } else if (last + context >= top_ + page) {
        ScrollToLine(last + context - page + 1);
    }
    SelectionMoved(top);
}

void Console::SetMarks(std::shared_ptr<const FindPattern> pattern) {
    // Compares the pointers, so an equal pattern in another object still causes a repaint.
    if (pattern == marks_) {
        return;
    }
    marks_ = std::move(pattern);
    viewport()->update();
}

QColor Console::MarkColour(const QPalette& palette) {
    // Two fifths of the highlight over the base: the same hue, lighter than
    // the selection on a light scheme and darker on a dark one.
    const QColor h = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor b = palette.color(QPalette::Active, QPalette::Base);
    // Adding 2 before dividing by 5 rounds to the nearest value: 0 over 255 gives 767 / 5 = 153.
    auto mix = [](int x, int y) { return (2 * x + 3 * y + 2) / 5; };
    return QColor(mix(h.red(), b.red()), mix(h.green(), b.green()), mix(h.blue(), b.blue()));
}

// Finds the stretches to mark for the bytes [from, to), in rising order and with none touching the
// next, as DrawLine's single pass needs. A stretch may reach past either end, since a match can
// begin on one display line and end on another.
std::vector<std::pair<qint64, qint64>> Console::MarkedIn(qint64 from, qint64 to) const {
    Ranges marked;
    const qint64 size = text_.Size();
    from = std::clamp<qint64>(from, 0, size);
    to = std::clamp<qint64>(to, from, size);
    if (!marks_ || marks_->Size() == 0 || from == to) {
        return marked;
    }
    const qint64 n = marks_->Size();
    // The starts of matches that meet [from, to), and a byte either side of
    // the bytes they may cover, for whole words.
    const qint64 first = std::max<qint64>(0, from - n + 1);
    const qint64 lo = std::max<qint64>(0, first - 1);
    const qint64 hi = std::min(size, to + n);
    const QByteArray bytes = text_.Mid(lo, hi - lo);
    marks_->Matches(
        bytes.constData(), bytes.size(), first - lo, to - lo, [](bool) { return -1; },
        [&](qsizetype s) {
            const qint64 at = lo + s;
            // Matches that overlap or touch are joined: with 3 bytes each, starts 5 and 7 become
            // the one stretch 5..10.
            if (!marked.empty() && at <= marked.back().second) {
                marked.back().second = at + n;
            } else {
                marked.emplace_back(at, at + n);
            }
            return true;
        });
    return marked;
}

// Whole rows that fit, and at least 1 so that paging still moves in a tiny window. A row cut off
// at the bottom is not counted, which is why the rectangle methods accept one line more.
int Console::PageLines() const {
    return std::max(1, viewport()->height() / glyphs_->LineHeight());
}

// The highest line that may be at the top: 100 caret lines on a page of 30 give 70. It counts
// caret lines, as PositionAt does, so the last line the caret can stand on can be scrolled into
// view.
qint64 Console::MaxTop() const {
    return std::max<qint64>(0, text_.CaretLineCount() - PageLines());
}

bool Console::AtBottom() const {
    return top_ >= MaxTop();
}

void Console::SyncScrollBar() {
    const qint64 maxTop = MaxTop();
    // The text may have fewer lines than before, after a wider wrap for instance, so the top is
    // pulled back before it is shown on the bar.
    if (top_ > maxTop) {
        SetTop(maxTop);
    }
    const qint64 barMax = std::min(maxTop, kBarLimit);
    const qint64 value =
        maxTop <= kBarLimit ? top_ : qint64(static_cast<long double>(top_) * kBarLimit / maxTop);
    QScrollBar* bar = verticalScrollBar();
    // Setting the range or value makes Qt call scrollContentsBy. Without this flag that call would
    // map the bar back to a line, changing top_ through rounding or a range only half updated.
    syncing_ = true;
    bar->setRange(0, int(barMax));
    bar->setPageStep(PageLines());
    bar->setSingleStep(1);
    bar->setValue(int(value));
    syncing_ = false;
}

// Runs when the user moves the bar. The distances are ignored and the line is worked out from the
// bar's value, the inverse of the mapping in SyncScrollBar. Reaching the bottom turns following
// back on, and leaving it turns it off.
void Console::scrollContentsBy(int, int) {
    if (syncing_) {
        return;
    }
    const qint64 maxTop = MaxTop();
    const qint64 value = verticalScrollBar()->value();
    const qint64 line =
        maxTop <= kBarLimit ? value : qint64(static_cast<long double>(value) * maxTop / kBarLimit);
    SetTop(std::clamp<qint64>(line, 0, maxTop));
    following_ = AtBottom();
    UpdateAccessiblePart();
    viewport()->update();
}

// Scrolling from code: sets the line first and then brings the bar along, where scrollContentsBy
// starts from the bar.
void Console::ScrollToLine(qint64 line) {
    SetTop(std::clamp<qint64>(line, 0, MaxTop()));
    following_ = AtBottom();
    SyncScrollBar();
    UpdateAccessiblePart();
    viewport()->update();
}

void Console::EnsureCaretVisible() {
    // At a wrap, one byte position is both the end of a line and the start of the next; the flag
    // says on which of them the caret stands.
    const qint64 line = text_.LineOf(text_.Caret(), text_.CaretAtLineEnd());
    const int page = PageLines();
    if (line < top_) {
        ScrollToLine(line);
    } else if (line >= top_ + page) {
        ScrollToLine(line - page + 1);
    }
}

// Rectangle of a byte in viewport coordinates, or an empty one when its line is out of view. At
// the end of a line's text, as on its break, the width is 0.
QRect Console::CharacterRect(qint64 pos) const {
    pos = std::clamp<qint64>(pos, 0, text_.Size());
    const qint64 line = text_.LineOf(pos);
    if (line < top_ || line > top_ + PageLines()) {
        return {};
    }
    const int x0 = text_.XOf(line, pos);
    const int x1 = pos < text_.LineTextEnd(line) ? text_.XOf(line, pos + 1) : x0;
    const int h = glyphs_->LineHeight();
    return QRect(kMargin + x0, int(line - top_) * h, x1 - x0, h);
}

QRect Console::CaretRect() const {
    const qint64 line = text_.LineOf(text_.Caret(), text_.CaretAtLineEnd());
    if (line < top_ || line > top_ + PageLines()) {
        return {};
    }
    const int h = glyphs_->LineHeight();
    // Blanks hang past the right edge, so the caret among them is held at the last pixel column to
    // stay visible.
    const int x = std::min(kMargin + text_.XOf(line, text_.Caret()), viewport()->width() - 1);
    return QRect(x, int(line - top_) * h, 1, h);
}

qint64 Console::PositionAt(const QPoint& point, bool* atLineEnd) const {
    const int h = glyphs_->LineHeight();
    // Rows above the viewport must round downwards, while integer division rounds towards zero.
    // With a height of 16, y = -1 and y = -16 give row -1 and y = -17 gives -2; plain division
    // would turn -1 into row 0.
    const int row = point.y() >= 0 ? point.y() / h : -1 - (-point.y() - 1) / h;
    const qint64 line = std::clamp<qint64>(top_ + row, 0, text_.CaretLineCount() - 1);
    return text_.PositionAt(line, point.x() - kMargin, atLineEnd);
}

// Lays out the line once, gathering glyphs, marks and the selected stretch, and then paints marks,
// selection and text in that order, so the selection covers the marks and the text stays on top.
// It steps with the same advance table as the wrap, and textEnd leaves out the line break.
void Console::DrawLine(QPainter& painter, qint64 start, qint64 textEnd, int y, qint64 selFrom,
                       qint64 selTo, QPalette::ColorGroup group, const Ranges& marks) const {
    const AdvanceTable& table = glyphs_->Advances();
    const int right = viewport()->width();
    struct Item {
        quint32 glyph;
        int font;
        int x;
        bool selected;
    };
    QVarLengthArray<Item, 256> items;
    int selX0 = -1;
    int selX1 = -1;
    // The marked stretches of the line, as x ranges.
    QVarLengthArray<std::pair<int, int>, 8> marked;
    std::size_t m = 0;
    int x = 0;
    // Walk the visible bytes of the line.
    qint64 p = start;
    while (p < textEnd && kMargin + x < right) {
        const QByteArrayView span = text_.SpanAt(p);
        const QByteArrayView chunk = span.first(std::min<qint64>(textEnd - p, span.size()));
        for (char c : chunk) {
            // A span can run far past the right edge, and the outer loop tests the edge only
            // between spans.
            if (kMargin + x >= right) {
                break;
            }
            const unsigned char b = static_cast<unsigned char>(c);
            const int next = table.Next(x, b);
            // Marks and bytes both run forwards, so m never has to go back.
            while (m < marks.size() && marks[m].second <= p) {
                ++m;
            }
            if (m < marks.size() && marks[m].first <= p) {
                if (!marked.isEmpty() && marked.back().second == x) {
                    marked.back().second = next;
                } else {
                    marked.append({x, next});
                }
            }
            const bool selected = p >= selFrom && p < selTo;
            if (selected) {
                if (selX0 < 0) {
                    selX0 = x;
                }
                selX1 = next;
            }
            const ConsoleGlyphs::Glyph& g = glyphs_->GlyphOf(b);
            // A byte without a glyph draws nothing but still moves the pen below.
            if (g.font >= 0) {
                items.append({g.index, g.font, x, selected});
            }
            x = next;
            ++p;
        }
    }
    const int h = glyphs_->LineHeight();
    if (!marked.isEmpty()) {
        const QColor fill = MarkColour(palette());
        for (const auto& [x0, x1] : marked) {
            painter.fillRect(QRect(kMargin + x0, y, x1 - x0, h), fill);
        }
    }
    if (selX0 >= 0) {
        painter.fillRect(QRect(kMargin + selX0, y, selX1 - selX0, h),
                         palette().brush(group, QPalette::Highlight));
    }
    const QColor normal = palette().color(QPalette::Text);
    const QColor highlighted = palette().color(group, QPalette::HighlightedText);
    const QPointF origin(kMargin, y + glyphs_->Ascent());
    QVarLengthArray<quint32, 256> indexes;
    QVarLengthArray<QPointF, 256> positions;
    // A glyph run has a single font and is drawn with a single pen, so neighbouring glyphs are
    // grouped for as long as both font and selection stay the same.
    for (qsizetype i = 0; i < items.size();) {
        const int font = items[i].font;
        const bool selected = items[i].selected;
        indexes.clear();
        positions.clear();
        for (; i < items.size() && items[i].font == font && items[i].selected == selected; ++i) {
            indexes.append(items[i].glyph);
            positions.append(QPointF(items[i].x, 0));
        }
        QGlyphRun run;
        run.setRawFont(glyphs_->RawFont(font));
        // The run refers to these arrays without copying them, so they must stay unchanged until
        // it is drawn; they are cleared again only in the next round.
        run.setRawData(indexes.constData(), positions.constData(), int(indexes.size()));
        painter.setPen(selected ? highlighted : normal);
        painter.drawGlyphRun(origin, run);
    }
}

void Console::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));
    const int h = glyphs_->LineHeight();
    const qint64 count = text_.LineCount();
    const qint64 first = top_ + std::max(0, area.top()) / h;
    // QRect's bottom is the last row of pixels inside the area, so this is the last line touched,
    // not one past it.
    const qint64 last = top_ + std::max(0, area.bottom()) / h;
    // The selection shows whatever has the focus: in the inactive colours
    // when it is elsewhere.
    const QPalette::ColorGroup group = !isEnabled()                     ? QPalette::Disabled
                                       : hasFocus() && isActiveWindow() ? QPalette::Active
                                                                        : QPalette::Inactive;
    // Without a selection both ends are -1, and no byte of the text falls between them.
    const qint64 selFrom = text_.HasSelection() ? text_.SelStart() : -1;
    const qint64 selTo = text_.HasSelection() ? text_.SelEnd() : -1;
    const int right = viewport()->width();
    if (first < count) {
        // The start is looked up once and then carried along by adding lengths from the cursor,
        // rather than searched for on each line.
        qint64 start = text_.LineStart(first);
        LineIndex::Cursor cursor = text_.LineCursor(first);
        for (qint64 line = first; line <= last && !cursor.AtEnd(); ++line) {
            const qint64 end = start + cursor.Length();
            // The CR LF pair belongs to the line it ends but is not drawn.
            const qint64 textEnd = text_.LineEndsWithBreak(line) ? end - 2 : end;
            // Every byte shown advances at least a pixel, so no more of a
            // line than the viewport's width in bytes is in view (one line of
            // blanks can hold a month).
            const Ranges marks =
                marks_ ? MarkedIn(start, std::min<qint64>(textEnd, start + right)) : Ranges();
            DrawLine(painter, start, textEnd, int(line - top_) * h, selFrom, selTo, group, marks);
            start = end;
            cursor.Next();
        }
    }
    if (hasFocus() && caretOn_) {
        const QRect caret = CaretRect();
        if (!caret.isNull()) {
            painter.fillRect(caret, palette().brush(QPalette::Text));
        }
    }
    // Reading cold blocks may have started work to finish.
    SchedulePacking();
}

// The width is applied first, since it can change the number of lines from which Settle computes
// the top.
void Console::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateWrapWidth();
    Settle();
    viewport()->update();
}

// Common end of every selection change: callers change text_ first and pass the top line as it was
// before. The caret is scrolled into view before following_ is decided, since that scroll may
// itself reach the bottom and sets following_ on its way.
void Console::SelectionMoved(qint64 topBefore) {
    clipboard_.SelectionChanged();
    EnsureCaretVisible();
    // The caret at the end follows the end; anywhere else the view stays,
    // unless the move scrolled the last line into view.
    following_ = text_.Caret() == text_.Size() || (top_ != topBefore && AtBottom());
    RestartCaretBlink();
    viewport()->update();
    emit SelectionChanged();
    if (QAccessible::isActive()) {
        // The selection can reach beyond the accessible part, so its ends are clamped: with a part
        // of 1000..5000, a selection 200..1500 is reported as 0..500. The caret is not clamped and
        // is reported as -1 when outside.
        const qint64 from = std::clamp(text_.SelStart(), a11yStart_, a11yEnd_);
        const qint64 to = std::clamp(text_.SelEnd(), a11yStart_, a11yEnd_);
        QAccessibleTextSelectionEvent event(this, AccessibleOffset(from), AccessibleOffset(to));
        event.setCursorPosition(AccessibleOffset(text_.Caret()));
        QAccessible::updateAccessibility(&event);
    }
}

void Console::RestartCaretBlink() {
    caretOn_ = true;
    viewport()->update(CaretRect());
    const int flash = QApplication::cursorFlashTime();
    // A flash time of 0 or less means the system wants no blinking; the caret then stays lit.
    if (!hasFocus() || flash <= 0) {
        blink_.stop();
        return;
    }
    // The rest is counted in blinks rather than kept by a timer of its own,
    // and the last blink stops the timer.
    const int interval = std::max(1, flash / 2);
    // Rounded up, so the rest lasts at least as long as asked: 5000 ms at 530 ms per blink give
    // 10. At least one blink is kept, because BlinkCaret counts down before it tests.
    blinksLeft_ = std::max(1, (caretRestMs_ + interval - 1) / interval);
    blink_.start(interval);
}

// The last blink leaves the caret lit, whatever its phase was, so a resting caret does not vanish.
void Console::BlinkCaret() {
    if (--blinksLeft_ > 0) {
        caretOn_ = !caretOn_;
    } else {
        caretOn_ = true;
        blink_.stop();
    }
    viewport()->update(CaretRect());
}

// Commands are tried first, then caret moves, then keys that would edit; what remains goes to the
// base class. Swallowing edit keys earlier would take Ctrl+Insert away from copying.
void Console::keyPressEvent(QKeyEvent* event) {
    RestartCaretBlink();
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        Copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        emit FindAsked();
        event->accept();
        return;
    }
    // The keypad flag is dropped so that arrows and paging keys on the keypad act like the others.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool other = mods & ~(Qt::ShiftModifier | Qt::ControlModifier);
    if (event->key() == Qt::Key_F3 && !ctrl && !other) {
        emit FindAgainAsked(shift ? FindDirection::Up : FindDirection::Down);
        event->accept();
        return;
    }
    using Move = ConsoleText::Move;
    Move move{};
    // With Alt or another such modifier a navigation key is not a caret move and falls through to
    // the tests below.
    bool known = !other;
    switch (event->key()) {
        case Qt::Key_Left:
            move = ctrl ? Move::WordLeft : Move::Left;
            break;
        case Qt::Key_Right:
            move = ctrl ? Move::WordRight : Move::Right;
            break;
        case Qt::Key_Up:
            move = Move::Up;
            break;
        case Qt::Key_Down:
            move = Move::Down;
            break;
        case Qt::Key_PageUp:
            move = Move::PageUp;
            break;
        case Qt::Key_PageDown:
            move = Move::PageDown;
            break;
        case Qt::Key_Home:
            move = ctrl ? Move::TextStart : Move::LineStart;
            break;
        case Qt::Key_End:
            move = ctrl ? Move::TextEnd : Move::LineEnd;
            break;
        default:
            known = false;
            break;
    }
    if (known) {
        const int page = PageLines();
        const qint64 top = top_;
        text_.MoveCaret(move, shift, page);
        // The view moves by the same page as the caret, so the caret keeps its row where the text
        // allows. The top was saved before this, which lets SelectionMoved notice a page that
        // reached the bottom.
        if (move == Move::PageUp || move == Move::PageDown) {
            ScrollToLine(top_ + (move == Move::PageUp ? -page : page));
        }
        SelectionMoved(top);
        event->accept();
        return;
    }
    if (WouldEdit(event)) {
        // Read-only: the key is taken and nothing happens.
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void Console::mousePressEvent(QMouseEvent* event) {
    RestartCaretBlink();
    // Other buttons leave the selection alone, so the context menu can still copy it.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    bool atEnd = false;
    const qint64 top = top_;
    const qint64 pos = PositionAt(event->position().toPoint(), &atEnd);
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift keeps the anchor and moves only the caret end, extending or shrinking the
        // selection.
        text_.SetSelection(text_.Anchor(), pos, atEnd);
    } else {
        text_.SetSelection(pos, pos, atEnd);
    }
    dragging_ = true;
    SelectionMoved(top);
}

void Console::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const qint64 top = top_;
    // Dragging above or below the viewport scrolls one line per mouse move. This comes before
    // PositionAt, which depends on top_, so the selection reaches the line just revealed.
    if (point.y() < 0) {
        ScrollToLine(top_ - 1);
    } else if (point.y() >= viewport()->height()) {
        ScrollToLine(top_ + 1);
    }
    bool atEnd = false;
    const qint64 pos = PositionAt(point, &atEnd);
    text_.SetSelection(text_.Anchor(), pos, atEnd);
    SelectionMoved(top);
}

void Console::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
}

void Console::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qint64 top = top_;
    text_.SelectWordAt(PositionAt(event->position().toPoint()));
    // Moving the mouse before the button is released then keeps the whole word selected.
    dragging_ = false;
    SelectionMoved(top);
}

void Console::contextMenuEvent(QContextMenuEvent* event) {
    // Deletes the menu once it closes; as a mere child of the console it would stay until the
    // console itself goes.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    menu->exec(event->globalPos());
}

void Console::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartCaretBlink();
    // The selection changes to its active colours and the caret appears, so more than the caret's
    // rectangle needs painting.
    viewport()->update();
}

void Console::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // paintEvent draws no caret without the focus, so ticking on would only cause idle repaints.
    blink_.stop();
    viewport()->update();
}

void Console::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The font is also set in the constructor, before glyphs_ exists; that change is skipped here.
    if (event->type() == QEvent::FontChange && glyphs_) {
        UpdateFonts();
        Settle();
        viewport()->update();
    }
}
