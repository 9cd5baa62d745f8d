#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "serial/ConsoleLink.h"

// The console stand-in the benchmark hands chunks to: keeps the text in a
// fixed buffer (starting over when it is full) and counts what it gets. Any
// other serial::ConsoleLink (the real console view) can take its place: the
// benchmark only needs OnChunk to be called after each insertion.
class MemoryConsole : public serial::ConsoleLink {
public:
    explicit MemoryConsole(std::size_t capacity = 16u << 20)
        : buffer_(new char[capacity]), capacity_(capacity) {}

    void SetStatusText(const QString&, const QString&) override {}
    void ReplaceSel(const char* bytes, std::size_t n) override {
        if (size_ + n > capacity_) {
            size_ = 0;
        }
        std::memcpy(buffer_.get() + size_, bytes, n);
        size_ += n;
        bytes_.fetch_add(n, std::memory_order_relaxed);
        chunks_.fetch_add(1, std::memory_order_relaxed);
        if (OnChunk) {
            OnChunk(bytes, n);
        }
    }

    std::uint64_t Bytes() const { return bytes_.load(); }
    std::uint64_t Chunks() const { return chunks_.load(); }

    // Called on the UI thread after every chunk.
    std::function<void(const char*, std::size_t)> OnChunk;

private:
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> chunks_{0};
};
