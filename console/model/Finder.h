#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "console/model/FindPattern.h"
#include "console/model/FindScan.h"
#include "console/model/TextSnapshot.h"

namespace platform {
class TThread;
}

// A search's answer.
struct FindResult {
    std::uint64_t search = 0;  // the number Finder::Find gave it
    // The match [start, end); start is -1 when nothing matches.
    qint64 start = -1;
    qint64 end = -1;
    // Found only after the search went on from the other end of the text.
    bool wrapped = false;

    bool Found() const { return start >= 0; }
};

// A count's answer.
struct FindCount {
    std::uint64_t search = 0;  // the number Finder::Count gave it
    qint64 matches = 0;        // every place a match starts (they may overlap)
    qint64 before = 0;         // of them, those that start before the mark
};

// Searches snapshots of the console's text on threads of its own
// ("konsola-find"), never on the caller's.
//
// Find: from a position in a direction, over the whole text once.
//   * Down from p: the first match that starts at p or after it; when there
//     is none, the first of those that start before p (wrapped).
//   * Up from p: the last match that ends at p or before it; when there is
//     none, the last of those that end after p (wrapped).
// So a match found down from the end of the previous one is the next one,
// and one found up from the start of the previous one the one before.
//
// The starts to look at are cut into ranges of about Options::rangeBytes,
// on block boundaries, in the search's order (the wrapped part last). Each
// thread takes the next range, scans it (FindScan, over a copy of the
// snapshot of its own) and takes the next again; so a match near the start
// position is found at once, a busy core holds up only the range it has,
// and no thread reads more than a block and the seam's bytes at a time.
// The earliest range with a match in the search's order wins: once one has
// a match, ranges after it are neither taken nor finished, and the answer
// goes out when every range before it is done. Count runs the same way over
// the whole text and adds up the ranges.
//
// One search and one count run at a time, the search's ranges first. A new
// Find ends the running search, a new Count the running count, Cancel both
// (the dialog closed, the console cleared): each thread stops before its
// next block and lets go of its copy of the snapshot, so the blocks of a
// cleared console are freed too.
//
// The answer is handed to `done` on the find thread that completes it, at
// most once, and never for a search that was ended: once Find, Count or
// Cancel has returned, no `done` of what they ended is called or still
// running. `done` must be short and must not call the finder (it hands the
// answer to the thread that wants it).
class Finder {
public:
    struct Options {
        int threads = DefaultThreads();
        qint64 rangeBytes = 1 << 20;
    };
    // Half the machine's cores, from 2 to 4.
    static int DefaultThreads();

    Finder();
    explicit Finder(const Options& options);
    // Ends what runs and waits for the threads.
    ~Finder();
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    // Starts a search of text for query from `from` (clamped to the text);
    // returns its number. The threads are made at the first call; raises
    // platform::Exception ("Thread creation error: %s") when none can be.
    std::uint64_t Find(const TextSnapshot& text, const FindQuery& query, qint64 from,
                       FindDirection direction, std::function<void(const FindResult&)> done);
    // Starts counting the matches of query in text, and those that start
    // before mark.
    std::uint64_t Count(const TextSnapshot& text, const FindQuery& query, qint64 mark,
                        std::function<void(const FindCount&)> done);
    // Ends the running search and count.
    void Cancel();

    // Waits until no thread works on anything (benchmarks, tests).
    void WaitIdle();

    // Blocks the threads scanned whole and blocks passed over by their
    // summaries since the finder was made (benchmarks).
    qint64 BlocksRead() const;
    qint64 BlocksPassed() const;

private:
    struct Range {
        qint64 from = 0;
        qint64 to = 0;
        bool wrapped = false;
    };
    struct Job;

    void Start();
    // Hands a job, its ranges cut, to the threads in place of the one in
    // slot (find_ or count_), which ends; returns its number.
    std::uint64_t Launch(std::shared_ptr<Job> job, std::shared_ptr<Job>& slot);
    void Run();
    bool Claimable(const std::shared_ptr<Job>& job) const;
    void Scan(Job& job, std::size_t k, FindScan& scan);
    // Both under m_.
    void Finished(Job& job, std::size_t k, qint64 found, const FindScan::Counted& counted);
    void End(std::shared_ptr<Job>& job);

    const Options options_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::shared_ptr<Job> find_;   // by m_
    std::shared_ptr<Job> count_;  // by m_
    int busy_ = 0;                // by m_
    bool stop_ = false;           // by m_
    std::uint64_t searches_ = 0;  // by m_
    qint64 read_ = 0;             // by m_
    qint64 passed_ = 0;           // by m_
    std::vector<std::unique_ptr<platform::TThread>> threads_;
};
