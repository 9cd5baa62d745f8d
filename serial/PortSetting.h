#pragma once

#include <QByteArray>

// The remembered port: the string value "Port" under the key
// \Software\Orvexsoft\VIMO\ of the machine-wide root. Texts are bytes in
// Windows-1250. Both run on the UI thread.
namespace serial {

// The named value's text, cut at its first zero byte; empty when the key or
// the value is missing, empty or unreadable. Raises "Failed to get data for
// '%s'" when the data cannot be fetched and "Invalid data type for '%s'" for a
// value that is neither a string nor an expandable string. Needs only read
// rights on the store.
QByteArray ReadPortSetting(const QByteArray& name);

// Stores value as the string "Port", creating the key when it is missing.
// Raises "Failed to set data for '%s'" when it cannot be written; the stored
// value is then left as it was.
void WritePortSetting(const QByteArray& value);

}  // namespace serial
