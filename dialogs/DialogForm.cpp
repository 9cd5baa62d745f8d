#include "dialogs/DialogForm.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

#include "platform/gui/AppIcon.h"
#include "platform/gui/Colors.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Placement.h"
#include "platform/system/CatchPoint.h"

namespace dialogs {

namespace {

// Fits its label to its text whenever the label's font changes.
class TextFitter : public QObject {
public:
    TextFitter(QLabel* label, bool autoSize)
        : QObject(label), label_(label), autoSize_(autoSize), designedWidth_(label->width()) {
        label->installEventFilter(this);
        Fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::FontChange) {
            // After the label itself has taken the change: until then its
            // size hint is the old font's.
            QMetaObject::invokeMethod(this, platform::Guarded([this] { Fit(); }),
                                      Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Fit() {
        if (autoSize_) {
            label_->adjustSize();
        } else {
            label_->resize(std::max(designedWidth_, label_->sizeHint().width()), label_->height());
        }
    }

    QLabel* label_;
    bool autoSize_;
    int designedWidth_;
};

}  // namespace

DialogForm::DialogForm(QWidget* owner) : QDialog(owner) {}

void DialogForm::ApplyLooks(QSize client) {
    platform::RegisterFonts();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(client);
    setSizeGripEnabled(false);
    setWindowIcon(platform::AppIcon());

    QPalette looks = palette();
    looks.setColor(QPalette::Window, platform::ToQColor(platform::clBtnFace));
    setPalette(looks);
    platform::FitFontToScreen(this, platform::PixelFont(QStringLiteral("MS Sans Serif"), 11));

    // QDialog makes the first auto-default button the default one when it is
    // shown, and every button that takes the focus the default one after it;
    // Enter would then press a button that does not have the focus.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void DialogForm::KeepTextWhole(QLabel* label, bool autoSize) {
    new TextFitter(label, autoSize);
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
    platform::CentreWindow(*this, parentWidget() != nullptr ? parentWidget()->window() : nullptr);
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
