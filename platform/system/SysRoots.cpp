/*
 * Keeps one process-wide set of folder roots behind a mutex: the first use fills it from the
 * environment, and an override swaps it and later puts the earlier set back.
 */
#include "platform/system/SysRoots.h"

#include <QtGlobal>
#include <mutex>

namespace platform {

namespace {

std::mutex m;

SysRoots FromEnvironment() {
    const QByteArray own = qgetenv("KONSOLA_SYSTEM_ROOT");
    return own.startsWith('/') ? RootsUnder(own) : SysRoots{};
}

SysRoots& Current() {
    static SysRoots roots = FromEnvironment();
    return roots;
}

}  // namespace

SysRoots RootsUnder(const QByteArray& folder) {
    // proc is not given here, so it keeps its default.
    return {folder + "/sys", folder + "/dev", folder + "/lock"};
}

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
