// Making a system thread, alone in its file so that a test program can link
// its own in its place (ThreadTesting.h).
#include <system_error>

#include "platform/system/ThreadTesting.h"

namespace platform {

int StartSystemThread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

}  // namespace platform
