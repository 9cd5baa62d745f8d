#pragma once
// Stands in for the application's error box (platform::SetErrorBoxHook).
#include <QString>
#include <QStringList>

#include "platform/gui/Application.h"

namespace testsupport {

// While it lives, every error box that would be shown is collected instead:
// its text and its caption, in order.
class ErrorBoxSpy {
public:
    ErrorBoxSpy() {
        platform::SetErrorBoxHook([this](const QString& text, const QString& caption) {
            shown << text;
            captions << caption;
        });
    }
    ~ErrorBoxSpy() { platform::SetErrorBoxHook({}); }
    ErrorBoxSpy(const ErrorBoxSpy&) = delete;
    ErrorBoxSpy& operator=(const ErrorBoxSpy&) = delete;

    QStringList shown;  // the texts
    QStringList captions;
};

}  // namespace testsupport
