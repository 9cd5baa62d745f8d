// The find threads beside a console that goes on receiving, and ended by a
// new search or a cancel. A gate (the seam findtesting::beforeRange) holds
// the threads before the ranges they take, so that what happens meanwhile
// happens while a search is under way.
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "console/model/FindTesting.h"
#include "console/model/Finder.h"
#include "console/model/TextStore.h"
#include "tests/support/ProgramThreads.h"

namespace {

// Holds every find thread before its next range while closed.
class Gate {
public:
    Gate() : scope_(findtesting::beforeRange, [this](std::uint64_t search) { Arrive(search); }) {}

    // Waits until n threads are held.
    void WaitHeld(int n) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return held_ >= n; });
    }
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        afterOpen_.clear();
        changed_.notify_all();
    }
    // Ranges of the search that threads came to after the gate opened.
    int CallsAfterOpen(std::uint64_t search) {
        std::lock_guard lock(m_);
        return afterOpen_[search];
    }

private:
    void Arrive(std::uint64_t search) {
        std::unique_lock lock(m_);
        if (open_) {
            ++afterOpen_[search];
            return;
        }
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }

    std::mutex m_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
    std::map<std::uint64_t, int> afterOpen_;
    platform::Hook<void(std::uint64_t)>::Scope scope_;
};

// The threads named as the find threads.
int FindThreads() {
    return testsupport::ThreadsNamed("konsola-find");
}

// What holds a block's bytes.
std::weak_ptr<const char[]> BytesOf(const TextSnapshot::Block& b) {
    return b.raw ? b.raw : b.packed;
}

QByteArray Filler(qsizetype n) {
    QByteArray text;
    while (text.size() < n) {
        text += "2024-05-14 12:00:00 temperatura 21,5 C\r\n";
    }
    text.truncate(n);
    return text;
}

// A search on a snapshot answers for the snapshot while the console goes
// on receiving (its blocks appended to, compressed, the one the snapshot
// shares written past its end): a match the new bytes complete at the
// snapshot's end is not found, the one inside is; the next search, on the
// next snapshot, finds the new match.
TEST(FindThreads, ASearchAnswersForItsSnapshotWhileBytesArrive) {
    TextStore store(4096, 2);
    QByteArray text = Filler(200 * 1024);
    const qint64 first = 50 * 1024;
    text.replace(first, 5, "ALARM");
    text.replace(text.size() - 2, 2, "AL");
    store.Append(text.constData(), text.size());
    store.Pack();
    const TextSnapshot before = store.Snapshot();

    Gate gate;
    Finder f(Finder::Options{2, 16 * 1024});
    const FindQuery q{"alarm", false, false};
    std::promise<FindResult> answer;
    std::future<FindResult> result = answer.get_future();
    f.Find(before, q, first + 5, FindDirection::Down,
           [&answer](const FindResult& r) { answer.set_value(r); });
    gate.WaitHeld(2);

    const QByteArray more = "ARM " + Filler(300 * 1024);
    qsizetype sent = 0;
    auto receive = [&] {
        const qsizetype n = std::min<qsizetype>(50, more.size() - sent);
        store.Append(more.constData() + sent, n);
        sent += n;
        store.Pack();
    };
    for (int i = 0; i < 100; ++i) {
        receive();
    }
    gate.Open();
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           sent < more.size()) {
        receive();
    }
    const FindResult found = result.get();
    EXPECT_EQ(found.start, first);
    EXPECT_TRUE(found.wrapped);

    while (sent < more.size()) {
        receive();
    }
    std::promise<FindResult> nextAnswer;
    std::future<FindResult> next = nextAnswer.get_future();
    f.Find(store.Snapshot(), q, found.end, FindDirection::Down,
           [&nextAnswer](const FindResult& r) { nextAnswer.set_value(r); });
    const FindResult after = next.get();
    EXPECT_EQ(after.start, text.size() - 2);
    EXPECT_FALSE(after.wrapped);
}

// A new search ends the one under way: its threads go on to the new one
// after the range they hold, without taking another of the old one's, and
// the old one never answers.
TEST(FindThreads, ANewSearchEndsTheOneUnderWay) {
    TextStore store(4096, 2);
    QByteArray text = Filler(1024 * 1024);
    text.replace(700 * 1024, 5, "ALARM");
    store.Append(text.constData(), text.size());
    store.PackAll();
    const TextSnapshot snap = store.Snapshot();

    Gate gate;
    Finder f(Finder::Options{2, 8 * 1024});
    std::atomic<bool> oldAnswered{false};
    const std::uint64_t old = f.Find(snap, {"absent", false, false}, 0, FindDirection::Down,
                                     [&](const FindResult&) { oldAnswered.store(true); });
    gate.WaitHeld(2);
    std::promise<FindResult> answer;
    std::future<FindResult> result = answer.get_future();
    const std::uint64_t now = f.Find(snap, {"alarm", false, false}, 0, FindDirection::Down,
                                     [&answer](const FindResult& r) { answer.set_value(r); });
    EXPECT_NE(now, old);
    gate.Open();
    const FindResult r = result.get();
    EXPECT_EQ(r.search, now);
    EXPECT_EQ(r.start, 700 * 1024);
    f.WaitIdle();
    EXPECT_EQ(gate.CallsAfterOpen(old), 0);
    EXPECT_GT(gate.CallsAfterOpen(now), 0);
    EXPECT_FALSE(oldAnswered.load());
}

// Cancel (the dialog closed, the console cleared) ends the search and the
// count under way: neither answers nor takes another range, and the
// threads let go of their snapshots, so a cleared console's blocks are
// freed.
TEST(FindThreads, CancelEndsTheSearchAndTheCount) {
    TextStore small(4096, 2);
    const QByteArray few = Filler(10 * 1024);
    small.Append(few.constData(), few.size());
    small.PackAll();
    TextStore large(4096, 2);
    const QByteArray many = Filler(1024 * 1024);
    large.Append(many.constData(), many.size());
    large.PackAll();

    std::weak_ptr<const char[]> smallBlock;
    std::weak_ptr<const char[]> largeBlock;
    std::atomic<int> answers{0};
    {
        Gate gate;
        Finder f(Finder::Options{3, 512 * 1024});
        std::uint64_t search = 0;
        std::uint64_t count = 0;
        {
            const TextSnapshot a = small.Snapshot();
            const TextSnapshot c = large.Snapshot();
            smallBlock = BytesOf(a.BlockAt(0));
            largeBlock = BytesOf(c.BlockAt(0));
            ASSERT_FALSE(smallBlock.expired() || largeBlock.expired());
            // One range for the search, and a thread on it; the count's two
            // ranges for the other two.
            search = f.Find(a, {"absent", false, false}, 0, FindDirection::Down,
                            [&](const FindResult&) { ++answers; });
            gate.WaitHeld(1);
            count =
                f.Count(c, {"temperatura", false, false}, 0, [&](const FindCount&) { ++answers; });
            gate.WaitHeld(3);
        }
        EXPECT_EQ(FindThreads(), 3);
        f.Cancel();
        gate.Open();
        f.WaitIdle();
        EXPECT_EQ(f.BlocksRead(), 0);  // each stopped before its range's first block
        small.Clear();
        large.Clear();
        EXPECT_TRUE(smallBlock.expired());
        EXPECT_TRUE(largeBlock.expired());
        EXPECT_EQ(answers.load(), 0);
        EXPECT_EQ(gate.CallsAfterOpen(search), 0);
        EXPECT_EQ(gate.CallsAfterOpen(count), 0);

        // The threads stay for the next search, which runs as usual.
        TextStore again(4096, 2);
        again.Append(many.constData(), many.size());
        std::promise<FindCount> counted;
        std::future<FindCount> result = counted.get_future();
        f.Count(again.Snapshot(), {"temperatura", false, false}, 0,
                [&counted](const FindCount& c) { counted.set_value(c); });
        EXPECT_EQ(result.get().matches, many.count("temperatura"));
        EXPECT_EQ(FindThreads(), 3);
    }
    EXPECT_EQ(FindThreads(), 0);
}

}  // namespace
