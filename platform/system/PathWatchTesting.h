#pragma once

#include <QByteArray>

#include "platform/system/Hook.h"

// Test seams of the path watch (PathWatch.cpp); for tests only.
namespace pathwatchtesting {

// Called by PathWatch::Watch with the path right before it arms its watches,
// on the watch's thread, so that a test can make the path appear where no
// event of the watch can report it.
using BeforeArming = platform::Hook<void(const QByteArray& path)>;
extern BeforeArming beforeArming;

}  // namespace pathwatchtesting
