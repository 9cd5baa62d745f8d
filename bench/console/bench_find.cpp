// The search over a month of a device's log, one figure a line as "name:
// value unit".
//
// The text is 2.5 GB of the simulated device's output (tools/device: a
// 64 MB stretch of its line stream, cycled), appended to the console's
// store in 64 KiB pieces and compressed as the console does it, block
// summaries and all; a few texts that occur once are put in at known
// places. Then, on snapshots of it, with a Finder of 2 threads unless said
// otherwise:
//   find.scan_s.2500MB.2threads   an absent text ("timeout"), down from the start
//   find.scan_s.2500MB.2threads.every_block
//                                 a count of a text every block holds, so
//                                 that every block is decompressed and
//                                 scanned (as for an absent text that no
//                                 summary rules out)
//   find.scan_MBps_per_thread     the same as text per second per thread
//   find.decode_MBps_one_thread   beside it, the decompression alone
//   find.scan_s.2500MB.rare       a text that occurs once, in the middle,
//                                 down from just after it: the whole text
//                                 is searched, wrapping
//   find.count_s.2500MB           a text with about a million matches, on
//                                 the finder's default threads
//   find.snapshot_ms.2500MB       taking a snapshot (the UI thread's part)
//   find.first_match_ms           up from a place 1 MB after a match, from
//                                 the snapshot to the answer
//   find.rss_growth_MB.2500MB     resident memory beyond the filled console's,
//                                 at its highest during all of the above
// Times are wall-clock, medians of several runs; the machine's load shows
// in them (quote `uptime`).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "bench/support/Figures.h"
#include "bench/support/Resident.h"
#include "console/model/Finder.h"
#include "console/model/TextStore.h"

using benchsupport::Median;
using benchsupport::Print;
using benchsupport::ResidentBytes;
using benchsupport::SimulatedLog;

namespace {

constexpr qint64 kMB = 1000 * 1000;
constexpr qint64 kTotal = 2500 * kMB;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Texts put in once each, and where.
struct Marker {
    qint64 at;
    const char* text;
};

// Fills the store with `total` bytes of the cycled log and the markers.
void Fill(TextStore& store, const QByteArray& log, qint64 total, const std::vector<Marker>& marks) {
    constexpr qint64 kPiece = 64 * 1024;
    std::size_t next = 0;
    qint64 cycle = 0;
    while (store.Size() < total) {
        qint64 n = std::min(kPiece, total - store.Size());
        if (next < marks.size()) {
            n = std::min(n, marks[next].at - store.Size());
        }
        if (n > 0) {
            const qint64 at = cycle % (log.size() - kPiece);
            store.Append(log.constData() + at, n);
            cycle += n;
        }
        if (next < marks.size() && store.Size() == marks[next].at) {
            store.Append(marks[next].text, qint64(std::strlen(marks[next].text)));
            ++next;
        }
        if (store.Size() % (4 * kPiece) < n) {
            store.PackAll();  // at the worker's pace, as the line's pace allows
        }
    }
    store.PackAll();
}

FindResult FindNow(Finder& f, const TextSnapshot& text, const FindQuery& q, qint64 from,
                   FindDirection direction) {
    std::promise<FindResult> answer;
    std::future<FindResult> result = answer.get_future();
    f.Find(text, q, from, direction, [&answer](const FindResult& r) { answer.set_value(r); });
    return result.get();
}

FindCount CountNow(Finder& f, const TextSnapshot& text, const FindQuery& q) {
    std::promise<FindCount> answer;
    std::future<FindCount> result = answer.get_future();
    f.Count(text, q, 0, [&answer](const FindCount& c) { answer.set_value(c); });
    return result.get();
}

// The highest resident size while it lives, read every millisecond.
class PeakResident {
public:
    PeakResident() : thread_([this] { Watch(); }) {}
    ~PeakResident() {
        stop_.store(true);
        thread_.join();
    }
    qint64 Peak() const { return std::max(peak_.load(), ResidentBytes()); }

private:
    void Watch() {
        while (!stop_.load()) {
            peak_.store(std::max(peak_.load(), ResidentBytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<qint64> peak_{0};
    std::thread thread_;
};

bool Figures() {
    const qint64 rare = kTotal / 2;
    const qint64 near = kTotal - 500 * kMB;
    TextStore store;
    Fill(store, SimulatedLog(64 * kMB), kTotal,
         {{rare, " ALARM: czujnik 7 nie odpowiada "},
          {near - kMB, " Stacja Gda\xf1sk nie odpowiada "}});
    const qint64 filled = ResidentBytes();
    std::printf("# %lld bytes in %zu blocks, %zu compressed; %.0f MB resident\n",
                static_cast<long long>(store.Size()), store.BlockCount(), store.PackedCount(),
                double(filled) / 1e6);
    {
        const TextSnapshot blocks = store.Snapshot();
        qint64 set = 0;
        qint64 summaries = 0;
        for (std::size_t i = 0; i < blocks.BlockCount(); ++i) {
            const TextSnapshot::Block& b = blocks.BlockAt(i);
            if (!b.raw) {
                const unsigned char* summary = blocksummary::Of(b.packed.get(), b.packedSize);
                for (qsizetype k = 0; k < blocksummary::kFilterBytes; ++k) {
                    set += __builtin_popcount(summary[k]);
                }
                ++summaries;
            }
        }
        std::printf("# summaries: %.1f%% of their filters' bits set\n",
                    100.0 * double(set) / double(summaries * blocksummary::kFilterBits));
    }

    PeakResident peak;
    Finder two(Finder::Options{2});
    bool ok = true;

    // An absent text.
    const TextSnapshot text = store.Snapshot();
    qint64 read = two.BlocksRead();
    qint64 passed = two.BlocksPassed();
    const double absent = Median(3, [&] {
        const auto start = Clock::now();
        ok = !FindNow(two, text, {"timeout", false, false}, 0, FindDirection::Down).Found() && ok;
        return Since(start);
    });
    two.WaitIdle();
    Print("find.scan_s.2500MB.2threads", absent, "s");
    std::printf("# of which blocks read: %lld, passed over: %lld\n",
                static_cast<long long>((two.BlocksRead() - read) / 3),
                static_cast<long long>((two.BlocksPassed() - passed) / 3));

    // Every block read: a count of a text each block holds.
    const double all = Median(3, [&] {
        const auto start = Clock::now();
        ok = CountNow(two, text, {"temperatura", false, false}).matches > 0 && ok;
        return Since(start);
    });
    Print("find.scan_s.2500MB.2threads.every_block", all, "s");
    Print("find.scan_MBps_per_thread", double(kTotal) / 1e6 / all / 2, "MB/s");
    {
        const TextSnapshot reader = text;
        const auto start = Clock::now();
        qint64 bytes = 0;
        for (std::size_t i = 0; i < reader.BlockCount() / 4; ++i) {
            bytes += reader.BlockBytes(i).size();
        }
        Print("find.decode_MBps_one_thread", double(bytes) / 1e6 / Since(start), "MB/s");
    }

    // A text that occurs once, the whole text away.
    read = two.BlocksRead();
    passed = two.BlocksPassed();
    const double once = Median(3, [&] {
        const auto start = Clock::now();
        const FindResult r =
            FindNow(two, text, {"alarm: czujnik 7", false, false}, rare + 100, FindDirection::Down);
        ok = r.start == rare + 1 && r.wrapped && ok;
        return Since(start);
    });
    two.WaitIdle();
    Print("find.scan_s.2500MB.rare", once, "s");
    std::printf("# of which blocks read: %lld, passed over: %lld\n",
                static_cast<long long>((two.BlocksRead() - read) / 3),
                static_cast<long long>((two.BlocksPassed() - passed) / 3));

    // A text that occurs once but shares words with the log: what its
    // summaries rule out.
    {
        read = two.BlocksRead();
        passed = two.BlocksPassed();
        const auto start = Clock::now();
        ok = CountNow(two, text, {"stacja gda\xf1sk", false, false}).matches == 1 && ok;
        const double took = Since(start);
        two.WaitIdle();
        std::printf(
            "# \"stacja gdańsk\" (once) counted in %.3f s, blocks read: %lld, passed "
            "over: %lld\n",
            took, static_cast<long long>(two.BlocksRead() - read),
            static_cast<long long>(two.BlocksPassed() - passed));
    }

    // About a million matches, on the default threads.
    {
        Finder f;
        qint64 matches = 0;
        const double count = Median(3, [&] {
            const auto start = Clock::now();
            matches = CountNow(f, text, {"zach. 8 m/s", false, false}).matches;
            return Since(start);
        });
        Print("find.count_s.2500MB", count, "s");
        std::printf("# %lld matches, %d threads\n", static_cast<long long>(matches),
                    Finder::DefaultThreads());
    }

    // Taking a snapshot, and the answer 1 MB away.
    Print("find.snapshot_ms.2500MB",
          Median(9,
                 [&] {
                     const auto start = Clock::now();
                     const TextSnapshot s = store.Snapshot();
                     return Since(start) * 1e3;
                 }),
          "ms");
    Print("find.first_match_ms",
          Median(9,
                 [&] {
                     const auto start = Clock::now();
                     const FindResult r =
                         FindNow(two, store.Snapshot(), {"stacja gda\xf1sk", false, true}, near,
                                 FindDirection::Up);
                     ok = r.start == near - kMB + 1 && !r.wrapped && ok;
                     return Since(start) * 1e3;
                 }),
          "ms");
    two.WaitIdle();
    Print("find.rss_growth_MB.2500MB", double(peak.Peak() - filled) / 1e6, "MB");
    if (!ok) {
        std::fprintf(stderr, "bench_find: a search gave a wrong answer\n");
    }
    return ok;
}

}  // namespace

int main() {
    return Figures() ? 0 : 1;
}
