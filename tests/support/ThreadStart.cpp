// The test programs' way of making a system thread, linked in place of the
// program's (platform/system/ThreadStart.cpp): the same, unless a
// ThreadCreationFailure lives.
#include <system_error>

#include "platform/system/ThreadTesting.h"
#include "tests/support/ThreadCreation.h"

namespace testsupport {
ThreadCreationError threadCreationError;
}  // namespace testsupport

namespace platform {

int StartSystemThread(std::thread& thread, std::function<void()> body) {
    if (const auto error = testsupport::threadCreationError.Call(); error && *error != 0) {
        return *error;
    }
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

}  // namespace platform
