#include "console/model/FindPattern.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/system/CodePage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How common a byte is in a device's log, roughly: blanks and digits most,
// then the common lower-case letters, punctuation, line ends; capitals and
// the rest least.
int Commonness(std::uint8_t b) {
    if (b == ' ') {
        return 100;
    }
    if (b >= '0' && b <= '9') {
        return 60;
    }
    if (b != 0 && std::strchr("eaoitnrs", b) != nullptr) {
        return 70;
    }
    if (b >= 'a' && b <= 'z') {
        return 50;
    }
    if (b != 0 && std::strchr(".,:-", b) != nullptr) {
        return 40;
    }
    if (b == '\r' || b == '\n') {
        return 30;
    }
    if (b >= 'A' && b <= 'Z') {
        return 20;
    }
    return 10;
}

// The byte that stands for both cases of a letter: the lower of its two
// values; every other byte stands for itself.
const std::array<std::uint8_t, 256>& Folded() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[std::size_t(b)] =
                std::min(std::uint8_t(b), platform::cp1250::OtherCase(std::uint8_t(b)));
        }
        return t;
    }();
    return table;
}

const std::array<bool, 256>& WordBytes() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[std::size_t(b)] = platform::cp1250::IsLetterOrDigit(std::uint8_t(b));
        }
        return t;
    }();
    return table;
}

}  // namespace

bool FindPattern::IsWordByte(int byte) {
    return WordBytes()[std::size_t(byte & 0xFF)];
}

FindPattern::FindPattern(const FindQuery& query)
    : needle_(query.needle),
      matchCase_(query.matchCase),
      wholeWords_(query.wholeWords),
      probe_(query.needle) {
    const qsizetype n = needle_.size();
    if (n == 0) {
        return;
    }
    firstIsWord_ = IsWordByte(std::uint8_t(needle_.front()));
    lastIsWord_ = IsWordByte(std::uint8_t(needle_.back()));
    if (!matchCase_) {
        for (char& c : needle_) {
            c = char(Folded()[std::uint8_t(c)]);
        }
    }
    auto variants = [this](std::uint8_t b) {
        return std::array<std::uint8_t, 2>{b, matchCase_ ? b : platform::cp1250::OtherCase(b)};
    };
    auto cost = [&](qsizetype i) {
        const std::array<std::uint8_t, 2> v = variants(std::uint8_t(needle_[i]));
        return Commonness(v[0]) + (v[1] != v[0] ? Commonness(v[1]) : 0);
    };
    // The least common byte, the last of equals; then the least common of
    // the others, the farthest of equals.
    at2_ = n - 1;
    for (qsizetype i = n - 1; i-- > 0;) {
        if (cost(i) < cost(at2_)) {
            at2_ = i;
        }
    }
    at1_ = at2_;
    for (qsizetype i = 0; i < n; ++i) {
        if (i == at2_) {
            continue;
        }
        if (at1_ == at2_ || cost(i) < cost(at1_) ||
            (cost(i) == cost(at1_) && std::abs(qint64(i - at2_)) > std::abs(qint64(at1_ - at2_)))) {
            at1_ = i;
        }
    }
    byte1_ = variants(std::uint8_t(needle_[at1_]));
    byte2_ = variants(std::uint8_t(needle_[at2_]));
}

bool FindPattern::MatchesAt(const unsigned char* p) const {
    const auto* q = reinterpret_cast<const unsigned char*>(needle_.constData());
    const qsizetype n = needle_.size();
    if (matchCase_) {
        return std::memcmp(p, q, std::size_t(n)) == 0;
    }
    const std::array<std::uint8_t, 256>& fold = Folded();
    for (qsizetype i = 0; i < n; ++i) {
        if (fold[p[i]] != q[i]) {
            return false;
        }
    }
    return true;
}

qsizetype FindPattern::Next(const char* bytes, qsizetype n, qsizetype from, qsizetype to) const {
    const qsizetype size = needle_.size();
    if (size == 0) {
        return -1;
    }
    const qsizetype end = std::min(to, n - size + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype s = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    // Sixteen starts at a time: those where both chosen bytes of the needle
    // are in place are then compared whole. Every load lies within the
    // needle's span of the last start, so within the buffer.
    const __m128i a1 = _mm_set1_epi8(char(byte1_[0]));
    const __m128i b1 = _mm_set1_epi8(char(byte1_[1]));
    const __m128i a2 = _mm_set1_epi8(char(byte2_[0]));
    const __m128i b2 = _mm_set1_epi8(char(byte2_[1]));
    for (; s + 16 <= end; s += 16) {
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + at1_));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + at2_));
        const __m128i hit1 = _mm_or_si128(_mm_cmpeq_epi8(x1, a1), _mm_cmpeq_epi8(x1, b1));
        const __m128i hit2 = _mm_or_si128(_mm_cmpeq_epi8(x2, a2), _mm_cmpeq_epi8(x2, b2));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hit1, hit2)));
        while (mask != 0) {
            const qsizetype at = s + __builtin_ctz(mask);
            if (MatchesAt(p + at)) {
                return at;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; s < end; ++s) {
        const std::uint8_t c1 = p[s + at1_];
        const std::uint8_t c2 = p[s + at2_];
        if ((c1 == byte1_[0] || c1 == byte1_[1]) && (c2 == byte2_[0] || c2 == byte2_[1]) &&
            MatchesAt(p + s)) {
            return s;
        }
    }
    return -1;
}
