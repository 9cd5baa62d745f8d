#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <atomic>
#include <memory>

namespace platform {

// Text that another program can paste: bytes in the code page, read piece by
// piece on the thread that hands them out.
class SelectionText {
public:
    virtual ~SelectionText() = default;
    // Its length in bytes.
    virtual qint64 Size() const = 0;
    // The bytes from pos on (0 <= pos < Size()): at least one and at most
    // max of them, valid until the next call.
    virtual QByteArrayView Read(qint64 pos, qint64 max) = 0;
};

// The two X11 selections a text can be offered as: CLIPBOARD (Ctrl+C, then
// paste) and PRIMARY (select, then middle-click).
enum class Selection { Clipboard, Primary };

// Owns X11 selections for texts of any size without the UI thread: a
// connection to the X server of its own and a thread that answers other
// programs' requests from the text itself, decoding it from the code page a
// piece at a time (large texts go out through the INCR protocol). Nothing is
// converted when the text is offered, and nothing but the pieces on their way
// is held beside it.
//
// Targets: UTF8_STRING, TEXT (answered as UTF8_STRING), text/plain and
// text/plain;charset=utf-8 in UTF-8; STRING in Latin-1, characters outside it
// as '?', as the toolkit's own clipboard gives them; TARGETS and TIMESTAMP.
//
// Another owner taking a selection ends this one's hold on it (transfers
// under way finish). Destroying the object gives up both selections.
//
// The member functions are for the thread that opened it.
class X11Selection {
public:
    // Null unless the application runs on X11 (platform "xcb") and a
    // connection and a thread of its own can be had.
    static std::unique_ptr<X11Selection> Open();
    ~X11Selection();
    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    // Makes the text the selection's contents from now on. Returns at once:
    // the ownership is taken on the serving thread.
    void Offer(Selection which, std::shared_ptr<SelectionText> text);
    // Gives the selection up when it holds a text of this object's.
    void Withdraw(Selection which);
    // Whether the selection is this object's (once an Offer has been taken,
    // until another owner or a Withdraw ends it).
    bool Owns(Selection which) const;

private:
    class Server;
    explicit X11Selection(std::unique_ptr<Server> server);

    std::unique_ptr<Server> server_;
};

}  // namespace platform
