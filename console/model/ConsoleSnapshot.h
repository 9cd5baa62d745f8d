#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "console/model/LineIndex.h"
#include "console/model/TextSnapshot.h"
#include "platform/system/AtomicFile.h"

// The console as it was at one moment (ConsoleText::Snapshot): its bytes and
// its display lines, for reading on any thread while the console goes on
// changing. Taking one copies neither the text nor the line lengths (see
// TextSnapshot and LineIndex::Share).
//
// Copies share what they hold; one object is read by one thread at a time.
class ConsoleSnapshot {
public:
    static constexpr qint64 kLineReadMax = 4096;

    // An empty console.
    ConsoleSnapshot();
    ConsoleSnapshot(TextSnapshot text, std::shared_ptr<const LineIndex> lines);

    qint64 Size() const { return text_.Size(); }
    // The whole text for a writer (TextSnapshot::Pieces).
    platform::PieceVisitor Pieces() const { return text_.Pieces(); }

    // Display lines, without a trailing empty one.
    qint64 LineCount() const { return lines_->Count(); }
    // A display line without its break, at most kLineReadMax bytes of it.
    QByteArray Line(qint64 index) const;

    const TextSnapshot& Text() const { return text_; }
    const LineIndex& Lines() const { return *lines_; }

private:
    TextSnapshot text_;
    std::shared_ptr<const LineIndex> lines_;
};
