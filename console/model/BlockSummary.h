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
//   * a filter of the block's byte trigrams: one bit of kFilterBits for each
//     trigram that starts at an even offset in the block, at a hash of its
//     three bytes' keys (Key: both cases of a letter have one key, so the
//     filter serves searches with and without "match case");
//   * the block's first and last kEdge bytes as they are, so that a match
//     across the seam between two blocks is checked without decompressing
//     either, for needles of up to kEdge bytes.
// A match inside the block holds a trigram at an even offset for every
// other trigram of its needle, at the needle's even offsets or at its odd
// ones: the block may hold the needle only if one of those two sets is all
// in the filter. Needles of fewer than 4 bytes are not ruled out (every
// block is scanned for them). Only every other trigram is put in, so that
// the block worker spends about a fifth of a block's compressing on its
// summary (25 us for 64 KiB of the simulated device's log, against 130):
// with every trigram it was three quarters, and a worker that slow falls
// behind a console filled as fast as the benchmarks fill it.
//
// On that log the filters have 28% of their bits set, so a needle with two
// trigrams the block lacks at the same parity passes in about one block in
// twelve, one with five in one in 600. The summary costs kBytes (640) per
// block, 0.01 bytes per byte of text.
namespace blocksummary {

constexpr int kFilterBits = 4096;
constexpr qsizetype kFilterBytes = kFilterBits / 8;
constexpr qsizetype kEdge = 64;
constexpr qsizetype kBytes = kFilterBytes + 2 * kEdge;

// The byte the filter takes for a byte: the same for both cases of every
// letter of the code page, and for a few other bytes besides (the summary
// only has to be true, not exact): letters A-Z as a-z; a byte from 0x80 up
// with 0x30 set, which makes every letter pair but two one key, and those
// two (Ą and ą, Ľ and ľ) by hand.
inline std::uint8_t Key(std::uint8_t byte) {
    if (byte < 0x80) {
        return byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte;
    }
    const std::uint8_t k = byte | 0x30;
    return k == 0xB5 ? 0xB9 : k == 0xBE ? 0xBC : k;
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
    // The filter bits of the needle's trigrams at even and at odd offsets;
    // both empty for a needle too short to tell.
    std::array<std::vector<std::uint16_t>, 2> bits_;
};

}  // namespace blocksummary
