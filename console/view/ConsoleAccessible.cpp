#include "console/view/ConsoleAccessible.h"

#include <QAccessibleWidget>
#include <algorithm>

#include "console/view/Console.h"
#include "platform/system/CodePage.h"

namespace {

int Clip(qint64 v) {
    return Console::AccessibleOffset(v);
}

class ConsoleAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ConsoleAccessible(Console* console)
        : QAccessibleWidget(console, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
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

    // Selection
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && model().HasSelection()) {
            *start = Clip(model().SelStart());
            *end = Clip(model().SelEnd());
        }
    }
    int selectionCount() const override { return model().HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            console()->Select(model().Caret(), model().Caret());
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            console()->Select(start, end);
        }
    }

    // Caret
    int cursorPosition() const override { return Clip(model().Caret()); }
    void setCursorPosition(int position) override { console()->Select(position, position); }

    // Text
    QString text(int start, int end) const override {
        start = std::max(0, start);
        end = std::min(end, characterCount());
        if (end <= start) {
            return {};
        }
        return platform::cp1250::Decode(model().Mid(start, end - start));
    }
    int characterCount() const override { return Clip(model().Size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
        }
        return lineText(model().LineOf(offset), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        }
        return lineText(model().LineOf(offset) - 1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        if (type != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
        }
        return lineText(model().LineOf(offset) + 1, start, end);
    }

    // Geometry (screen coordinates)
    QRect characterRect(int offset) const override {
        const QRect r = console()->CharacterRect(offset);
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
        return Clip(console()->PositionAt(local));
    }
    void scrollToSubstring(int startIndex, int) override {
        const qint64 line = model().LineOf(startIndex);
        if (line < console()->TopLine() || line >= console()->TopLine() + console()->PageLines()) {
            console()->ScrollToLine(line);
        }
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = std::max(offset, characterCount());
        return {};
    }

private:
    Console* console() const { return static_cast<Console*>(widget()); }
    const ConsoleText& model() const { return console()->Model(); }

    // A display line with its break, as the line boundary wants it.
    QString lineText(qint64 line, int* start, int* end) const {
        if (line < 0 || line >= model().CaretLineCount()) {
            *start = *end = -1;
            return {};
        }
        *start = Clip(model().LineStart(line));
        *end = Clip(model().LineStart(line + 1));
        return text(*start, *end);
    }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key == QLatin1String("Console") && object != nullptr && object->isWidgetType()) {
        return new ConsoleAccessible(static_cast<Console*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallConsoleAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
