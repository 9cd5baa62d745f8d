/*
 * Answers assistive technology's questions about a console by translating between int offsets into
 * the part offered and byte positions in the whole text. Incoming offsets pass through Position()
 * to the model or the view; positions coming back pass through Offset(), which clamps, or
 * Console::AccessibleOffset(), which gives -1 outside the part. The object stores no bounds or
 * text, so an offset means something only until the view next moves the part. Qt makes the object
 * through Factory, once InstallConsoleAccessibility has registered it.
 */
#include "console/view/ConsoleAccessible.h"

#include <QAccessibleWidget>
#include <algorithm>

#include "console/view/Console.h"
#include "platform/system/CodePage.h"

namespace {

class ConsoleAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ConsoleAccessible(Console* console)
        : QAccessibleWidget(console, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            // The cast matters: the text interface is the second base, at another address than the
            // object's first, and the caller gets only a void pointer.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return text(0, characterCount());
        }
        return QAccessibleWidget::text(t);
    }

    // Selection: the part of it inside the text offered.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // With the part at [1000, 3000) and a selection of [500, 1200), the answer is 0 to 200.
        // Any other index, or no selection in the part, leaves 0 and 0.
        if (index == 0 && selectionCount() == 1) {
            *start = Offset(std::max(model().SelStart(), First()));
            *end = Offset(std::min(model().SelEnd(), Last()));
        }
    }
    int selectionCount() const override {
        // Strict comparisons: a selection that only touches an edge of the part has no byte in it
        // and counts as none.
        return model().HasSelection() && model().SelEnd() > First() && model().SelStart() < Last()
                   ? 1
                   : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            // Collapses onto the model's own caret position, not an offset, so a caret outside the
            // part keeps its place in the text.
            console()->Select(model().Caret(), model().Caret());
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            // start becomes the anchor and end the caret, so a start after the end leaves the
            // caret at the front. Both are clamped, so a selection made here cannot reach beyond
            // the part.
            console()->Select(Position(start), Position(end));
        }
    }

    // Caret
    int cursorPosition() const override { return console()->AccessibleOffset(model().Caret()); }
    void setCursorPosition(int position) override {
        console()->Select(Position(position), Position(position));
    }

    // Text
    QString text(int start, int end) const override {
        start = std::max(0, start);
        // Of 500 characters, a request for -5 to 900 reads 0 to 500. A reversed range, or an end
        // of -1, gives an empty string.
        end = std::min(end, characterCount());
        if (end <= start) {
            return {};
        }
        return platform::cp1250::Decode(model().Mid(Position(start), end - start));
    }
    // Fits an int because the view keeps the part to kAccessibleBytes, 16384 bytes.
    int characterCount() const override { return int(Last() - First()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        // Lines here are the view's wrapped display lines, which the characters alone do not show,
        // so the model is asked. Qt's own code finds the other boundaries from text().
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
        }
        return lineText(LineOf(offset), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        }
        // Before the first line this passes -1, which lineText answers with no text and offsets of
        // -1.
        return lineText(LineOf(offset) - 1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
        }
        return lineText(LineOf(offset) + 1, start, end);
    }

    // Geometry (screen coordinates)
    QRect characterRect(int offset) const override {
        // An offset equal to the count is let through: it is the caret's place after the last
        // character.
        if (offset < 0 || offset > characterCount()) {
            return {};
        }
        const QRect r = console()->CharacterRect(Position(offset));
        if (r.isNull()) {
            return {};
        }
        return QRect(console()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = console()->viewport()->mapFromGlobal(point);
        if (!console()->viewport()->rect().contains(local)) {
            return -1;
        }
        return console()->AccessibleOffset(console()->PositionAt(local));
    }
    void scrollToSubstring(int startIndex, int) override {
        const qint64 line = LineOf(startIndex);
        if (line < console()->TopLine() || line >= console()->TopLine() + console()->PageLines()) {
            console()->ScrollToLine(line);
        }
    }
    // There are no attributes to tell of, so a single run covers everything; the maximum keeps its
    // end from falling before the offset asked about.
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = std::max(offset, characterCount());
        return {};
    }

private:
    Console* console() const { return static_cast<Console*>(widget()); }
    const ConsoleText& model() const { return console()->Model(); }
    // The text offered: [First(), Last()) of the console's.
    qint64 First() const { return console()->AccessibleStart(); }
    qint64 Last() const { return console()->AccessibleEnd(); }
    // The console's position of an offset, kept inside the text offered.
    qint64 Position(int offset) const {
        return First() + std::clamp<qint64>(offset, 0, Last() - First());
    }
    int Offset(qint64 pos) const { return int(std::clamp(pos, First(), Last()) - First()); }
    qint64 LineOf(int offset) const { return model().LineOf(Position(offset)); }

    // A display line with its break, as the line boundary wants it, cut to the
    // text offered.
    QString lineText(qint64 line, int* start, int* end) const {
        if (line < 0 || line >= model().CaretLineCount()) {
            *start = *end = -1;
            return {};
        }
        const qint64 from = model().LineStart(line);
        // A line with no successor has no next start to end at, so it ends with the text.
        const qint64 to =
            line + 1 < model().LineCount() ? model().LineStart(line + 1) : model().Size();
        // A line at [900, 1050) with the part starting at 1000 gives offsets 0 to 50. A line that
        // merely touches the part's edge gets an empty range there, not -1.
        if (to < First() || from > Last()) {
            *start = *end = -1;
            return {};
        }
        *start = Offset(from);
        *end = Offset(to);
        return text(*start, *end);
    }
};

// Qt calls this with a class name as the key. The name is all that vouches for the static_cast, so
// it must stay equal to the widget's class name; null lets Qt try elsewhere. Qt owns the interface
// returned.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key == QLatin1String("Console") && object != nullptr && object->isWidgetType()) {
        return new ConsoleAccessible(static_cast<Console*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallConsoleAccessibility() {
    // The initialiser of a local static runs once, so further calls do not register Factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
