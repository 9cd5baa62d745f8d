#include "dialogs/DialogForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "platform/Colors.h"
#include "platform/Fonts.h"

namespace dialogs {

namespace {

#include "app/icons/konsola.xpm"

}  // namespace

DialogForm::DialogForm(QWidget* owner) : QDialog(owner) {}

void DialogForm::ApplyLooks(QSize client) {
    platform::RegisterFonts();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(client);
    setSizeGripEnabled(false);
    setWindowIcon(QIcon(QPixmap(konsola_xpm)));

    QPalette looks = palette();
    looks.setColor(QPalette::Window, platform::ToQColor(platform::clBtnFace));
    setPalette(looks);
    setFont(platform::PixelFont(QStringLiteral("MS Sans Serif"), 11));

    // QDialog makes the first auto-default button the default one when it is
    // shown, and every button that takes the focus the default one after it;
    // Enter would then press a button that does not have the focus.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

int DialogForm::ShowModal() {
    return exec();
}

void DialogForm::Close() {
    done(QDialog::Rejected);
}

void DialogForm::setVisible(bool visible) {
    const bool showing = visible && !isVisible();
    if (showing) {
        CentreOverOwner();  // also keeps QDialog from placing the form itself
    }
    QDialog::setVisible(visible);
    if (showing && isVisible()) {
        CentreOverOwner();  // again, with the frame the window has now
    }
}

void DialogForm::CentreOverOwner() {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else {
        const QScreen* where = owner != nullptr ? owner->screen() : screen();
        if (where == nullptr) {
            where = QGuiApplication::primaryScreen();
        }
        if (where == nullptr) {
            return;
        }
        area = where->availableGeometry();
    }
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void DialogForm::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A push button without auto-default passes Enter on; it lands here.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button != nullptr && button->window() == this && button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        event->accept();  // no cancel button: Esc does nothing
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace dialogs
