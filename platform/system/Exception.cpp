/*
 * Turns errors into text for display: an exception keeps its message both as a QString and as
 * UTF-8 bytes, and the helpers take text from exceptions, patterns and errno values.
 */
#include "platform/system/Exception.h"

#include <system_error>

namespace platform {

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

QString MessageOf(const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    return own != nullptr ? own->Message() : QString::fromLocal8Bit(e.what());
}

QString Format(const char* pattern, const QString& arg) {
    QString text = QString::fromUtf8(pattern);
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    // Only the first %s is filled; a pattern without one comes back unchanged.
    if (at >= 0) {
        text.replace(at, 2, arg);
    }
    return text;
}

QString SystemErrorText(int error) {
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

}  // namespace platform
