#include "serial/PortSetting.h"

#include "platform/system/CodePage.h"
#include "platform/system/Exception.h"
#include "platform/system/Registry.h"

namespace serial {

namespace {
const QByteArray kKey = "\\Software\\Orvexsoft\\VIMO\\";
}  // namespace

QByteArray ReadPortSetting(const QByteArray& name) {
    // Reading asks only for read rights, so that a port remembered by an
    // account that may write the store stays readable by one that may not.
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    reg.OpenKey(kKey, false);  // without an open key the query below finds nothing

    platform::DWORD type = 0;
    platform::DWORD size = 0;
    if (reg.QueryValueEx(name, &type, nullptr, &size) != platform::ERROR_SUCCESS || size == 0) {
        return {};
    }
    QByteArray text(qsizetype(size), '\0');
    if (reg.QueryValueEx(name, &type, reinterpret_cast<platform::BYTE*>(text.data()), &size) !=
        platform::ERROR_SUCCESS) {
        throw platform::Exception(
            platform::Format("Failed to get data for '%s'", platform::cp1250::Decode(name)));
    }
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) {
        throw platform::Exception(
            platform::Format("Invalid data type for '%s'", platform::cp1250::Decode(name)));
    }
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0) {
        text.truncate(zero);
    }
    return text;
}

void WritePortSetting(const QByteArray& value) {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    reg.OpenKey(kKey, true);  // when this fails, setting the value fails too

    QByteArray data = value;
    data.append('\0');
    if (reg.SetValueEx("Port", platform::REG_SZ,
                       reinterpret_cast<const platform::BYTE*>(data.constData()),
                       platform::DWORD(data.size())) != platform::ERROR_SUCCESS) {
        QString message = platform::Format("Failed to set data for '%s'", QStringLiteral("Port"));
        // A store that is not the user's says why on a line of its own.
        const QString why = platform::TRegistry::StoreProblem();
        if (!why.isEmpty()) {
            message += QLatin1Char('\n') + why;
        }
        throw platform::Exception(message);
    }
}

}  // namespace serial
