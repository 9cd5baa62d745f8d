#include "platform/system/SysRoots.h"

#include <mutex>

namespace platform {

namespace {

std::mutex m;

SysRoots& Current() {
    static SysRoots roots;
    return roots;
}

}  // namespace

SysRoots Roots() {
    std::lock_guard lock(m);
    return Current();
}

RootsOverride::RootsOverride(const SysRoots& roots) {
    std::lock_guard lock(m);
    before_ = Current();
    Current() = roots;
}

RootsOverride::~RootsOverride() {
    std::lock_guard lock(m);
    Current() = before_;
}

}  // namespace platform
