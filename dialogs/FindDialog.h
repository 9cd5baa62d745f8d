#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <memory>

#include "console/model/FindScan.h"
#include "dialogs/DialogForm.h"

namespace Ui {
class TFindDialog;
}
class Console;

// The find dialog "Find" ("Znajdź"): the classic one, modeless, over the
// console. Its layout is the form FindDialog.ui, in client pixels: the text
// to find, "Match whole word only", "Match case", the direction ("Up", "Down",
// down first), "Find Next" (the default button) and "Cancel"; below them,
// how the search went (it wrapped) and how many matches the console holds,
// counted in the background ("Matches: 1,234", "match 17 of 1,234" while the
// match found is the selection), in the language's numbers.
//
// "Find Next" (Enter, F3, Shift+F3 upwards) searches the console for the
// text as the bytes of the console's code page (ConsoleFind); a text with a
// character the code page lacks finds nothing and is not searched for. What
// the search finds becomes the console's selection while the dialog keeps
// the focus; when nothing matches, the box "Cannot find “…”" with one OK.
// While the dialog shows, the console marks every match in view. "Cancel",
// Esc and the close box hide it and end the search and the count.
//
// The main window makes one and opens it for Ctrl+F and "Find…" (Open), and
// hands it F3 and Shift+F3 from the console (FindAgain). Its first showing
// puts it beside its owner's window, where it does not hide the console;
// later ones leave it where the user put it.
class TFindDialog : public dialogs::DialogForm {
    Q_OBJECT
public:
    TFindDialog(QWidget* owner, Console& console);
    ~TFindDialog() override;

    // Shows the dialog, or brings it up, with the text selected and focused;
    // a short selection of one line in the console becomes the text.
    void Open();
    // F3 and Shift+F3 in the console: the text again in that direction, the
    // dialog's own direction left as it is; with no text, opens the dialog.
    void FindAgain(FindDirection direction);

    // "Find Next": the text in the dialog's direction.
    void Button1Click();
    // "Cancel": hides the dialog.
    void Button2Click();

    // The "Cannot find" box while it shows (tests).
    QMessageBox* NotFoundBox() const { return box_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void setVisible(bool visible) override;

private:
    void Search(FindDirection direction);
    // The labels, from the search's state.
    void ShowState();
    void ShowNotFound(const QString& text);
    FindDirection Direction() const;

    std::unique_ptr<Ui::TFindDialog> ui_;
    Console& console_;
    QPointer<QMessageBox> box_;
    bool placed_ = false;
};
