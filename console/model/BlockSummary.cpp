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

#if defined(__SSE2__)
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

// Key() of n bytes, sixteen at a time where it can.
void Keys(const unsigned char* in, qsizetype n, unsigned char* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i beforeA = _mm_set1_epi8('A' - 1);
    const __m128i afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i high = _mm_set1_epi8(0x30);
    const __m128i b5 = _mm_set1_epi8(char(0xB5));
    const __m128i b9 = _mm_set1_epi8(char(0xB9));
    const __m128i be = _mm_set1_epi8(char(0xBE));
    const __m128i bc = _mm_set1_epi8(char(0xBC));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i capital =
            _mm_and_si128(_mm_cmpgt_epi8(x, beforeA), _mm_cmplt_epi8(x, afterZ));
        const __m128i ascii = _mm_or_si128(x, _mm_and_si128(capital, lower));
        __m128i k = _mm_or_si128(x, high);
        k = Select(_mm_cmpeq_epi8(k, b5), b9, k);
        k = Select(_mm_cmpeq_epi8(k, be), bc, k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         Select(_mm_cmplt_epi8(x, zero), k, ascii));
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
        for (qsizetype i = 0; i + 2 < n; i += 2) {
            std::uint32_t t;
            std::memcpy(&t, keys + i, sizeof t);
            mark[BitOf(t & 0xFFFFFF)] = 1;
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
