/*
 * Maps bytes to display characters one for one, sorting out control and undefined bytes before
 * asking the code page.
 */
#include "console/model/ShownText.h"

#include "platform/system/CodePage.h"

char16_t ShownChar(unsigned char byte) {
    if (byte < 0x20 && byte != '\t') {
        // ESC, 0x1B, becomes U+241B.
        return char16_t(0x2400 + byte);
    }
    if (byte == 0x7f) {
        return u'\u2421';
    }
    if (!platform::cp1250::IsDefined(byte)) {
        return u'\uFFFD';
    }
    return platform::cp1250::ToUnicode(byte);
}

QString ShownText(QByteArrayView bytes) {
    // Left uninitialized because the loop writes every element.
    QString shown(bytes.size(), Qt::Uninitialized);
    QChar* out = shown.data();
    for (const char c : bytes) {
        *out++ = QChar(ShownChar(static_cast<unsigned char>(c)));
    }
    return shown;
}
