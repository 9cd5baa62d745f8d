#pragma once

#include <memory>

#include "platform/print/Spool.h"
#include "platform/system/Hook.h"

// The spooler's test seam; Spool.cpp and tests include this, the program
// does not.
namespace platform {

// Stands in for Spooler(): while a test's function is in place, Spooler()
// gives what it returns (a sink that needs no spooler, so that a print can
// run in a process that starts no other, as the thread sanitizer's build
// must) instead of the program's spooler.
extern Hook<std::shared_ptr<SpoolSink>()> spoolerStandIn;

}  // namespace platform
