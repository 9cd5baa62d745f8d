#include "console/model/BlockSummary.h"

#include <algorithm>
#include <cstring>

#include "platform/system/CodePage.h"

namespace blocksummary {

namespace {

constexpr qsizetype kByteSetAt = kFilterBytes;
constexpr qsizetype kHeadAt = kByteSetAt + kByteSetBytes;
constexpr qsizetype kTailAt = kHeadAt + kEdge;

// The filter bit of a trigram (its three folded bytes, the first lowest).
inline std::uint32_t BitOf(std::uint32_t trigram) {
    static_assert(kFilterBits == 1 << 12);
    return (trigram * 0x9E3779B1u) >> (32 - 12);
}

}  // namespace

const std::array<std::uint8_t, 256>& FoldTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[std::size_t(b)] = std::min(std::uint8_t(b), platform::cp1250::OtherCase(b));
        }
        return t;
    }();
    return table;
}

std::shared_ptr<char[]> Packed(const char* compressed, qsizetype n, const char* text,
                               qsizetype size) {
    std::shared_ptr<char[]> out = std::make_shared_for_overwrite<char[]>(std::size_t(n + kBytes));
    std::memcpy(out.get(), compressed, std::size_t(n));
    auto* s = reinterpret_cast<unsigned char*>(out.get() + n);
    std::memset(s, 0, std::size_t(kHeadAt));

    const std::array<std::uint8_t, 256>& fold = FoldTable();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool held[256] = {};
    std::uint32_t t = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const std::uint8_t f = fold[p[i]];
        held[f] = true;
        t = ((t << 8) | f) & 0xFFFFFF;
        if (i >= 2) {
            const std::uint32_t bit = BitOf(t);
            s[bit >> 3] |= std::uint8_t(1u << (bit & 7));
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (held[b]) {
            s[kByteSetAt + b / 8] |= std::uint8_t(1u << (b % 8));
        }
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
    const std::array<std::uint8_t, 256>& fold = FoldTable();
    if (needle.size() < 3) {
        for (char c : needle) {
            bytes_.push_back(fold[std::uint8_t(c)]);
        }
        return;
    }
    std::uint32_t t = 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        t = ((t << 8) | fold[std::uint8_t(needle[i])]) & 0xFFFFFF;
        if (i >= 2) {
            bits_.push_back(std::uint16_t(BitOf(t)));
        }
    }
    std::sort(bits_.begin(), bits_.end());
    bits_.erase(std::unique(bits_.begin(), bits_.end()), bits_.end());
}

bool Probe::MayHold(const unsigned char* s) const {
    for (std::uint16_t bit : bits_) {
        if ((s[bit >> 3] & (1u << (bit & 7))) == 0) {
            return false;
        }
    }
    for (std::uint8_t b : bytes_) {
        if ((s[kByteSetAt + b / 8] & (1u << (b % 8))) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace blocksummary
