// The console's text held compressed. Whatever is compressed, decompressed,
// read ahead or changed while the worker has a copy, every way of reading
// gives the bytes that were put in. The worker thread is the real one, so
// these tests run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <cerrno>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "console/model/ConsoleText.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Thread.h"
#include "tests/console/WrapReference.h"
#include "tests/console/model/RandomText.h"
#include "tests/support/Samples.h"
#include "tests/support/ThreadCreation.h"
#include "tests/support/WholeText.h"

namespace {

std::string Str(const QByteArray& b) {
    return std::string(b.constData(), std::size_t(b.size()));
}

// Every way the program reads the text, against the reference: the whole
// text, each block on its own, the pieces that Save writes, the display
// lines and their bytes.
void ExpectText(const ConsoleText& m, const std::string& ref, qsizetype blockBytes,
                const AdvanceTable& table, int width, int step, std::mt19937& rng) {
    ASSERT_EQ(m.Size(), qint64(ref.size())) << "step " << step;
    ASSERT_EQ(Str(m.Mid(0, m.Size())), ref) << "step " << step;
    std::size_t blocks = 0;
    for (qint64 pos = 0; pos < m.Size(); ++blocks) {
        const QByteArrayView block = m.SpanAt(pos);
        ASSERT_GT(block.size(), 0) << "step " << step << " at " << pos;
        ASSERT_LE(block.size(), blockBytes) << "step " << step << " at " << pos;
        ASSERT_EQ(std::string(block.data(), std::size_t(block.size())),
                  ref.substr(std::size_t(pos), std::size_t(block.size())))
            << "step " << step << " block at " << pos;
        pos += block.size();
    }
    ASSERT_EQ(blocks, m.Store().BlockCount()) << "step " << step;
    ASSERT_EQ(Str(testsupport::WholeText(m)), ref) << "step " << step;
    ExpectLayout(m, ref, table, width, ConsoleText::Limits{}.maxLine, step);
    for (int k = 0; k < 3 && m.LineCount() > 0; ++k) {
        const qint64 line = qint64(rng() % std::size_t(m.LineCount()));
        const qint64 start = m.LineStart(line);
        ASSERT_EQ(Str(m.Line(line)),
                  ref.substr(std::size_t(start), std::size_t(m.LineTextEnd(line) - start)))
            << "step " << step << " line " << line;
    }
}

std::string SavedBytes(const ConsoleText& m, const QString& name) {
    platform::SaveFile(name, m.Pieces());
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Str(file.readAll());
}

// A long random run of appends, selections, width changes and clears, on
// small blocks with only two hot ones, so that nearly every block is
// compressed and read back again. Between steps the store's share of the
// packing runs, or waits for the worker, or neither, so results come back for
// blocks that went meanwhile.
TEST(PackedText, ChangesMatchAPlainByteStringWhateverIsCompressed) {
    constexpr qsizetype kBlock = 256;
    const AdvanceTable table = RandomTextFont();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    for (unsigned seed : {1u, 2u}) {
        std::mt19937 rng(seed);
        ConsoleText m(ConsoleText::Limits{kBlock, 8, ConsoleText::Limits{}.maxLine, 2});
        m.SetAdvances(table);
        int width = 30;
        m.SetWrapWidth(width);
        std::string ref;
        int packedSteps = 0;
        constexpr int kSteps = 1500;
        for (int step = 0; step < kSteps; ++step) {
            RandomEdit(m, ref, width, kBlock, {85, 95, 99}, rng);
            packedSteps += m.Store().PackedCount() > 0 ? 1 : 0;
            ExpectText(m, ref, kBlock, table, width, step, rng);
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed;
                return;
            }
            if (step % 150 == 0) {
                ASSERT_EQ(SavedBytes(m, saved), ref) << "seed " << seed << " step " << step;
            }
        }
        // The run did exercise compressed blocks.
        EXPECT_GT(packedSteps, kSteps / 2) << "seed " << seed;
    }
}

struct RoundTripCase {
    const char* name;
    QByteArray bytes;
    bool shrinks;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray RepeatedByteValues(qsizetype size) {
    QByteArray out;
    while (out.size() < size) {
        out += samples::AllByteValues();
    }
    out.truncate(size);
    return out;
}

QByteArray RandomByteValues(qsizetype size) {
    std::mt19937 rng(7);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out) {
        c = char(rng() % 256);
    }
    return out;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Blocks that shrink are held compressed, blocks that do not stay raw; both
// read back exactly, in order and out of order, after going cold again.
TEST_P(RoundTrip, BytesComeBackExactly) {
    const RoundTripCase& c = GetParam();
    constexpr qsizetype kBlock = 4096;
    TextStore store(kBlock, 2);
    for (qsizetype at = 0; at < c.bytes.size(); at += 50) {
        const qsizetype n = std::min<qsizetype>(50, c.bytes.size() - at);
        store.Append(c.bytes.constData() + at, n);
    }
    const std::string expected = Str(c.bytes);
    for (int round = 0; round < 2; ++round) {
        store.PackAll();
        const std::size_t blocks = store.BlockCount();
        if (c.shrinks) {
            // All but the last block and the two hot ones.
            EXPECT_GE(store.PackedCount(), blocks - 3) << "round " << round;
        } else {
            EXPECT_EQ(store.PackedCount(), 0u) << "round " << round;
        }
        if (round == 0) {
            EXPECT_EQ(Str(testsupport::WholeText(store)), expected);
        } else {
            // Backwards, block by block, so that nothing is read ahead.
            for (qint64 end = store.Size(); end > 0;) {
                const qint64 start = (end - 1) / kBlock * kBlock;
                std::string block(std::size_t(end - start), '\0');
                store.Copy(start, end - start, block.data());
                ASSERT_EQ(block, expected.substr(std::size_t(start), block.size()))
                    << "at " << start;
                end = start;
            }
        }
        std::mt19937 rng(round);
        for (int k = 0; k < 200; ++k) {
            const qint64 p = qint64(rng() % expected.size());
            ASSERT_EQ(store.At(p), static_cast<unsigned char>(expected[std::size_t(p)]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PackedText, RoundTrip,
    ::testing::Values(RoundTripCase{"EveryByteValueRepeated", RepeatedByteValues(256 * 1024), true},
                      RoundTripCase{"RandomBytes", RandomByteValues(256 * 1024), false},
                      RoundTripCase{"DeviceLog", samples::TenMegabytesOfText().left(1 << 20),
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a thread to be had, the UI thread compresses the cold blocks
// itself, a few at a time, and reads them back itself.
TEST(PackedText, WithoutAWorkerTheStoreStillCompresses) {
    const testsupport::ThreadCreationFailure noThreads(EAGAIN);
    const QByteArray text = samples::TenMegabytesOfText().left(1 << 20);
    TextStore store(4096, 2);
    for (qsizetype at = 0; at < text.size(); at += 50) {
        store.Append(text.constData() + at, std::min<qsizetype>(50, text.size() - at));
    }
    store.PackAll();
    EXPECT_GE(store.PackedCount(), store.BlockCount() - 3);
    EXPECT_EQ(testsupport::WholeText(store), text);
}

}  // namespace
