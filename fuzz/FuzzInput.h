#pragma once

// What the fuzz targets share: reading an input as a stream of small
// decisions, and a check that stops the run with a message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Takes bytes from the front of an input; an exhausted input reads as zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t Word() {
        const std::uint16_t low = Byte();
        return std::uint16_t(low | (Byte() << 8));
    }
    // A number in [0, n), n > 0.
    std::size_t Below(std::size_t n) { return n <= 256 ? Byte() % n : Word() % n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
    std::abort();
}

}  // namespace fuzz

// A property of the code under test; on failure the input is a finding.
#define FUZZ_CHECK(cond, detail)                               \
    do {                                                       \
        if (!(cond)) {                                         \
            ::fuzz::Fail(__FILE__, __LINE__, #cond, (detail)); \
        }                                                      \
    } while (false)
