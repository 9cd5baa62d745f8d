#pragma once

#include "platform/system/Hook.h"
#include "platform/system/SysRoots.h"

// Test seams of the system's roots (SysRoots.cpp); for tests only.
namespace sysrootstesting {

// Stands in for the roots in use (platform::Roots()), so that a test runs on
// a tree of its own.
using RootsInUse = platform::Hook<platform::SysRoots()>;
extern RootsInUse rootsInUse;

// For its scope, Roots() gives roots.
class UsingRoots : public RootsInUse::Scope {
public:
    explicit UsingRoots(const platform::SysRoots& roots)
        : Scope(rootsInUse, [roots] { return roots; }) {}
};

// What KONSOLA_SYSTEM_ROOT gives now, by the rules of platform::Roots()
// (which takes it once, at its first call).
platform::SysRoots RootsFromEnvironment();

}  // namespace sysrootstesting
