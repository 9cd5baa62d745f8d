#pragma once

#include <QDialog>
#include <QSize>

class QKeyEvent;
class QLabel;

namespace dialogs {

// What the program's two modal dialogs share: a fixed single border with the
// system menu, the close box and a minimise button (no maximise), the button
// face behind, "MS Sans Serif" 11 px, the program's icon, and the keyboard of
// a form without a default or cancel button: Enter acts only on the push
// button that has the focus, Esc does nothing. Each showing centres the form
// over its owner's window when that is shown, otherwise on the screen.
class DialogForm : public QDialog {
    Q_OBJECT
public:
    // Shows the form modally and returns once it has been closed. The result
    // is always QDialog::Rejected; nobody looks at it.
    int ShowModal();

    // Hides the form; a modal run ends.
    void Close();

    void setVisible(bool visible) override;

protected:
    explicit DialogForm(QWidget* owner);

    // Called once the form data is loaded.
    void ApplyLooks(QSize client);

    // Keeps the label's text whole in whatever face the screen it is on
    // gives it (platform::FitFontToScreen), each time its font changes: an
    // auto-sized label takes the size of its text; one of a fixed size keeps
    // its designed width, and is widened only when its text needs more (the
    // stand-in face of a scaled screen runs a few pixels wider than the
    // bitmap face the form was designed in).
    static void KeepTextWhole(QLabel* label, bool autoSize);

    void keyPressEvent(QKeyEvent* event) override;

private:
    void CentreOverOwner();
};

}  // namespace dialogs
