#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// The error every failing platform operation raises. It travels to one of the
// catch points (see Application.h), which show its message in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The silent abort: a catch point swallows it without showing anything.
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) {}
};

// The text of an error: an Exception's message, else what() in the local
// encoding.
QString MessageOf(const std::exception& e);

// printf-like formatting of one "%s" argument, as the error messages use it.
QString Format(const char* pattern, const QString& arg);

// The system's text for an error code (an errno value), as in "Device or
// resource busy".
QString SystemErrorText(int error);

}  // namespace platform
