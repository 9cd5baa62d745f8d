/*
 * Checks a LineIndex, which stores line lengths and derives byte offsets from them, against a
 * plain vector of the same lengths. Each edit is made on both, then one helper compares them
 * through the cursor, the lookups by line and the lookup by byte. A fixed seed makes a failing
 * step repeatable.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "console/model/LineIndex.h"

namespace {

void ExpectSame(const LineIndex& index, const std::vector<std::uint32_t>& ref, int step) {
    ASSERT_EQ(index.Count(), qint64(ref.size())) << "step " << step;
    qint64 start = 0;
    // With no lines the cursor must be at its end at once, since the loop is then skipped.
    LineIndex::Cursor c = index.At(0);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_FALSE(c.AtEnd());
        ASSERT_EQ(c.Length(), ref[i]) << "step " << step << " line " << i;
        ASSERT_EQ(index.Start(qint64(i)), start) << "step " << step << " line " << i;
        ASSERT_EQ(index.Length(qint64(i)), ref[i]);
        c.Next();
        start += ref[i];
    }
    ASSERT_TRUE(c.AtEnd());
    ASSERT_EQ(index.Bytes(), start);
    // One past the last line is a valid argument and gives the total byte count.
    ASSERT_EQ(index.Start(index.Count()), start);
    // Every byte maps back to the line that holds it.
    qint64 s = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        // First, middle and last byte: a line of 5 at 10 is probed at 10, 12 and 14. Lengths must
        // be at least 1, or the last probe would fall before the line.
        for (qint64 p : {s, s + ref[i] / 2, s + ref[i] - 1}) {
            qint64 got = -1;
            ASSERT_EQ(index.LineAt(p, &got), qint64(i)) << "step " << step << " byte " << p;
            ASSERT_EQ(got, s);
        }
        s += ref[i];
    }
}

// Pushes, truncations and replacements of every shape on leaves of four
// lines, against a plain vector.
TEST(LineIndex, RandomEditsMatchAPlainVector) {
    std::mt19937 rng(77);
    LineIndex index(4);
    std::vector<std::uint32_t> ref;
    auto length = [&] { return std::uint32_t(1 + rng() % 9); };
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 10);
        if (op < 4 || ref.empty()) {
            const std::uint32_t l = length();
            index.PushBack(l);
            ref.push_back(l);
        } else if (op == 4) {
            const qint64 keep = qint64(rng() % (ref.size() + 1));
            index.Truncate(keep);
            ref.resize(std::size_t(keep));
        } else {
            const qint64 first = qint64(rng() % (ref.size() + 1));
            // At most 12 lines, and no more than remain after first: with 3 left, n is 0 to 3.
            // Zero makes the replacement a pure insertion.
            const qint64 n =
                qint64(rng() % std::size_t(std::min<qint64>(qint64(ref.size()) - first, 12) + 1));
            // Up to 29 new lines when op is 9, otherwise up to 4; none makes it a pure removal.
            std::vector<std::uint32_t> lengths(rng() % (op == 9 ? 30 : 5));
            for (auto& l : lengths) {
                l = length();
            }
            index.Replace(first, n, lengths.data(), lengths.size());
            ref.erase(ref.begin() + first, ref.begin() + first + n);
            ref.insert(ref.begin() + first, lengths.begin(), lengths.end());
        }
        ExpectSame(index, ref, step);
        // A failed ASSERT leaves only the helper, so the run has to be stopped here.
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(LineIndex, ClearAndReuse) {
    LineIndex index(4);
    for (std::uint32_t l = 1; l <= 10; ++l) {
        index.PushBack(l);
    }
    index.Clear();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.Bytes(), 0);
    EXPECT_TRUE(index.At(0).AtEnd());
    index.PushBack(7);
    ExpectSame(index, {7}, 0);
}

}  // namespace
