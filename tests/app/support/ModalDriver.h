#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace apptest {

// Plays the user's part in modal dialogs. A timer looks at
// QApplication::activeModalWidget() every few milliseconds; each time a modal
// widget comes on top (it is shown, or the one above it goes away) it is
// handed to the next queued action. Actions run from the event loop, so an
// action may start a further modal loop (a confirmation box), which the
// driver then sees too. A modal widget that comes on top when no action is
// left is closed and reported by Unexpected().
//
// A widget counts as on top once two looks in a row find it there: a dialog
// that a closing confirmation box uncovers for a moment, on its way to
// closing itself, is not taken for one that waits for the user.
class ModalDriver : public QObject {
public:
    using Action = std::function<void(QWidget* modal)>;

    ModalDriver() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void Then(Action action) { actions_.push_back(std::move(action)); }

    // Class names of the modal widgets, in the order they came on top.
    const QStringList& Seen() const { return seen_; }
    const QStringList& Unexpected() const { return unexpected_; }
    bool Done() const { return actions_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once hidden, the same widget shown again counts as new.
        if (event->type() == QEvent::Hide && watched == top_) {
            top_->removeEventFilter(this);
            top_ = nullptr;
        }
        return false;
    }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == top_) {
            candidate_ = nullptr;
            return;
        }
        if (modal != candidate_) {
            candidate_ = modal;
            return;
        }
        candidate_ = nullptr;
        if (top_ != nullptr) {
            top_->removeEventFilter(this);
        }
        top_ = modal;
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        modal->installEventFilter(this);
        const QString name = QString::fromLatin1(modal->metaObject()->className());
        seen_ << name;
        if (actions_.empty()) {
            unexpected_ << name;
            QTimer::singleShot(0, modal, [modal] { modal->close(); });
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        QTimer::singleShot(0, modal, [modal, action = std::move(action)] { action(modal); });
    }

    QTimer timer_;
    QPointer<QWidget> top_;
    QPointer<QWidget> candidate_;  // found on top by the last look only
    std::deque<Action> actions_;
    QStringList seen_;
    QStringList unexpected_;
};

}  // namespace apptest
