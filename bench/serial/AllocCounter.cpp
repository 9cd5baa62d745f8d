#include "bench/serial/AllocCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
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
enum Bucket { kReceive, kConsole, kNone };

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counts[2] = {0, 0};
thread_local int bucket = kReceive;

inline void Note() {
    if (counting.load(std::memory_order_relaxed) && bucket != kNone) {
        counts[bucket].fetch_add(1, std::memory_order_relaxed);
    }
}
}  // namespace

void Start() {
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

InConsole::InConsole() : previous_(bucket) {
    if (bucket == kReceive) {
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
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

}  // extern "C"

namespace {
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
