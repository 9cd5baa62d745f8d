#pragma once

#include <cstdint>

// Counts heap allocations (malloc, calloc, realloc, aligned forms, operator
// new) made while counting is on. The counting functions replace the C
// library's for the whole process.
//
// Each thread's allocations go to one of two counts, the receive path's (the
// default) or the console's (the view's own storage and painting, see
// InConsole; the threads named "konsola-pack" and "konsola-free", which
// pack and free the console's blocks; and threads started while their
// creator counted as the console's, such as Qt's pool threads that help a
// paint), or to none (ExcludeThisThread).
namespace alloccount {

void Start();
void Stop();
// Allocations of the receive path.
std::uint64_t Count();
// Allocations made inside InConsole scopes.
std::uint64_t ConsoleCount();
// The calling thread's allocations are not counted (the simulated device's).
void ExcludeThisThread();

// While it lives, the calling thread's allocations count as the console's.
class InConsole {
public:
    InConsole();
    ~InConsole();
    InConsole(const InConsole&) = delete;
    InConsole& operator=(const InConsole&) = delete;

private:
    int previous_;
};

}  // namespace alloccount
