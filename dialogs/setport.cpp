/*
 * Lets the user pick or type a serial port name, stores it and moves the running connection onto
 * it. The constructor prepares the combo box and buttons, then FormCreate fills in the tooltips
 * and the current name. OK writes the setting before it touches the connection, which the dialog
 * only borrows. Text passes between the edit field and the connection as code page 1250 bytes.
 */
#include "dialogs/setport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStyledItemDelegate>

#include "dialogs/CompletingEdit.h"
#include "platform/gui/Application.h"
#include "platform/system/CodePage.h"
#include "serial/PortConnection.h"
#include "serial/PortNames.h"
#include "serial/PortSetting.h"
#include "ui_setport.h"

TCommSet* CommSet = nullptr;

namespace {

// The drop-down list's items are 13 pixels high, whatever the style would
// make them.
class ListItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 13;

    // Only the height is forced; the width stays what the style computes for the item's text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kHeight};
    }
};

// A list item's tooltip: what stands behind the name.
QString ItemTip(const serial::PortNames::Entry& entry) {
    if (entry.device.isEmpty()) {
        return QCoreApplication::translate("TCommSet", "no device");
    }
    QString tip = QFile::decodeName(entry.device);
    if (!entry.description.isEmpty()) {
        tip += QLatin1Char('\n') + entry.description;
    }
    // Access counts only for a connected device: connected but not accessible gives "no access",
    // while an absent one reads "not connected" whatever its access flag.
    tip += QLatin1Char('\n') +
           (!entry.connected   ? QCoreApplication::translate("TCommSet", "not connected")
            : entry.accessible ? QCoreApplication::translate("TCommSet", "connected")
                               : QCoreApplication::translate("TCommSet", "no access"));
    if (entry.kernelConsole) {
        tip += QLatin1Char('\n') +
               (entry.listed ? QCoreApplication::translate("TCommSet",
                                                           "the kernel's console is on this port")
                             : QCoreApplication::translate(
                                   "TCommSet",
                                   "the kernel's console is on this port: konsola opens it only "
                                   "where the ports file names it"));
    }
    return tip;
}

}  // namespace

TCommSet::TCommSet(QWidget* owner, serial::PortConnection& connection)
    : DialogForm(owner), ui_(std::make_unique<Ui::TCommSet>()), connection_(connection) {
    ui_->setupUi(this);
    ApplyLooks(QSize(188, 116));
    KeepTextWhole(ui_->Label1, false);

    QComboBox* box = ui_->PortBox;
    box->setLineEdit(new dialogs::CompletingEdit(box));
    box->setCompleter(nullptr);  // CompletingEdit completes, keeping the typed case
    // Otherwise Enter in the field would add the typed name to the list as a new item.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setItemDelegate(new ListItems(box));
    box->setCurrentIndex(0);
    box->setFocus(Qt::OtherFocusReason);

    using platform::Guarded;
    connect(ui_->Button1, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button1Click(); }));
    connect(ui_->Button2, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button2Click(); }));

    // Comes last, so if it raises, the list and both buttons are already set up and the dialog can
    // still be used.
    platform::Guard([this] { FormCreate(); });
}

TCommSet::~TCommSet() {
    if (CommSet == this) {
        CommSet = nullptr;
    }
}

void TCommSet::FormCreate() {
    // The tooltips first: changing an item's data puts the current item's
    // text back into the edit field.
    serial::PortNames& names = connection_.Names();
    // Has to precede Describe, so that devices found just now already have their names when the
    // tooltips are made.
    names.LookForDevices();
    QComboBox* box = ui_->PortBox;
    for (int i = 0; i < box->count(); ++i) {
        // Items count from 0 and port numbers from 1: item 0, "COM1", asks for Describe(1).
        box->setItemData(i, ItemTip(names.Describe(i + 1)), Qt::ToolTipRole);
    }
    // With no current name, the first item chosen in the constructor stays in the field.
    if (!connection_.PortName().isEmpty()) {
        box->setEditText(platform::cp1250::Decode(connection_.PortName()));
    }
}

void TCommSet::Button1Click() {
    const QByteArray text = platform::cp1250::Encode(ui_->PortBox->currentText());
    serial::WritePortSetting(text);  // raises: nothing below happens
    // The old port is closed before the name changes, and the new name must be set before
    // OpenPort, which takes no name itself.
    connection_.ClosePortHandle();
    connection_.SetPortName(text);
    // During start-up the start-up sequence opens the port once we are
    // closed; after it, whatever the name was, the port opens on it.
    if (connection_.Started()) {
        connection_.OpenPort();
        connection_.StartReceiver();
    }
    (CommSet != nullptr ? CommSet : this)->Close();
}

void TCommSet::Button2Click() {
    (CommSet != nullptr ? CommSet : this)->Close();
}
