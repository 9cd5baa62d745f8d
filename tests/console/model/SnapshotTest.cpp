// Snapshots of the console: the text and the display lines as they were when
// taken, read while the console goes on changing, here and on another
// thread. The store's compression worker is the real one, so these tests
// run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/model/ConsoleText.h"
#include "tests/console/WrapReference.h"
#include "tests/console/model/RandomText.h"
#include "tests/support/Samples.h"

namespace {

std::string Str(QByteArrayView b) {
    return std::string(b.data(), std::size_t(b.size()));
}

// The text a visitor hands out, gathered.
std::string Gathered(const platform::PieceVisitor& pieces) {
    std::string all;
    pieces([&all](QByteArrayView piece) {
        all += Str(piece);
        return true;
    });
    return all;
}

// What the console was when a snapshot was taken, and the snapshot.
struct Moment {
    ConsoleSnapshot snapshot;
    std::string text;
    std::vector<std::uint32_t> lengths;
    std::vector<QByteArray> lines;
};

Moment Take(ConsoleText& m, const std::string& text) {
    Moment t{m.Snapshot(), text, {}, {}};
    for (LineIndex::Cursor c = m.LineCursor(0); !c.AtEnd(); c.Next()) {
        t.lengths.push_back(c.Length());
    }
    for (qint64 i = 0; i < m.LineCount(); ++i) {
        t.lines.push_back(m.Line(i));
    }
    return t;
}

// The snapshot reads as its moment: every byte, by span and as the pieces a
// save writes, and the display lines (lengths, and some or all lines' text).
void ExpectMoment(const Moment& t, std::mt19937& rng, bool allLines, int step) {
    const ConsoleSnapshot& s = t.snapshot;
    ASSERT_EQ(s.Size(), qint64(t.text.size())) << "step " << step;
    ASSERT_EQ(Gathered(s.Pieces()), t.text) << "step " << step;
    for (int k = 0; k < 4 && !t.text.empty(); ++k) {
        const qint64 p = qint64(rng() % t.text.size());
        const QByteArrayView span = s.Text().SpanAt(p);
        ASSERT_FALSE(span.isEmpty()) << "step " << step;
        ASSERT_EQ(Str(span), t.text.substr(std::size_t(p), std::size_t(span.size())))
            << "step " << step << " at " << p;
    }
    ASSERT_EQ(s.LineCount(), qint64(t.lengths.size())) << "step " << step;
    std::size_t i = 0;
    for (LineIndex::Cursor c = s.Lines().At(0); !c.AtEnd(); c.Next(), ++i) {
        ASSERT_EQ(c.Length(), t.lengths[i]) << "step " << step << " line " << i;
    }
    ASSERT_EQ(i, t.lengths.size()) << "step " << step;
    for (std::size_t k = 0; k < t.lines.size(); ++k) {
        const std::size_t line = allLines ? k : rng() % t.lines.size();
        ASSERT_EQ(s.Line(qint64(line)), t.lines[line]) << "step " << step << " line " << line;
        if (!allLines && k == 3) {
            break;
        }
    }
}

// Snapshots taken at random moments of a long run of changes, on small
// blocks with two hot ones and small leaves, read exactly their moment to the
// end: whatever was appended to the block they share, compressed or
// decompressed, re-wrapped or cleared since.
TEST(ConsoleSnapshot, ReadsItsMomentWhateverTheConsoleDoesAfter) {
    constexpr qsizetype kBlock = 256;
    const AdvanceTable table = RandomTextFont();
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        ConsoleText m(ConsoleText::Limits{kBlock, 8, ConsoleText::Limits{}.maxLine, 2});
        m.SetAdvances(table);
        int width = 30;
        m.SetWrapWidth(width);
        std::string ref;
        std::vector<Moment> held;
        int taken = 0;
        for (int step = 0; step < 1200; ++step) {
            RandomEdit(m, ref, width, kBlock, {88, 95, 98}, rng);
            // The console itself is not disturbed by what the snapshots hold.
            ASSERT_EQ(Str(m.Mid(0, m.Size())), ref) << "seed " << seed << " step " << step;
            ExpectLayout(m, ref, table, width, ConsoleText::Limits{}.maxLine, step);
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed;
                return;
            }

            if (held.size() < 4 && rng() % 15 == 0) {
                held.push_back(Take(m, ref));
                ++taken;
            }
            if (!held.empty()) {
                const std::size_t k = rng() % held.size();
                const bool leaving = rng() % 20 == 0;
                ExpectMoment(held[k], rng, leaving, step);
                if (HasFatalFailure()) {
                    ADD_FAILURE() << "seed " << seed << ", snapshot of " << held[k].text.size()
                                  << " bytes";
                    return;
                }
                if (leaving) {
                    held.erase(held.begin() + std::ptrdiff_t(k));
                }
            }
        }
        for (const Moment& t : held) {
            ExpectMoment(t, rng, true, -1);
        }
        EXPECT_GT(taken, 40) << "seed " << seed;
    }
}

// A copy of a snapshot is a second reader of the same moment, with a
// decompressed block of its own: reading one copy leaves what the other has
// just read in place.
TEST(ConsoleSnapshot, CopiesReadIndependently) {
    ConsoleText m(ConsoleText::Limits{1024, 16, ConsoleText::Limits{}.maxLine, 2});
    const QByteArray text = samples::TenMegabytesOfText().left(64 * 1024);
    m.Append(text.constData(), std::size_t(text.size()));
    m.PackAll();
    ASSERT_GT(m.Store().PackedCount(), 32u);
    const ConsoleSnapshot a = m.Snapshot();
    const ConsoleSnapshot b = a;
    const std::string expected = Str(text);
    for (qint64 pos = 0; pos < a.Size();) {
        const QByteArrayView fromA = a.Text().SpanAt(pos);
        const qint64 other = a.Size() - 1 - pos;
        const QByteArrayView fromB = b.Text().SpanAt(other);
        ASSERT_EQ(Str(fromA), expected.substr(std::size_t(pos), std::size_t(fromA.size())))
            << "at " << pos;
        ASSERT_EQ(Str(fromB), expected.substr(std::size_t(other), std::size_t(fromB.size())))
            << "at " << other;
        pos += fromA.size();
    }
    EXPECT_EQ(ConsoleSnapshot().Size(), 0);
    EXPECT_EQ(ConsoleSnapshot().LineCount(), 0);
    EXPECT_EQ(Gathered(ConsoleSnapshot().Pieces()), std::string());
}

// A snapshot read on another thread while this one goes on changing the
// console. The reader stops halfway until every kind of change has happened
// once more and the console has been cleared, so that the second half is
// read after all of them.
TEST(ConsoleSnapshot, ReadsOnAnotherThreadWhileTheConsoleChanges) {
    ConsoleText m(ConsoleText::Limits{4096, 64, ConsoleText::Limits{}.maxLine, 2});
    m.SetWrapWidth(200);
    const QByteArray log = samples::TenMegabytesOfText();
    const QByteArray start = log.left(512 * 1024);
    m.Append(start.constData(), std::size_t(start.size()));
    m.Pack();  // some blocks compressed, some still raw
    const std::string expected = Str(start);
    std::vector<QByteArray> expectedLines;
    for (qint64 i = 0; i < m.LineCount(); ++i) {
        expectedLines.push_back(m.Line(i));
    }
    const ConsoleSnapshot snapshot = m.Snapshot();

    std::atomic<bool> halfway{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> done{false};
    std::string text;
    std::vector<QByteArray> lines;
    std::thread reader([&] {
        std::size_t pieces = 0;
        snapshot.Pieces()([&](QByteArrayView piece) {
            if (++pieces == snapshot.Text().BlockCount() / 2) {
                halfway.store(true);
                changed.wait(false);
            }
            text += Str(piece);
            return true;
        });
        for (qint64 i = 0; i < snapshot.LineCount(); ++i) {
            lines.push_back(snapshot.Line(i));
        }
        done.store(true);
    });

    qint64 at = start.size();
    // Appends (to the block the snapshot shares, and past it), the reader's
    // selections, a new width, compression.
    auto change = [&](int kind) {
        const qint64 size = m.Size();
        switch (kind) {
            case 0:
                break;
            case 1:
                m.SetSelection(size / 2, size / 2 + 7000);
                break;
            case 2:
                m.SetWrapWidth(m.WrapWidth() == 200 ? 150 : 200);
                m.FinishRewrap();
                return;
            case 3:
                m.SelectAll();
                break;
            default:
                m.PackAll();
                return;
        }
        const QByteArray chunk = log.mid(at % (log.size() - 50), 50);
        at += 50;
        m.Append(chunk.constData(), std::size_t(chunk.size()));
    };
    for (int round = 0; !done.load(); ++round) {
        if (halfway.load() && !changed.load()) {
            for (int kind = 0; kind < 5; ++kind) {
                change(kind);
            }
            m.Clear();
            changed.store(true);
            changed.notify_all();
        } else {
            change(round % 5);
        }
    }
    reader.join();
    EXPECT_TRUE(text == expected) << "the text read differs from the snapshot's moment";
    EXPECT_EQ(lines, expectedLines);
}

}  // namespace
