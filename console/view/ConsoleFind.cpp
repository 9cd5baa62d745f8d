#include "console/view/ConsoleFind.h"

#include <utility>

#include "console/view/Console.h"

ConsoleFind::ConsoleFind(Console& console, const Finder::Options& options)
    : console_(console), finder_(options) {
    connect(&console_, &Console::SelectionChanged, this, [this] {
        if (shown_) {
            emit Changed();
        }
    });
}

ConsoleFind::~ConsoleFind() = default;

void ConsoleFind::Next(const FindQuery& query, FindDirection direction) {
    if (query.needle.isEmpty()) {
        return;
    }
    if (!query_ || query_->needle != query.needle || query_->matchCase != query.matchCase ||
        query_->wholeWords != query.wholeWords) {
        query_ = query;
        pattern_ = std::make_shared<const FindPattern>(query);
    }
    if (marking_) {
        console_.SetMarks(pattern_);
    }
    const ConsoleText& text = console_.Model();
    const qint64 from = direction == FindDirection::Down ? text.SelEnd() : text.SelStart();
    // The count of the match shown before is not this search's.
    finder_.Cancel();
    count_ = 0;
    counted_.reset();
    shown_.reset();
    direction_ = direction;
    const platform::Mailbox::Sender sender = mailbox_.MakeSender();
    snapshot_ = console_.Model().BytesSnapshot();
    search_ = finder_.Find(snapshot_, query, from, direction, [sender, this](const FindResult& r) {
        // On a find thread, under the finder's lock: only handed over.
        sender.Post([this, r] { Answered(r); });
    });
    emit Changed();
}

void ConsoleFind::Answered(const FindResult& result) {
    if (result.search != search_ || search_ == 0) {
        return;  // an ended search's, handed over before it ended
    }
    search_ = 0;
    if (!result.Found()) {
        snapshot_ = TextSnapshot();
        emit Changed();
        emit NotFound(query_->needle);
        return;
    }
    shown_ = Match{result.start, result.end, result.wrapped, direction_};
    console_.ShowMatch(result.start, result.end);
    // The count, now that the match is in view, of the text the match was
    // found in (which costs the UI thread no second snapshot).
    const platform::Mailbox::Sender sender = mailbox_.MakeSender();
    count_ = finder_.Count(snapshot_, *query_, result.start, [sender, this](const FindCount& c) {
        sender.Post([this, c] { CountAnswered(c); });
    });
    snapshot_ = TextSnapshot();
    emit Changed();
}

void ConsoleFind::CountAnswered(const FindCount& count) {
    if (count.search != count_ || count_ == 0) {
        return;
    }
    count_ = 0;
    counted_ = count;
    emit Changed();
}

void ConsoleFind::Cancel() {
    finder_.Cancel();
    snapshot_ = TextSnapshot();
    const bool had = search_ != 0 || count_ != 0 || shown_ || counted_;
    search_ = 0;
    count_ = 0;
    shown_.reset();
    counted_.reset();
    if (had) {
        emit Changed();
    }
}

void ConsoleFind::SetMarking(bool on) {
    marking_ = on;
    console_.SetMarks(on ? pattern_ : nullptr);
}

bool ConsoleFind::ShownIsSelected() const {
    const ConsoleText& text = console_.Model();
    return shown_ && text.SelStart() == shown_->start && text.SelEnd() == shown_->end;
}

void ConsoleFind::WaitIdle() {
    // An answer may start a count: that one is waited for too.
    while (Searching() || Counting()) {
        const std::pair<std::uint64_t, std::uint64_t> awaited(search_, count_);
        finder_.WaitIdle();
        mailbox_.DeliverNow();
        if (std::pair(search_, count_) == awaited) {
            return;  // nothing more is coming
        }
    }
}
