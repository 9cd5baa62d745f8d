#include "bench/serial/AllocCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace alloccount {
namespace {
// The first two values index counts, so they must stay 0 and 1; kNone and kByName have no slot
// there.
enum Bucket { kReceive, kConsole, kNone, kByName };

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counts[2] = {0, 0};
thread_local int bucket = kByName;

// A thread's count until it says otherwise, by its name: the console's
// block worker and the thread that frees cleared text keep the console's
// storage; every other thread is the receive path's (unless the console's
// work started it, see pthread_create below). Only the console's is kept,
// since a thread is named once it runs its work, after its first allocations
// perhaps.
int BucketByName() {
    char name[16] = {};
    (void)::prctl(PR_GET_NAME, name);
    return std::strcmp(name, "konsola-pack") == 0 || std::strcmp(name, "konsola-free") == 0
               ? kConsole
               : kReceive;
}

// The calling thread's count now.
int Current() {
    return bucket == kByName ? BucketByName() : bucket;
}

// A thread started while its creator's allocations count as the console's
// does the console's work, so it counts as the console's from its first
// allocation. These are Qt's pool threads: the raster engine hands parts of a
// paint's fills (the scroll bar's, for one) to Qt's GUI thread pool, which
// starts another thread, from inside the paint event, whenever it has more
// parts than idle threads; now and then that happens well into a stream. Such
// a thread allocates its event dispatcher before it takes its name ("Thread
// (pooled)"), under the name it inherited from the UI thread, as the receiver
// has it too: told by name, those allocations were the receive path's. The
// receiver is started outside any of the console's scopes (by StartReceiver,
// from no event), so it stays the receive path's from its first allocation.
struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
};

void* StartInConsole(void* p) {
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    __libc_free(p);
    bucket = kConsole;
    return start.routine(start.arg);
}

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
// Looked up while the program loads, before counting can be on.
const CreateFunction realCreate =
    reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));

inline void Note() {
    if (!counting.load(std::memory_order_relaxed)) {
        return;
    }
    // A receive thread stays at kByName and looks up its name at each counted allocation; one
    // named konsola-pack stops asking after the first match.
    int b = bucket;
    if (b == kByName) {
        b = BucketByName();
        if (b == kConsole) {
            bucket = b;
        }
    }
    if (b != kNone) {
        counts[b].fetch_add(1, std::memory_order_relaxed);
    }
}
}  // namespace

void Start() {
    // Zeroed before counting goes on: a reset after it would wipe allocations already counted in
    // the new window.
    counts[kReceive].store(0);
    counts[kConsole].store(0);
    counting.store(true);
}
void Stop() {
    counting.store(false);
}
std::uint64_t Count() {
    return counts[kReceive].load();
}
std::uint64_t ConsoleCount() {
    return counts[kConsole].load();
}
void ExcludeThisThread() {
    bucket = kNone;
}

// A thread at kNone stays there, so an excluded thread is not counted inside a scope either.
// Scopes nest: the inner one puts back kConsole, the outer one then kByName.
InConsole::InConsole() : previous_(bucket) {
    if (bucket == kReceive || bucket == kByName) {
        bucket = kConsole;
    }
}
InConsole::~InConsole() {
    bucket = previous_;
}

}  // namespace alloccount

extern "C" {

void* malloc(std::size_t n) {
    alloccount::Note();
    return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) {
    alloccount::Note();
    return __libc_calloc(n, size);
}

// One count per call, even if the block is resized in place.
void* realloc(void* p, std::size_t n) {
    alloccount::Note();
    return __libc_realloc(p, n);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t n) {
    alloccount::Note();
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(std::size_t alignment, std::size_t n) {
    alloccount::Note();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    alloccount::Note();
    void* p = __libc_memalign(alignment, n);
    // Failure is told by the returned code, and *out is left as it was.
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg) {
    using namespace alloccount;
    if (Current() != kConsole) {
        return realCreate(thread, attr, routine, arg);
    }
    // Not counted: the counter's own.
    auto* start = static_cast<ThreadStart*>(__libc_malloc(sizeof(ThreadStart)));
    if (start == nullptr) {
        return EAGAIN;
    }
    *start = ThreadStart{routine, arg};
    const int error = realCreate(thread, attr, &StartInConsole, start);
    if (error != 0) {
        __libc_free(start);
    }
    return error;
}

}  // extern "C"

namespace {
// Goes to __libc_malloc, since malloc would count the same new twice. Zero bytes become one, so
// that null can only mean failure.
void* NewBlock(std::size_t n) {
    alloccount::Note();
    void* p = __libc_malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* NewAligned(std::size_t n, std::align_val_t a) {
    alloccount::Note();
    void* p = __libc_memalign(static_cast<std::size_t>(a), n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
}  // namespace

void* operator new(std::size_t n) {
    return NewBlock(n);
}
void* operator new[](std::size_t n) {
    return NewBlock(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    alloccount::Note();
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    alloccount::Note();
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return NewAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return NewAligned(n, a);
}
// glibc frees plain and aligned blocks alike, so the delete forms ignore size and alignment.
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
