#include "dialogs/FindDialog.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "console/view/Console.h"
#include "console/view/ConsoleFind.h"
#include "platform/gui/Placement.h"
#include "platform/system/CatchPoint.h"
#include "platform/system/CodePage.h"
#include "ui_FindDialog.h"

namespace {

// The longest selection that becomes the text when the dialog opens.
constexpr qint64 kTakenSelection = 128;

}  // namespace

TFindDialog::TFindDialog(QWidget* owner, Console& console)
    : DialogForm(owner), ui_(std::make_unique<Ui::TFindDialog>()), console_(console) {
    ui_->setupUi(this);
    ApplyLooks(size());
    // Modeless and beside the console: no minimise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    // The classic dialog's keyboard: Enter presses "Find Next", or the
    // button that has the focus; Esc closes.
    for (QPushButton* button : {ui_->Button1, ui_->Button2}) {
        button->setAutoDefault(true);
    }
    ui_->Button1->setDefault(true);
    ui_->Button1->setEnabled(false);
    KeepTextWhole(ui_->Label1, false);

    using platform::Guarded;
    connect(ui_->Button1, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button1Click(); }));
    connect(ui_->Button2, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button2Click(); }));
    connect(ui_->Edit1, &QLineEdit::textChanged, this,
            [this](const QString& text) { ui_->Button1->setEnabled(!text.isEmpty()); });
    ConsoleFind& find = console_.Find();
    connect(&find, &ConsoleFind::Changed, this, Guarded([this] { ShowState(); }));
    connect(&find, &ConsoleFind::NotFound, this, Guarded([this](const QByteArray& needle) {
        ShowNotFound(platform::cp1250::Decode(needle));
    }));
}

TFindDialog::~TFindDialog() = default;

void TFindDialog::Open() {
    const ConsoleText& text = console_.Model();
    const qint64 length = text.SelEnd() - text.SelStart();
    if (length > 0 && length <= kTakenSelection) {
        const QByteArray selected = text.SelectedText();
        if (!selected.contains('\r') && !selected.contains('\n')) {
            ui_->Edit1->setText(platform::cp1250::Decode(selected));
        }
    }
    show();
    raise();
    activateWindow();
    ui_->Edit1->setFocus(Qt::OtherFocusReason);
    ui_->Edit1->selectAll();
    console_.Find().SetMarking(true);
}

void TFindDialog::FindAgain(FindDirection direction) {
    if (ui_->Edit1->text().isEmpty()) {
        Open();
        return;
    }
    Search(direction);
}

void TFindDialog::Button1Click() {
    Search(Direction());
}

void TFindDialog::Button2Click() {
    hide();
}

FindDirection TFindDialog::Direction() const {
    return ui_->RadioButton1->isChecked() ? FindDirection::Up : FindDirection::Down;
}

void TFindDialog::Search(FindDirection direction) {
    const QString typed = ui_->Edit1->text();
    if (typed.isEmpty()) {
        return;
    }
    // Bytes, not characters: a character the code page lacks is in no text
    // of the console.
    const std::optional<QByteArray> needle = platform::cp1250::EncodeExactly(typed);
    if (!needle) {
        console_.Find().Cancel();
        ShowNotFound(typed);
        return;
    }
    ConsoleFind& find = console_.Find();
    find.SetMarking(isVisible());
    find.Next(FindQuery{*needle, ui_->CheckBox2->isChecked(), ui_->CheckBox1->isChecked()},
              direction);
}

void TFindDialog::ShowState() {
    const ConsoleFind& find = console_.Find();
    QString state;
    if (find.Searching()) {
        state = tr("Searching…");
    } else if (find.Shown() && find.Shown()->wrapped) {
        state = find.Shown()->direction == FindDirection::Down
                    ? tr("Reached the end, continued from the start")
                    : tr("Reached the start, continued from the end");
    }
    ui_->Label2->setText(state);
    QString count;
    const QLocale locale;
    if (find.Counting()) {
        count = tr("Counting matches…");
    } else if (const std::optional<FindCount>& c = find.Counted()) {
        count = find.ShownIsSelected()
                    ? tr("match %1 of %2")
                          .arg(locale.toString(c->before + 1), locale.toString(c->matches))
                    : tr("Matches: %1").arg(locale.toString(c->matches));
    }
    ui_->Label3->setText(count);
}

void TFindDialog::ShowNotFound(const QString& text) {
    if (box_) {
        box_->close();
    }
    // Over the dialog when it shows, else over the window F3 came from;
    // shown without a loop of its own, so answers keep coming in order.
    QWidget* over = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
    box_ = new QMessageBox(QMessageBox::Information, tr("Find"), tr("Cannot find “%1”").arg(text),
                           QMessageBox::Ok, over);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->open();
}

void TFindDialog::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        platform::Guard(
            [&] { Search(mods == Qt::ShiftModifier ? FindDirection::Up : FindDirection::Down); });
        event->accept();
        return;
    }
    // The dialog's own keys (Enter for the default button, Esc to close),
    // not those of the modal forms.
    QDialog::keyPressEvent(event);
}

void TFindDialog::hideEvent(QHideEvent* event) {
    DialogForm::hideEvent(event);
    // Closed by the user (not with a minimised owner): the search and the
    // count end, the marks go.
    if (!event->spontaneous()) {
        ConsoleFind& find = console_.Find();
        find.Cancel();
        find.SetMarking(false);
    }
}

void TFindDialog::setVisible(bool visible) {
    const bool first = visible && !placed_ && !isVisible();
    if (first) {
        placed_ = true;
        platform::PlaceBeside(*this,
                              parentWidget() != nullptr ? parentWidget()->window() : nullptr);
    }
    // Not DialogForm's: it centres each showing over the owner.
    QDialog::setVisible(visible);
    if (first && isVisible()) {
        // Again, with the frame the window has now.
        platform::PlaceBeside(*this,
                              parentWidget() != nullptr ? parentWidget()->window() : nullptr);
    }
}
