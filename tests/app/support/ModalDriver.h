#pragma once

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace apptest {

// Plays the user's part in modal dialogs. A timer looks at
// QApplication::activeModalWidget() every few milliseconds; each modal widget
// that appears (or appears again after being hidden) is handed to the next queued action, from the
// event loop (so an action may start a further modal loop, such as a confirmation box, which the
// driver then sees too). A modal widget that appears when no action is left is rejected and
// reported by Unexpected().
class ModalDriver {
public:
    using Action = std::function<void(QWidget* modal)>;

    ModalDriver() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    ~ModalDriver() { timer_.stop(); }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void Then(Action action) { actions_.push_back(std::move(action)); }

    // Class names of the modal widgets, in the order they appeared.
    const QStringList& Seen() const { return seen_; }
    const QStringList& Unexpected() const { return unexpected_; }
    bool Done() const { return actions_.empty(); }

private:
    void Look() {
        // A widget counts as shown anew once it has been hidden.
        std::erase_if(handled_,
                      [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() ||
            std::find(handled_.begin(), handled_.end(), modal) != handled_.end()) {
            return;
        }
        handled_.emplace_back(modal);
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
    std::vector<QPointer<QWidget>> handled_;
    std::deque<Action> actions_;
    QStringList seen_;
    QStringList unexpected_;
};

}  // namespace apptest
