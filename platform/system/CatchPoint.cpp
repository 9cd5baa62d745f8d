/*
 * One process-wide slot links the two calls: SetErrorShower fills it and ShowException reads it at
 * each error.
 */
#include "platform/system/CatchPoint.h"

#include <QtGlobal>

#include "platform/system/Exception.h"

namespace platform {

namespace {
ErrorShower& shower() {
    // Built at first use, so static initialisers elsewhere may already set it.
    static ErrorShower s;
    return s;
}
}  // namespace

void SetErrorShower(ErrorShower s) {
    shower() = std::move(s);
}

void ShowException(const std::exception& e) {
    if (dynamic_cast<const EAbort*>(&e) != nullptr) {
        return;
    }
    const QString message = MessageOf(e);
    if (shower()) {
        shower()(message);
        return;
    }
    qCritical("%s", qUtf8Printable(message));
}

}  // namespace platform
