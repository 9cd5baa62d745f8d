#include "console/model/BlockSummary.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blocksummary {

namespace {

constexpr qsizetype kHeadAt = kFilterBytes;
constexpr qsizetype kTailAt = kHeadAt + kEdge;

// The filter bit of a trigram (its three bytes' keys, the first lowest).
inline std::uint32_t BitOf(std::uint32_t trigram) {
    static_assert(kFilterBits == 1 << 12);
    return (trigram * 0x9E3779B1u) >> (32 - 12);
}

// Key() of n bytes, sixteen at a time where it can: each byte or'ed with a
// mask (0x20 for a capital A-Z, 0x30 for a byte from 0x80 up, else 0), and
// the two results of the high bytes that are not their pair's fixed.
void Keys(const unsigned char* in, qsizetype n, unsigned char* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // x + 0x3F makes 'A' to 'Z' the 26 lowest signed values, -128 to -103.
    const __m128i toCapitals = _mm_set1_epi8(char(0x80 - 'A'));
    const __m128i aboveCapitals = _mm_set1_epi8(char(-128 + 26));
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i high = _mm_set1_epi8(0x30);
    const __m128i b5 = _mm_set1_epi8(char(0xB5));
    const __m128i be = _mm_set1_epi8(char(0xBE));
    const __m128i four = _mm_set1_epi8(4);
    const __m128i two = _mm_set1_epi8(2);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i capital = _mm_cmpgt_epi8(aboveCapitals, _mm_add_epi8(x, toCapitals));
        const __m128i mask = _mm_or_si128(_mm_and_si128(capital, lower),
                                          _mm_and_si128(_mm_cmplt_epi8(x, zero), high));
        __m128i k = _mm_or_si128(x, mask);
        // 0xB5 to 0xB9, 0xBE to 0xBC; only high bytes give them.
        k = _mm_add_epi8(k, _mm_and_si128(_mm_cmpeq_epi8(k, b5), four));
        k = _mm_sub_epi8(k, _mm_and_si128(_mm_cmpeq_epi8(k, be), two));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), k);
    }
#endif
    for (; i < n; ++i) {
        out[i] = Key(in[i]);
    }
}

}  // namespace

std::shared_ptr<char[]> Packed(const char* compressed, qsizetype n, const char* text,
                               qsizetype size) {
    std::shared_ptr<char[]> out = std::make_shared_for_overwrite<char[]>(std::size_t(n + kBytes));
    std::memcpy(out.get(), compressed, std::size_t(n));
    auto* s = reinterpret_cast<unsigned char*>(out.get() + n);

    // The trigrams at even offsets, a stretch at a time (with the two bytes
    // after it, for the trigrams that end past it), marked a byte each and
    // then packed into bits.
    constexpr qsizetype kStretch = 4096;
    unsigned char keys[kStretch + 4] = {};
    unsigned char mark[kFilterBits] = {};
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (qsizetype at = 0; at + 2 < size; at += kStretch) {
        const qsizetype n = std::min(kStretch + 2, size - at);
        Keys(p + at, n, keys);
        auto put = [&keys, &mark](qsizetype i) {
            std::uint32_t t;
            std::memcpy(&t, keys + i, sizeof t);
            mark[BitOf(t & 0xFFFFFF)] = 1;
        };
        // Eight trigrams a round: a trigram is five instructions, and the
        // loop's own steps for each would be three more.
        qsizetype i = 0;
        for (; i + 16 < n; i += 16) {
            put(i);
            put(i + 2);
            put(i + 4);
            put(i + 6);
            put(i + 8);
            put(i + 10);
            put(i + 12);
            put(i + 14);
        }
        for (; i + 2 < n; i += 2) {
            put(i);
        }
    }
    int i = 0;
#if defined(__SSE2__)
    for (; i < kFilterBits; i += 16) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mark + i));
        const unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(m, _mm_setzero_si128())));
        s[i / 8] = static_cast<unsigned char>(bits);
        s[i / 8 + 1] = static_cast<unsigned char>(bits >> 8);
    }
#endif
    for (; i < kFilterBits; i += 8) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) {
            byte |= unsigned(mark[i + b]) << b;
        }
        s[i / 8] = static_cast<unsigned char>(byte);
    }
    const qsizetype edge = std::min(size, kEdge);
    std::memcpy(s + kHeadAt, text, std::size_t(edge));
    std::memcpy(s + kTailAt, text + size - edge, std::size_t(edge));
    return out;
}

QByteArrayView Head(const unsigned char* s, qsizetype size) {
    return QByteArrayView(s + kHeadAt, std::min(size, kEdge));
}

QByteArrayView Tail(const unsigned char* s, qsizetype size) {
    return QByteArrayView(s + kTailAt, std::min(size, kEdge));
}

Probe::Probe(QByteArrayView needle) {
    if (needle.size() < 4) {
        return;
    }
    for (qsizetype i = 0; i + 2 < needle.size(); ++i) {
        const std::uint32_t t = Key(std::uint8_t(needle[i])) |
                                std::uint32_t(Key(std::uint8_t(needle[i + 1]))) << 8 |
                                std::uint32_t(Key(std::uint8_t(needle[i + 2]))) << 16;
        bits_[std::size_t(i % 2)].push_back(std::uint16_t(BitOf(t)));
    }
    for (std::vector<std::uint16_t>& bits : bits_) {
        std::sort(bits.begin(), bits.end());
        bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    }
}

bool Probe::MayHold(const unsigned char* s) const {
    if (bits_[0].empty()) {
        return true;
    }
    for (const std::vector<std::uint16_t>& bits : bits_) {
        const bool all = std::all_of(bits.begin(), bits.end(), [s](std::uint16_t bit) {
            return (s[bit >> 3] & (1u << (bit & 7))) != 0;
        });
        if (all) {
            return true;
        }
    }
    return false;
}

}  // namespace blocksummary
