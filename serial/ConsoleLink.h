#pragma once

#include <QString>
#include <cstddef>

namespace serial {

// What the serial link needs of the main window. Both calls come on the UI
// thread: SetStatusText from OpenPort, ReplaceSel through the receiver's
// hand-over.
class ConsoleLink {
public:
    virtual ~ConsoleLink() = default;

    // Replaces the status line's text. reason (the device path, and the
    // system's error text when the port did not open) belongs in its tooltip.
    virtual void SetStatusText(const QString& text, const QString& reason) = 0;

    // Puts n received bytes (Windows-1250, untranslated, zero bytes among
    // them as any other) at the end of the console's text.
    virtual void ReplaceSel(const char* bytes, std::size_t n) = 0;
};

}  // namespace serial
