#pragma once

#include <cstdint>

// Counts heap allocations (malloc, calloc, realloc, aligned forms, operator
// new) made while counting is on, by threads that have not opted out. The
// counting functions replace the C library's for the whole process.
namespace alloccount {

void Start();
void Stop();
std::uint64_t Count();
// The calling thread's allocations are not counted (the simulated device's).
void ExcludeThisThread();

}  // namespace alloccount
