#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "console/model/LineIndex.h"
#include "console/model/TextSnapshot.h"
#include "console/model/WordWrap.h"
#include "platform/system/AtomicFile.h"

// What display lines are made with: the bytes' advances, the width and the
// longest line (see WordWrap.h).
struct WrapLayout {
    AdvanceTable table;
    int width = 1;
    qint64 maxLine = 1;
};

// The console as it was at one moment (ConsoleText::Snapshot): its bytes and
// its display lines, for reading on any thread while the console goes on
// changing. Taking one copies neither the text nor the line lengths (see
// TextSnapshot and LineIndex::Share).
//
// A snapshot taken while the console re-wraps (after a change of font or
// width) has display lines of which some are still the old layout's; Settle()
// lays its text out anew on the thread that reads it, since a wrap is a pure
// function of the bytes and the layout.
//
// Copies share what they hold; one object is read by one thread at a time.
class ConsoleSnapshot {
public:
    static constexpr qint64 kLineReadMax = 4096;

    // An empty console.
    ConsoleSnapshot();
    // settled: the lines are those of the layout, wrapped to the end.
    ConsoleSnapshot(TextSnapshot text, std::shared_ptr<const LineIndex> lines, WrapLayout layout,
                    bool settled);

    qint64 Size() const { return text_.Size(); }
    // The whole text for a writer (TextSnapshot::Pieces).
    platform::PieceVisitor Pieces() const { return text_.Pieces(); }

    // Display lines, without a trailing empty one.
    qint64 LineCount() const { return lines_->Count(); }
    // A display line without its break, at most kLineReadMax bytes of it.
    QByteArray Line(qint64 index) const;

    const TextSnapshot& Text() const { return text_; }
    const LineIndex& Lines() const { return *lines_; }

    // Whether the display lines are the layout's own, as a finished re-wrap
    // of the console gives them.
    bool Settled() const { return settled_; }
    // Makes them so, when they are not, by wrapping the whole text with the
    // layout: a wrap from scratch, which a finished re-wrap equals. Long (a
    // second or two for a gigabyte): for a thread of its own. stop is asked
    // between slices of the text; when it says so, the lines stay as they
    // were and the result is false.
    bool Settle(const std::function<bool()>& stop = {});

private:
    TextSnapshot text_;
    std::shared_ptr<const LineIndex> lines_;
    WrapLayout layout_;
    bool settled_ = true;
};
