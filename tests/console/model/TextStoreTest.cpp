/*
 * Checks a text store that keeps its bytes in blocks, mainly by giving a std::string the same
 * appends and comparing the two. The constructor argument sets the block size, so small sizes make
 * block edges frequent. Fixed-input tests then cover how full the blocks get and reuse after
 * clearing. The helpers turn stored bytes into strings for these comparisons.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/model/TextStore.h"
#include "tests/support/WholeText.h"

namespace {

std::string Joined(const TextStore& store) {
    return testsupport::WholeText(store).toStdString();
}

// The string gets its full length first, because Copy writes straight into its buffer; pos and n
// must lie within the store.
std::string Read(const TextStore& store, qint64 pos, qint64 n) {
    std::string out(std::size_t(n), '\0');
    store.Copy(pos, n, out.data());
    return out;
}

// Random appends (short, and longer than a block) on a store with tiny
// blocks, read back every way after every step: byte by byte, a range, the
// span from a position and the whole block around it.
TEST(TextStore, RandomAppendsReadBackEveryWay) {
    // The fixed seed makes a failing block and step repeatable.
    std::mt19937 rng(20240611);
    for (qsizetype block : {4, 16, 64}) {
        TextStore store(block);
        std::string ref;
        for (int step = 0; step < 3000; ++step) {
            // Every tenth step draws 0 to 5 * block - 1 bytes (up to 19 for block 4), the others 0
            // to 11, so empty appends occur too.
            std::string bytes(rng() % (step % 10 == 9 ? 5 * std::size_t(block) : 12), '\0');
            for (char& c : bytes) {
                c = char(rng() % 256);
            }
            store.Append(bytes.data(), qint64(bytes.size()));
            ref += bytes;
            ASSERT_EQ(store.Size(), qint64(ref.size())) << "block " << block << " step " << step;
            if (step % 100 == 0) {
                ASSERT_EQ(Joined(store), ref) << "block " << block << " step " << step;
            }
            // An empty text has no position to draw, and the modulo below would divide by zero.
            if (ref.empty()) {
                continue;
            }
            const qint64 p = qint64(rng() % ref.size());
            ASSERT_EQ(store.At(p), static_cast<unsigned char>(ref[std::size_t(p)]));
            // The + 1 lets a range reach the very end: with size 10 and p 7, n is 0 to 3.
            const qint64 n = qint64(rng() % std::size_t(qint64(ref.size()) - p + 1));
            ASSERT_EQ(Read(store, p, n), ref.substr(std::size_t(p), std::size_t(n)));
            const QByteArrayView span = store.SpanAt(p);
            ASSERT_FALSE(span.isEmpty());
            ASSERT_EQ(std::string(span.data(), std::size_t(span.size())),
                      ref.substr(std::size_t(p), std::size_t(span.size())));
            qint64 start = -1;
            const QByteArrayView whole = store.BlockAt(p, &start);
            ASSERT_LE(start, p) << "step " << step;
            ASSERT_GT(start + whole.size(), p) << "step " << step;
            ASSERT_LE(whole.size(), block);
            ASSERT_EQ(std::string(whole.data(), std::size_t(whole.size())),
                      ref.substr(std::size_t(start), std::size_t(whole.size())));
            // The span is the block's tail from p.
            ASSERT_EQ(start + whole.size(), p + span.size()) << "step " << step;
        }
    }
}

TEST(TextStore, AppendingFillsBlocksCompletely) {
    TextStore store(64);
    const std::string chunk(50, 'x');
    // 50 does not divide 64, so the second append must split: 14 bytes fill the first block, 36
    // start the next.
    for (int i = 0; i < 64; ++i) {
        store.Append(chunk.data(), qint64(chunk.size()));
    }
    // 3200 bytes in blocks of 64: exactly 50 full blocks.
    EXPECT_EQ(store.BlockCount(), 50u);
    store.Pieces()([](QByteArrayView piece) {
        EXPECT_EQ(piece.size(), 64);
        return true;
    });
}

TEST(TextStore, ClearEmptiesAndTheStoreIsUsableAgain) {
    TextStore store(8);
    store.Append("abcdefghijklmnop", 16);
    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(Joined(store), "");
    // Position 0 is now the end of the text, where the span is empty.
    EXPECT_TRUE(store.SpanAt(0).isEmpty());
    store.Append("xy", 2);
    EXPECT_EQ(Joined(store), "xy");
}

}  // namespace
