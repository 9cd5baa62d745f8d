/*
 * Completes typed text inline from the combo box's items: a key goes through QLineEdit first, then
 * the first item with that prefix, in any case, supplies the rest.
 */
#include "dialogs/CompletingEdit.h"

#include <QComboBox>
#include <QKeyEvent>
#include <limits>

namespace dialogs {

namespace {

// A keystroke that types text rather than editing or moving.
bool Types(const QKeyEvent* event) {
    if (event->text().isEmpty() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    for (const QChar c : event->text()) {
        if (!c.isPrint()) {
            return false;
        }
    }
    return true;
}

}  // namespace

CompletingEdit::CompletingEdit(QComboBox* box) : QLineEdit(box), box_(box) {
    // Lifts QLineEdit's default limit of 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}

void CompletingEdit::keyPressEvent(QKeyEvent* event) {
    const QString before = text();
    QLineEdit::keyPressEvent(event);
    // Backspace must not complete, or the text just removed would come straight back.
    if (Types(event) && text() != before) {
        Complete();
    }
}

void CompletingEdit::Complete() {
    const QString typed = text();
    if (hasSelectedText() || cursorPosition() != typed.size()) {
        return;
    }
    for (int i = 0; i < box_->count(); ++i) {
        const QString item = box_->itemText(i);
        if (item.startsWith(typed, Qt::CaseInsensitive)) {
            const QString rest = item.mid(typed.size());
            if (!rest.isEmpty()) {
                insert(rest);
                // Selects the added part so that the next key typed replaces it: "ab" against
                // "Abcd" becomes "abcd" with "cd" selected.
                setSelection(int(typed.size()), int(rest.size()));
            }
            return;
        }
    }
}

}  // namespace dialogs
