/*
 * Drives the requestor's side of an X11 selection transfer over a private xcb connection. The
 * constructor connects and makes a window that is never mapped; Fetch has the owner write its
 * answer into a property of that window, waits for events through NextEvent, and reads and deletes
 * the property, once or piece by piece. Targets decodes what Fetch brings, and Take makes the same
 * window the owner. Calls share the connection's event queue, and Fetch discards events it is not
 * waiting for.
 */
#include "tools/xwindow/XSelectionClient.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace xwindow {

namespace {

using Clock = std::chrono::steady_clock;

// The next event of the connection, waiting up to ms for it; null when none
// came.
xcb_generic_event_t* NextEvent(xcb_connection_t* c, int ms) {
    // The deadline is fixed once, so a poll that wakes early does not lengthen the wait. The
    // caller frees the event returned.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            return e;
        }
        // Cut to whole milliseconds: with 0.6 ms left this is 0 and the wait ends.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c) != 0) {
            return nullptr;
        }
        pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}

}  // namespace

// On failure window_ stays 0, which is what Connected() tests; it is set last, once the window has
// been requested.
XSelectionClient::XSelectionClient() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    const xcb_window_t window = xcb_generate_id(c_);
    // Without this mask the server would send no PropertyNotify, and Fetch would never learn of an
    // INCR piece.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_flush(c_);
    window_ = window;
}

XSelectionClient::~XSelectionClient() {
    // Also right after a failed connect: xcb_connect returns an object to be released even then.
    xcb_disconnect(c_);
}

// A round trip to the server, which creates the atom if it is new; 0 means that no reply came.
unsigned XSelectionClient::Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const unsigned atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

QByteArray XSelectionClient::AtomName(unsigned atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    if (reply == nullptr) {
        return {};
    }
    // The name in the reply has no terminating zero, so its length is passed.
    QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

XSelectionClient::Result XSelectionClient::Fetch(const char* selection, const char* target,
                                                 int stepMs,
                                                 const std::function<void(qint64)>& afterPiece,
                                                 bool keep) {
    Result r;
    if (!Connected()) {
        r.error = QStringLiteral("no X connection");
        return r;
    }
    const xcb_atom_t property = Atom("KONSOLA_TEST_PASTE");
    const xcb_atom_t incr = Atom("INCR");
    // Clears what an earlier transfer may have left, so that the value read below is this owner's
    // answer.
    xcb_delete_property(c_, window_, property);
    xcb_convert_selection(c_, window_, Atom(selection), Atom(target), property, XCB_CURRENT_TIME);
    xcb_flush(c_);
    // The owner's answer.
    bool notified = false;
    // Other events are dropped here, among them the PropertyNotify for the owner's first write,
    // which precedes its SelectionNotify. The INCR loop would otherwise take it for a piece. Each
    // event starts a new wait of stepMs.
    while (!notified) {
        xcb_generic_event_t* e = NextEvent(c_, stepMs);
        if (e == nullptr) {
            r.error = QStringLiteral("no answer from the selection's owner");
            return r;
        }
        if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            notified = true;
            if (n->property == XCB_NONE) {
                std::free(e);
                r.error = QStringLiteral("the owner refused the target");
                return r;
            }
        }
        std::free(e);
    }
    // Reads the property whole and deletes it (which asks an INCR owner for
    // the next piece).
    auto readProperty = [&](xcb_atom_t* type, QByteArray* bytes) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr);
        if (reply == nullptr) {
            return false;
        }
        *type = reply->type;
        const int n = xcb_get_property_value_length(reply);
        bytes->append(static_cast<const char*>(xcb_get_property_value(reply)), n);
        std::free(reply);
        xcb_flush(c_);
        return true;
    };
    xcb_atom_t type = XCB_NONE;
    QByteArray first;
    if (!readProperty(&type, &first)) {
        r.error = QStringLiteral("the property cannot be read");
        return r;
    }
    // An ordinary answer is complete in one read; keep and afterPiece play no part in it.
    if (type != incr) {
        r.ok = true;
        r.type = AtomName(type);
        r.data = first;
        r.bytes = first.size();
        r.pieces = 1;
        return r;
    }
    // INCR: each new value of the property is a piece; an empty one ends it.
    for (;;) {
        xcb_generic_event_t* e = NextEvent(c_, stepMs);
        if (e == nullptr) {
            r.error = QStringLiteral("the owner stopped sending after %1 bytes").arg(r.bytes);
            return r;
        }
        // Deleting the property raises PropertyNotify too, with another state; only a new value is
        // a piece.
        const bool piece =
            (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == property &&
            reinterpret_cast<xcb_property_notify_event_t*>(e)->state == XCB_PROPERTY_NEW_VALUE;
        std::free(e);
        if (!piece) {
            continue;
        }
        QByteArray bytes;
        if (!readProperty(&type, &bytes)) {
            r.error = QStringLiteral("a piece cannot be read");
            return r;
        }
        // Pieces of 4, 4 and 2 bytes and then an empty one give bytes 10 and pieces 3: the empty
        // one is not counted, but its type is the one reported.
        if (bytes.isEmpty()) {
            r.ok = true;
            r.type = AtomName(type);
            return r;
        }
        if (keep) {
            r.data += bytes;
        }
        r.bytes += bytes.size();
        ++r.pieces;
        if (afterPiece) {
            afterPiece(r.bytes);
        }
    }
}

QList<QByteArray> XSelectionClient::Targets(const char* selection) {
    QList<QByteArray> names;
    const Result r = Fetch(selection, "TARGETS");
    if (!r.ok) {
        return names;
    }
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(r.data.constData());
    // The data is an array of 4-byte atoms: 12 bytes give three names.
    for (qsizetype i = 0; i < r.data.size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
        names << AtomName(atoms[i]);
    }
    return names;
}

bool XSelectionClient::Take(const char* selection) {
    if (!Connected()) {
        return false;
    }
    const xcb_atom_t atom = Atom(selection);
    xcb_set_selection_owner(c_, window_, atom, XCB_CURRENT_TIME);
    // Setting the owner brings no reply, so the server is asked who owns the selection now.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom), nullptr);
    const bool taken = reply != nullptr && reply->owner == window_;
    std::free(reply);
    return taken;
}

}  // namespace xwindow
