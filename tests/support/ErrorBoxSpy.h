#pragma once
// Stands in for the application's error box (applicationtesting::errorBox).
#include <QString>
#include <QStringList>

#include "platform/gui/ApplicationTesting.h"

namespace testsupport {

// While it lives, every error box that would be shown is collected instead:
// its text and its caption, in order.
class ErrorBoxSpy {
public:
    ErrorBoxSpy()
        : standIn_(applicationtesting::errorBox,
                   [this](const QString& text, const QString& caption) {
                       shown << text;
                       captions << caption;
                   }) {}
    ErrorBoxSpy(const ErrorBoxSpy&) = delete;
    ErrorBoxSpy& operator=(const ErrorBoxSpy&) = delete;

    QStringList shown;  // the texts
    QStringList captions;

private:
    applicationtesting::ErrorBox::Scope standIn_;
};

}  // namespace testsupport
