#pragma once

#include <QByteArray>
#include <QObject>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>

#include "console/model/FindPattern.h"
#include "console/model/FindScan.h"
#include "console/model/Finder.h"
#include "platform/system/Mailbox.h"

class Console;

// The search in the console: the view's half of Find (the model's is
// Finder, which scans a snapshot on threads of its own).
//
// Next takes a snapshot of the bytes as they are at the call, and the
// finder searches it from the selection: down from its end, up from its
// start, wrapping once. The answer comes back through a mailbox to the UI
// thread, where only the latest search's answer is taken: a match is shown
// as the console's selection (Console::ShowMatch: scrolled into view, heard
// by assistive technology), and then the matches of the same snapshot are
// counted the same way, with those before the match shown. Nothing of it
// runs on the UI thread but taking the snapshot and handing the finder its
// ranges. Bytes that arrive meanwhile are not in the snapshot; the next
// search has them. A new search ends the running one and its count; Cancel
// ends both and forgets what was found and counted (the dialog closed, the
// console cleared).
//
// While marking is on, the console marks every match in view of the last
// text searched for.
//
// It tells of every change of its state (Changed) and of a search that
// found nothing (NotFound), so a dialog can show them; it shows nothing
// itself.
class ConsoleFind : public QObject {
    Q_OBJECT

public:
    // The match shown last.
    struct Match {
        qint64 start = 0;
        qint64 end = 0;
        // Found only once the search had gone on from the other end.
        bool wrapped = false;
        FindDirection direction = FindDirection::Down;
    };

    explicit ConsoleFind(Console& console, const Finder::Options& options = {});
    ~ConsoleFind() override;
    ConsoleFind(const ConsoleFind&) = delete;
    ConsoleFind& operator=(const ConsoleFind&) = delete;

    // Starts a search for query from the selection in direction; a query
    // without bytes searches nothing. Raises platform::Exception when the
    // finder's threads cannot be made.
    void Next(const FindQuery& query, FindDirection direction);
    // Ends the running search and count, and forgets the match and the count.
    void Cancel();
    // Marks the matches in view of the last text searched for, or none.
    void SetMarking(bool on);

    // A search runs (its answer has not come yet).
    bool Searching() const { return search_ != 0; }
    // The matches of the shown match's text are being counted.
    bool Counting() const { return count_ != 0; }
    const std::optional<Match>& Shown() const { return shown_; }
    // The console's selection is still the match shown.
    bool ShownIsSelected() const;
    // The count for the match shown: every match in the text searched, and
    // those that start before the match shown.
    const std::optional<FindCount>& Counted() const { return counted_; }

    // Waits for the finder's threads and runs the answers they have handed
    // over (tests, benchmarks).
    void WaitIdle();

signals:
    // Searching, Counting, Shown, Counted or ShownIsSelected may have changed.
    void Changed();
    // The search for needle found nothing in the whole text.
    void NotFound(const QByteArray& needle);

private:
    void Answered(const FindResult& result);
    void CountAnswered(const FindCount& count);

    Console& console_;
    // Declared before the finder, so that it goes after it: an answer the
    // finder's last thread hands over finds it still there or dropped.
    platform::Mailbox mailbox_;
    Finder finder_;
    // The running search's text, which its count reads too.
    TextSnapshot snapshot_;
    std::optional<FindQuery> query_;
    std::shared_ptr<const FindPattern> pattern_;  // of query_, for the marks
    bool marking_ = false;
    std::uint64_t search_ = 0;  // the search whose answer is awaited, or 0
    std::uint64_t count_ = 0;   // the count whose answer is awaited, or 0
    FindDirection direction_ = FindDirection::Down;
    std::optional<Match> shown_;
    std::optional<FindCount> counted_;
};
