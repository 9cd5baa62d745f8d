#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct xcb_connection_t;

namespace xwindow {

// Another program's side of the X11 selections, as a terminal pastes (for
// the tests and the benchmarks): a
// connection to the X server ($DISPLAY) of its own, a window, and a request
// for a selection's contents in a target, read whole (in pieces when the
// owner sends them by INCR). One object is used by one thread at a time.
class XSelectionClient {
public:
    XSelectionClient();
    ~XSelectionClient();
    XSelectionClient(const XSelectionClient&) = delete;
    XSelectionClient& operator=(const XSelectionClient&) = delete;

    bool Connected() const { return window_ != 0; }

    struct Result {
        bool ok = false;
        QByteArray type;  // the name of the property's type
        QByteArray data;  // unless not kept
        qint64 bytes = 0;
        int pieces = 0;  // properties read: 1 unless the owner sent INCR
        QString error;
    };
    // Asks the owner of `selection` ("CLIPBOARD", "PRIMARY") for `target`
    // ("UTF8_STRING", "STRING", "TARGETS"...). Each step may wait up to
    // stepMs for the owner. After each piece of an INCR transfer, afterPiece
    // is called with the bytes read so far, before the next is asked for.
    // Without keep, the pieces are counted and dropped.
    Result Fetch(const char* selection, const char* target, int stepMs = 20000,
                 const std::function<void(qint64)>& afterPiece = {}, bool keep = true);
    // The target names a selection's owner offers.
    QList<QByteArray> Targets(const char* selection);
    // Takes the selection itself (the owner loses it), as another program's
    // copy does.
    bool Take(const char* selection);

private:
    unsigned Atom(const char* name);
    QByteArray AtomName(unsigned atom);

    xcb_connection_t* c_ = nullptr;
    unsigned window_ = 0;
};

}  // namespace xwindow
