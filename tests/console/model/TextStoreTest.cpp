#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/model/TextStore.h"
#include "tests/support/WholeText.h"

namespace {

std::string Joined(const TextStore& store) {
    return testsupport::WholeText(store).toStdString();
}

std::string Read(const TextStore& store, qint64 pos, qint64 n) {
    std::string out(std::size_t(n), '\0');
    store.Copy(pos, n, out.data());
    return out;
}

// Random appends, insertions (small and larger than a block) and removals on
// a store with tiny blocks, checked against a plain string after every step.
TEST(TextStore, RandomEditsMatchAPlainString) {
    std::mt19937 rng(20240611);
    for (qsizetype block : {4, 16, 64}) {
        TextStore store(block);
        std::string ref;
        for (int step = 0; step < 4000; ++step) {
            const int op = int(rng() % 10);
            const qint64 size = qint64(ref.size());
            std::string bytes(rng() % (op == 9 ? 5 * std::size_t(block) : 12), '\0');
            for (char& c : bytes) {
                c = char(rng() % 256);
            }
            if (op < 4) {
                store.Append(bytes.data(), qint64(bytes.size()));
                ref += bytes;
            } else {
                const qint64 from = size == 0 ? 0 : qint64(rng() % std::size_t(size + 1));
                qint64 to = from;
                if (op >= 6 && size > from) {
                    to = from +
                         qint64(rng() % std::size_t(std::min<qint64>(size - from, 3 * block) + 1));
                }
                if (op == 8) {
                    bytes.clear();  // pure removal
                }
                store.Replace(from, to, bytes.data(), qint64(bytes.size()));
                ref.replace(std::size_t(from), std::size_t(to - from), bytes);
            }
            ASSERT_EQ(store.Size(), qint64(ref.size())) << "block " << block << " step " << step;
            ASSERT_EQ(Joined(store), ref) << "block " << block << " step " << step;
            if (!ref.empty()) {
                const qint64 p = qint64(rng() % ref.size());
                ASSERT_EQ(store.At(p), static_cast<unsigned char>(ref[std::size_t(p)]));
                const qint64 n = qint64(rng() % std::size_t(qint64(ref.size()) - p + 1));
                ASSERT_EQ(Read(store, p, n), ref.substr(std::size_t(p), std::size_t(n)));
                const QByteArrayView span = store.SpanAt(p);
                ASSERT_FALSE(span.isEmpty());
                ASSERT_EQ(std::string(span.data(), std::size_t(span.size())),
                          ref.substr(std::size_t(p), std::size_t(span.size())));
            }
        }
    }
}

TEST(TextStore, AppendingFillsBlocksCompletely) {
    TextStore store(64);
    const std::string chunk(50, 'x');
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

TEST(TextStore, InsertionsAtOneSpotKeepBlocksHalfFull) {
    TextStore store(64);
    const std::string base(64 * 20, 'b');
    store.Append(base.data(), qint64(base.size()));
    qint64 caret = 64 * 10 + 7;
    for (int i = 0; i < 200; ++i) {
        store.Replace(caret, caret, "0123456789", 10);
        caret += 10;
    }
    EXPECT_EQ(store.Size(), qint64(base.size()) + 2000);
    // 3280 bytes: blocks that stay at least half full on average need at most 103.
    EXPECT_LE(store.BlockCount(), 3280u / 32 + 1);
    const std::string all = Joined(store);
    EXPECT_EQ(all.substr(64 * 10 + 7, 20), "01234567890123456789");
}

TEST(TextStore, ClearEmptiesAndTheStoreIsUsableAgain) {
    TextStore store(8);
    store.Append("abcdefghijklmnop", 16);
    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(Joined(store), "");
    EXPECT_TRUE(store.SpanAt(0).isEmpty());
    store.Replace(0, 0, "xy", 2);
    EXPECT_EQ(Joined(store), "xy");
}

}  // namespace
