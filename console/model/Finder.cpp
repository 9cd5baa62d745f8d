/*
 * Runs at most one find and one count at a time over text snapshots, on worker threads that share
 * state under m_. Find and Count cut the possible starts into the ranges of a Job, and Launch puts
 * it in its slot and wakes the threads. In Run a thread claims a range under m_, scans it
 * unlocked, and reports to Finished, which merges the results under m_ and calls the caller's
 * function once the answer is certain. A job taken out of its slot lives on while a thread holds
 * it, but its ended flag stops the scan early and voids its result.
 */
#include "console/model/Finder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "console/model/FindTesting.h"
#include "platform/system/Thread.h"

namespace findtesting {
platform::Hook<void(std::uint64_t search)> beforeRange;
}  // namespace findtesting

namespace {
// Larger than any range index, so the comparisons with best in Claimable and Scan need no special
// case for "no match yet".
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
}  // namespace

// One search or count: what the threads share. The ranges, the query and
// the snapshot never change once made; the rest is by the finder's m_,
// except what is atomic.
struct Finder::Job {
    Job(const TextSnapshot& t, const FindQuery& query) : text(t), pattern(query) {}

    std::uint64_t id = 0;
    bool count = false;
    FindDirection direction = FindDirection::Down;
    qint64 mark = 0;
    TextSnapshot text;
    FindPattern pattern;
    std::vector<Range> ranges;
    std::function<void(const FindResult&)> found;
    std::function<void(const FindCount&)> counted;

    std::size_t next = 0;  // the next range to take
    // This and best are written under m_ but read without it by the stop checks of running scans.
    std::atomic<bool> ended{false};
    std::atomic<std::size_t> best{kNone};  // the first range with a match
    std::vector<qint64> matches;           // each range's match, or -1
    std::vector<bool> done;
    std::size_t settled = 0;  // ranges before it all done
    FindCount total;
};

int Finder::DefaultThreads() {
    // hardware_concurrency may return 0 when the number is unknown, which the lower bound turns
    // into 2. Six gives 3, sixteen gives 4.
    return std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4);
}

Finder::Finder() : Finder(Options{}) {}

Finder::Finder(const Options& options) : options_(options) {}

Finder::~Finder() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
        End(find_);
        End(count_);
    }
    work_.notify_all();
    // Outside the lock: a thread needs m_ to see stop_ and leave Run, so waiting for it with m_
    // held would never end.
    threads_.clear();
}

void Finder::Start() {
    // Under m_; threads that cannot be made leave the work to the others.
    while (int(threads_.size()) < std::max(options_.threads, 1)) {
        try {
            threads_.push_back(platform::StartThread("konsola-find", [this] { Run(); }));
        } catch (const std::exception&) {
            if (threads_.empty()) {
                throw;
            }
            // The next Launch calls Start again and so retries the threads still lacking.
            return;
        }
    }
}

namespace {

// Cuts the starts [a, b) into ranges of about `bytes`, ending on block
// boundaries, ascending or descending.
template <class Push>
void Split(const TextSnapshot& t, qint64 a, qint64 b, qint64 bytes, bool descending, Push&& push) {
    // With a size of 0 the descending cut could stand still on a block boundary for ever.
    bytes = std::max<qint64>(bytes, 1);
    if (!descending) {
        for (qint64 p = a; p < b;) {
            qint64 q = p + bytes;
            if (q >= b) {
                q = b;
            } else {
                // A cut inside a block would make two ranges read that block, so q is rounded down
                // to the block's start.
                q = t.BlockStart(t.BlockOf(q));
                // q has fallen back to p or before it, so the rest of p's block is longer than
                // bytes. It is taken to its end, which keeps p moving.
                if (q <= p) {
                    const std::size_t k = t.BlockOf(p);
                    q = std::min(b, t.BlockStart(k) + t.BlockAt(k).size);
                }
            }
            push(p, q);
            p = q;
        }
    } else {
        for (qint64 q = b; q > a;) {
            qint64 p = q - bytes;
            // Rounding down moves p away from q, so these ranges are at least bytes long, except
            // perhaps the last. Blocks of 64 and bytes of 100 cut [0, 300) into [192, 300), [64,
            // 192) and [0, 64).
            p = p <= a ? a : std::max(a, t.BlockStart(t.BlockOf(p)));
            push(p, q);
            q = p;
        }
    }
}

// The starts a match of a needle of `size` bytes can have: [0, LastStart).
qint64 LastStart(const TextSnapshot& t, qint64 size) {
    return size > 0 ? std::max<qint64>(0, t.Size() - size + 1) : 0;
}

}  // namespace

std::uint64_t Finder::Find(const TextSnapshot& text, const FindQuery& query, qint64 from,
                           FindDirection direction, std::function<void(const FindResult&)> done) {
    auto job = std::make_shared<Job>(text, query);
    job->direction = direction;
    job->found = std::move(done);
    const qint64 size = query.needle.size();
    const qint64 last = LastStart(text, size);
    from = std::clamp<qint64>(from, 0, text.Size());
    auto add = [&job](bool wrapped) {
        return [&job, wrapped](qint64 a, qint64 b) { job->ranges.push_back({a, b, wrapped}); };
    };
    if (direction == FindDirection::Down) {
        // A from past the last possible start leaves this part empty, and every match then counts
        // as wrapped.
        Split(text, std::min(from, last), last, options_.rangeBytes, false, add(false));
        Split(text, 0, std::min(from, last), options_.rangeBytes, false, add(true));
    } else {
        // A match that ends at or before from starts at from - size at the latest. With from at 10
        // and a needle of 4, cut is 7 and starts 0 to 6 come first.
        const qint64 cut = std::clamp<qint64>(from - size + 1, 0, last);
        Split(text, 0, cut, options_.rangeBytes, true, add(false));
        Split(text, cut, last, options_.rangeBytes, true, add(true));
    }
    return Launch(std::move(job), find_);
}

std::uint64_t Finder::Count(const TextSnapshot& text, const FindQuery& query, qint64 mark,
                            std::function<void(const FindCount&)> done) {
    auto job = std::make_shared<Job>(text, query);
    job->count = true;
    job->mark = mark;
    job->counted = std::move(done);
    Split(text, 0, LastStart(text, query.needle.size()), options_.rangeBytes, false,
          [&job](qint64 a, qint64 b) {
              job->ranges.push_back({a, b, false});
          });
    return Launch(std::move(job), count_);
}

std::uint64_t Finder::Launch(std::shared_ptr<Job> job, std::shared_ptr<Job>& slot) {
    // An empty needle or a text shorter than the needle yields no ranges, and with nothing to
    // claim the caller would never get an answer.
    if (job->ranges.empty()) {
        job->ranges.push_back({});  // a thread answers that nothing matches
    }
    if (!job->count) {
        job->matches.assign(job->ranges.size(), -1);
    }
    job->done.assign(job->ranges.size(), false);
    // Kept apart from the job, which is moved into the slot and may be finished and gone before
    // the return.
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_);
        // Comes before any change of state: if it throws, the running job keeps its slot and no
        // number is used up.
        Start();
        id = job->id = ++searches_;
        End(slot);
        slot = std::move(job);
    }
    work_.notify_all();
    return id;
}

void Finder::End(std::shared_ptr<Job>& job) {
    if (job) {
        // Threads still scanning hold the job by pointers of their own, so this flag, not the
        // emptied slot, is what stops them.
        job->ended.store(true);
        job.reset();
    }
}

void Finder::Cancel() {
    std::lock_guard lock(m_);
    End(find_);
    End(count_);
}

bool Finder::Claimable(const std::shared_ptr<Job>& job) const {
    // Ranges after best can no longer win and are not handed out. In a count best stays kNone, so
    // this last test holds for each range.
    return job && !job->ended.load() && job->next < job->ranges.size() &&
           job->next <= job->best.load();
}

void Finder::Run() {
    std::unique_lock lock(m_);
    std::shared_ptr<Job> mine;  // the job `scan` reads for
    // Refers to the pattern inside the job, so it must be reset before mine lets that job go.
    std::unique_ptr<FindScan> scan;
    for (;;) {
        work_.wait(lock, [&] { return stop_ || Claimable(find_) || Claimable(count_); });
        if (stop_) {
            break;
        }
        // Chosen anew for each range, so a find started during a count gets each thread as soon as
        // that thread's current range is done.
        std::shared_ptr<Job> job = Claimable(find_) ? find_ : count_;
        const std::size_t k = job->next++;
        // Raised under the lock that claims the range, or WaitIdle could see the last range taken
        // and no thread busy.
        ++busy_;
        lock.unlock();
        qint64 read = 0;
        qint64 passed = 0;
        try {
            if (mine != job) {
                scan.reset();
                mine = job;
                scan = std::make_unique<FindScan>(job->text, job->pattern);
            }
            read = scan->BlocksRead();
            passed = scan->BlocksPassed();
            Scan(*job, k, *scan);
            // The scan's counters run on across a job's ranges, so only the difference belongs to
            // this one.
            read = scan->BlocksRead() - read;
            passed = scan->BlocksPassed() - passed;
        } catch (const std::exception&) {
            // No memory for the scan's buffers: the range counts as one
            // without a match, and the thread goes on.
            read = 0;
            passed = 0;
            std::lock_guard done(m_);
            Finished(*job, k, -1, {});
        }
        lock.lock();
        read_ += read;
        passed_ += passed;
        if (!Claimable(job)) {
            // Nothing more to take from it: its snapshot goes.
            lock.unlock();
            // Done without m_, as dropping the last copy of a snapshot can free many blocks, and
            // before busy_ falls, so that WaitIdle returns only after the release.
            scan.reset();
            mine.reset();
            job.reset();
            lock.lock();
        }
        if (--busy_ == 0) {
            idle_.notify_all();
        }
    }
    lock.unlock();
    scan.reset();
}

void Finder::Scan(Job& job, std::size_t k, FindScan& scan) {
    if (const auto* hook = findtesting::beforeRange.Get()) {
        (*hook)(job.id);
    }
    const Range& r = job.ranges[k];
    qint64 found = -1;
    FindScan::Counted counted;
    if (job.count) {
        counted = scan.Count(r.from, r.to, job.mark, [&job] { return job.ended.load(); });
    } else {
        // Gives up once an earlier range has a match. The -1 it may then report cannot change the
        // answer, since best only falls and stays below k.
        found = scan.First(r.from, r.to, job.direction,
                           [&job, k] { return job.ended.load() || job.best.load() < k; });
    }
    std::lock_guard lock(m_);
    Finished(job, k, found, counted);
}

void Finder::Finished(Job& job, std::size_t k, qint64 found, const FindScan::Counted& counted) {
    // End sets the flag under m_ too, so a result that arrives after a Cancel stops here and the
    // caller's function is not called.
    if (job.ended.load()) {
        return;
    }
    job.done[k] = true;
    // Ranges finish in any order, and settled crosses only an unbroken run: with 0 and 2 done it
    // is 1, and when 1 is done it moves to 3.
    while (job.settled < job.done.size() && job.done[job.settled]) {
        ++job.settled;
    }
    if (job.count) {
        job.total.matches += counted.matches;
        job.total.before += counted.before;
        if (job.settled == job.done.size()) {
            job.total.search = job.id;
            job.ended.store(true);
            // The slot still holds this job, as a replaced one has ended set and was turned away
            // above. The calling thread's pointer keeps the job alive after the reset.
            count_.reset();
            if (job.counted) {
                job.counted(job.total);
            }
        }
        return;
    }
    job.matches[k] = found;
    if (found >= 0 && k < job.best.load()) {
        job.best.store(k);
    }
    const std::size_t best = job.best.load();
    // Without a match all ranges must be done; with one, only those before it. If range 2 matches
    // first, the answer waits for 0 and 1, and a match in 1 then takes its place.
    if (best == kNone ? job.settled < job.done.size() : job.settled < best) {
        return;
    }
    FindResult result;
    result.search = job.id;
    if (best != kNone) {
        result.start = job.matches[best];
        result.end = result.start + job.pattern.Size();
        result.wrapped = job.ranges[best].wrapped;
    }
    job.ended.store(true);
    find_.reset();
    // Called with m_ held, so Cancel cannot return while it runs. For the same reason a call from
    // it into the finder would block on m_.
    if (job.found) {
        job.found(result);
    }
}

void Finder::WaitIdle() {
    std::unique_lock lock(m_);
    // No busy thread is not enough: a job just launched may have ranges that no thread has woken
    // up to take.
    idle_.wait(lock, [this] { return busy_ == 0 && !Claimable(find_) && !Claimable(count_); });
}

qint64 Finder::BlocksRead() const {
    std::lock_guard lock(m_);
    // Updated when a thread is through with a range, so ranges still being scanned are not in the
    // figure.
    return read_;
}

qint64 Finder::BlocksPassed() const {
    std::lock_guard lock(m_);
    return passed_;
}
