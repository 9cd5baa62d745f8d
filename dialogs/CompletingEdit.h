#pragma once

#include <QLineEdit>

class QComboBox;
class QKeyEvent;

namespace dialogs {

// The edit field of an editable combo box that completes what is typed to the
// first item beginning with it, compared without regard to case. The typed
// characters keep their case; the completed remainder is appended and
// selected, so that the next keystroke replaces it. A keystroke that matches
// no item is taken as typed. Only typed characters complete, and only when
// the caret ends at the end of the text; deleting, pasting and editing in the
// middle take effect as they are.
//
// The field takes text of any length.
class CompletingEdit : public QLineEdit {
    Q_OBJECT
public:
    // Becomes box's edit field; box must be editable.
    explicit CompletingEdit(QComboBox* box);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Complete();

    QComboBox* box_;
};

}  // namespace dialogs
