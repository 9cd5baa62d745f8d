#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// What a compressed block of the console's text keeps about its bytes, so
// that a search can pass over most blocks without decompressing them.
//
// The summary sits right after the block's compressed bytes, in the same
// buffer (TextBlock::packed), and is made with them on the block worker. It
// holds
//   * a filter of the byte trigrams of the block, case-folded (Fold), so
//     that it serves searches with and without "match case": one bit of
//     kFilterBits per trigram, at a hash of its three bytes;
//   * which byte values the block holds, case-folded (for needles of one or
//     two bytes);
//   * the block's first and last kEdge bytes as they are, so that a match
//     across the seam between two blocks is checked without decompressing
//     either, for needles of up to kEdge bytes.
// For the simulated device's log a 64 KiB block holds about 1,500 distinct
// trigrams, which set about 30% of the filter's bits: a needle with two
// trigrams the block lacks passes the filter in about one block in ten, one
// with five in about one in 400. The summary costs kBytes (672) per block,
// 0.01 bytes per byte of text.
namespace blocksummary {

constexpr int kFilterBits = 4096;
constexpr qsizetype kFilterBytes = kFilterBits / 8;
constexpr qsizetype kByteSetBytes = 256 / 8;
constexpr qsizetype kEdge = 64;
constexpr qsizetype kBytes = kFilterBytes + kByteSetBytes + 2 * kEdge;

// The byte that stands for both cases of a letter: the lower of its two
// byte values (platform::cp1250::OtherCase); every other byte stands for
// itself.
const std::array<std::uint8_t, 256>& FoldTable();
inline std::uint8_t Fold(std::uint8_t byte) {
    return FoldTable()[byte];
}

// The compressed bytes of a block (n of them) and the summary of its text
// (size bytes, at least 1), in one buffer of n + kBytes bytes.
std::shared_ptr<char[]> Packed(const char* compressed, qsizetype n, const char* text,
                               qsizetype size);

// The summary in a buffer made by Packed.
inline const unsigned char* Of(const char* packed, qsizetype n) {
    return reinterpret_cast<const unsigned char*>(packed + n);
}

// The first and the last min(size, kEdge) bytes of the block (size: its
// length) that the summary s is of.
QByteArrayView Head(const unsigned char* s, qsizetype size);
QByteArrayView Tail(const unsigned char* s, qsizetype size);

// What a search asks of summaries: whether a block may hold its needle
// whole (a match inside the block; matches across a seam are not ruled
// out by this).
class Probe {
public:
    explicit Probe(QByteArrayView needle);
    bool MayHold(const unsigned char* s) const;

private:
    std::vector<std::uint16_t> bits_;  // the needle's trigrams' filter bits
    std::vector<std::uint8_t> bytes_;  // a short needle's bytes, folded
};

}  // namespace blocksummary
