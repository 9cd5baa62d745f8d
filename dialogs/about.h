#pragma once

#include <memory>

#include "dialogs/DialogForm.h"

namespace Ui {
class TForm2;
}

// The About dialog "O programie": the program's name, its version and its
// home page, and "OK". Its layout is the form about.ui, in client pixels.
//
// Every showing makes a new one, owned by the main window:
//
//     Form2 = new TForm2(this);
//     Form2->ShowModal();
//
// Closing hides it; it is destroyed with its owner.
class TForm2 : public dialogs::DialogForm {
    Q_OBJECT
public:
    // The address after "Strona domowa: ".
    static const char* const kHomePage;

    explicit TForm2(QWidget* owner);
    ~TForm2() override;

    // "OK": closes the dialog Form2 names.
    void Button1Click();

private:
    std::unique_ptr<Ui::TForm2> ui_;
};

// The About dialog most recently shown (nullptr once it is gone). Its button
// closes the dialog this names.
extern TForm2* Form2;
