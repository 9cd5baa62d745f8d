#pragma once

#include <memory>

#include "dialogs/DialogForm.h"

namespace Ui {
class TCommSet;
}
namespace serial {
class PortConnection;
}

// The port settings dialog "Ustawienia": the combo box `PortBox` with
// "COM1" to "COM4" (any other name can be typed), "OK" and "Anuluj". Its
// layout is the form setport.ui, in client pixels.
//
// Every opening makes a new one, owned by the main window:
//
//     CommSet = new TCommSet(this, connection);
//     CommSet->ShowModal();
//
// Closing hides it; it is destroyed with its owner.
class TCommSet : public dialogs::DialogForm {
    Q_OBJECT
public:
    // Loads the form and runs FormCreate under its own catch point.
    // connection is the program's serial link; it must outlive the dialog.
    TCommSet(QWidget* owner, serial::PortConnection& connection);
    ~TCommSet() override;

    // Creation: the box shows the current port name when it is not empty,
    // otherwise its first item, "COM1". The machine's serial devices are
    // looked for (new ones get names), and each item's tooltip tells what
    // stands behind the name: the device, its description, and whether it is
    // connected now (or connected but not this user's to open), or "no
    // device".
    void FormCreate();
    // "OK": stores the box's text as the "Port" setting, closes the port
    // handle, takes the text as the current port name and, once the start-up
    // sequence has opened the port (or tried to), opens the port and has the
    // receiver read it; during start-up it only takes the name. Then closes
    // the dialog CommSet names.
    // When the setting cannot be stored, it raises before anything else has
    // changed.
    void Button1Click();
    // "Anuluj": closes the dialog CommSet names; nothing changes.
    void Button2Click();

private:
    std::unique_ptr<Ui::TCommSet> ui_;
    serial::PortConnection& connection_;
};

// The port settings dialog most recently opened (nullptr once it is gone).
// Its buttons close the dialog this names.
extern TCommSet* CommSet;
