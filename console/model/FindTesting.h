#pragma once

#include <cstdint>

#include "platform/system/Hook.h"

// Test seams of the find threads (Finder.cpp); for tests only.
namespace findtesting {

// Called on a find thread before it scans a range of a search or a count
// (the number Finder::Find or Finder::Count gave it).
extern platform::Hook<void(std::uint64_t search)> beforeRange;

}  // namespace findtesting
