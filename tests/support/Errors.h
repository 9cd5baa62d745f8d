#pragma once

#include <QString>

#include "platform/system/Exception.h"

namespace testsupport {

// The message of the platform::Exception that f raises; empty when it
// raises none.
template <class F>
QString MessageOf(F&& f) {
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.Message();
    }
    return {};
}

}  // namespace testsupport
