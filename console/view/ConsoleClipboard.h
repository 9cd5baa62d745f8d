#pragma once

#include <QTimer>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>

class ConsoleText;

namespace platform {
class X11Selection;
}

// What the console hands to other programs: a range of its bytes, taken as a
// snapshot (ConsoleText::Snapshot, which shares the text's blocks and copies
// none of them), decoded from Windows-1250 only when a program asks for it,
// as the console shows it, with its line breaks and control characters as
// they are.
//
// On X11 the snapshot is served by platform::X11Selection's thread, piece by
// piece, so neither the copy nor a paste of a month of text holds up the UI
// thread or holds the text a second time. The selection is offered as the
// primary selection too (select, then middle-click elsewhere), once per turn
// of the event loop however often it moves. Elsewhere (Wayland, no display)
// the toolkit's clipboard gets the snapshot as its data, decoded when it is
// asked for it.
//
// For the UI thread only.
class ConsoleClipboard {
public:
    using Range = std::pair<qint64, qint64>;

    // selection: the range selected in the text now, read when the primary
    // selection is offered.
    ConsoleClipboard(ConsoleText& text, std::function<Range()> selection);
    ~ConsoleClipboard();
    ConsoleClipboard(const ConsoleClipboard&) = delete;
    ConsoleClipboard& operator=(const ConsoleClipboard&) = delete;

    // The bytes [from, to) on the clipboard.
    void Copy(qint64 from, qint64 to);
    // The selection has changed: it becomes the primary selection (an empty
    // one leaves the last one offered).
    void SelectionChanged();
    // The text has gone: what was selected is no longer offered as the
    // primary selection.
    void Cleared();

private:
    void OfferSelection();
    platform::X11Selection* X11();

    ConsoleText& text_;
    std::function<Range()> selection_;
    QTimer primary_;
    bool triedX11_ = false;
    std::unique_ptr<platform::X11Selection> x11_;
};
