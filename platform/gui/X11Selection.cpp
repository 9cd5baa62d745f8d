/*
 * Serves the texts of the X11 clipboard and primary selections from a thread with its own X
 * connection. Offer and Withdraw only leave a command under a mutex and wake the thread through an
 * eventfd. The thread then learns the server's time, takes the selection at that time and answers
 * the requests of other clients. A small text goes out in one property, a larger one piece by
 * piece as the requestor deletes each property. The selections held and the transfers under way
 * belong to the serving thread and need no lock.
 */
#include "platform/gui/X11Selection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/system/CodePage.h"
#include "platform/system/Thread.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A transfer whose requestor has not asked for the next piece for this long
// is given up (the requestor has gone or hangs).
constexpr auto kStaleTransfer = std::chrono::seconds(30);
// At most this many bytes go into one property; texts that may encode to more
// go out in pieces of it (INCR).
constexpr qsizetype kPieceBytes = 1 << 20;
// The code page's bytes decoded at a time.
constexpr qint64 kReadBytes = 64 * 1024;
// A byte of the code page is at most this many bytes of UTF-8.
constexpr qint64 kMaxUtf8PerByte = 3;

// Indices into kAtomNames and into the atom table that Open builds, so both lists must keep the
// same order.
enum Atom : std::size_t {
    kClipboard,
    kTargets,
    kTimestamp,
    kIncr,
    kUtf8String,
    kText,
    kTextPlain,
    kTextPlainUtf8,
    kTimeProbe,
    kAtomCount,
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "CLIPBOARD",
    "TARGETS",
    "TIMESTAMP",
    "INCR",
    "UTF8_STRING",
    "TEXT",
    "text/plain",
    "text/plain;charset=utf-8",
    "_KONSOLA_SELECTION_TIME",
};

enum class Encoding { Utf8, Latin1 };

// A selection now held. since is the server time it was taken at; it answers TIMESTAMP requests
// and is named again when the selection is given up.
struct Offered {
    std::shared_ptr<SelectionText> text;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
};

// One answer going out in pieces.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    Encoding encoding = Encoding::Utf8;
    // A reference of its own: the transfer finishes with the text it began with, even if the
    // selection is replaced or withdrawn meanwhile.
    std::shared_ptr<SelectionText> text;
    qint64 pos = 0;         // next byte of the text to encode
    QByteArray out;         // encoded, not yet sent
    qsizetype sent = 0;     // bytes of out already sent
    bool lastSent = false;  // the closing empty piece went out
    Clock::time_point touched;
};

// Appends to out. The text may be cut at any offset, as the code page has one byte per character.
// Latin-1 lacks some of its characters, so an answer of type STRING can lose what UTF-8 keeps.
void Encode(QByteArrayView bytes, Encoding encoding, QByteArray& out) {
    const QString text = cp1250::Decode(bytes);
    out += encoding == Encoding::Utf8 ? text.toUtf8() : text.toLatin1();
}

}  // namespace

// Owns the connection, the window and the eventfd once constructed. Offer and Owns run on the
// caller's thread, everything reached from Serve on the serving thread. The text's Size and Read
// are therefore called on the serving thread, and its last reference may be released there.
class X11Selection::Server : public TThread {
public:
    Server(xcb_connection_t* c, xcb_window_t window, std::array<xcb_atom_t, kAtomCount> atoms,
           qsizetype pieceBytes, int wake)
        : TThread(false),
          c_(c),
          window_(window),
          atoms_(atoms),
          pieceBytes_(pieceBytes),
          wake_(wake) {}

    ~Server() override {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        // With no transfer under way the thread sleeps in poll without a timeout, so it has to be
        // woken after stop_ is set. It must have ended before the connection and the eventfd it
        // uses are closed.
        Wake();
        WaitFor();
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
        ::close(wake_);
    }

    // A null text gives the selection up.
    void Offer(Selection which, std::shared_ptr<SelectionText> text) {
        {
            std::lock_guard lock(m_);
            // One slot per selection: a second offer made before the thread looks replaces the
            // first, and only the later text is taken.
            Command& cmd = commands_[Index(which)];
            cmd.pending = true;
            cmd.text = std::move(text);
        }
        Wake();
    }

    // Follows Offer with a delay: it turns true once the serving thread has taken the selection
    // and the server has confirmed it.
    bool Owns(Selection which) const { return owns_[Index(which)].load(); }

protected:
    void Execute() override {
        NameThisThread("konsola-clip");
        Serve();
    }

private:
    // What the owner asked for a selection, taken by the serving thread.
    struct Command {
        bool pending = false;
        std::shared_ptr<SelectionText> text;  // null: give the selection up
    };

    static std::size_t Index(Selection which) { return which == Selection::Clipboard ? 0 : 1; }
    xcb_atom_t SelectionAtom(std::size_t i) const {
        return i == 0 ? atoms_[kClipboard] : xcb_atom_t(XCB_ATOM_PRIMARY);
    }

    // Adds one to the eventfd's counter, which ends the thread's poll. A read sets the counter
    // back to zero, so several wakes can merge into one; that is enough, as a pass takes both
    // command slots.
    void Wake() {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    // Each pass checks for the stop, takes commands, handles events and then sleeps. The eventfd
    // is read only after poll, right before the next pass, so a command left after TakeCommands
    // still makes poll return at once.
    void Serve() {
        const int fd = xcb_get_file_descriptor(c_);
        for (;;) {
            {
                std::lock_guard lock(m_);
                if (stop_) {
                    return;
                }
            }
            TakeCommands();
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                Handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(c_) != 0) {
                // Nothing can be owned without a connection. Commands left from now on stay
                // untaken, so Owns keeps answering false.
                for (auto& owns : owns_) {
                    owns.store(false);
                }
                WaitForStop();
                return;
            }
            // xcb buffers requests; without the flush an answer could stay unsent while the thread
            // sleeps.
            xcb_flush(c_);
            // Replies waited for may have brought events into the queue.
            if (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
                Handle(event);
                std::free(event);
                // More events may be queued in memory, where poll on the socket would not notice
                // them, so the pass starts again instead of sleeping.
                continue;
            }
            ExpireTransfers();
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
            // With transfers open the thread wakes at least once a second, so that ExpireTransfers
            // gets to run even when no event comes.
            const int timeoutMs = transfers_.empty() ? -1 : 1000;
            if (::poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) {
                std::uint64_t n = 0;
                (void)!::read(wake_, &n, sizeof n);
            }
        }
    }

    // A broken connection serves nothing more; the thread waits to be ended.
    void WaitForStop() {
        for (;;) {
            {
                std::lock_guard lock(m_);
                if (stop_) {
                    return;
                }
            }
            pollfd wake = {wake_, POLLIN, 0};
            if (::poll(&wake, 1, -1) > 0) {
                std::uint64_t n = 0;
                (void)!::read(wake_, &n, sizeof n);
            }
        }
    }

    // Moves the commands out under the lock and acts on them after releasing it, so Offer never
    // waits for X traffic.
    void TakeCommands() {
        std::array<Command, 2> taken;
        {
            std::lock_guard lock(m_);
            for (std::size_t i = 0; i < 2; ++i) {
                taken[i] = std::move(commands_[i]);
                commands_[i] = Command{};
            }
        }
        bool wantTime = false;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!taken[i].pending) {
                continue;
            }
            if (taken[i].text) {
                // Taken once the server's time is known (see TimeArrived).
                waiting_[i] = std::move(taken[i].text);
                wantTime = true;
            } else {
                // Drops a text still waiting for the time too; otherwise TimeArrived would take
                // the selection after it was withdrawn.
                waiting_[i].reset();
                GiveUp(i);
            }
        }
        // One probe serves both selections, as TimeArrived takes each one that waits. Appending
        // zero bytes leaves the property's value alone but still raises the notification.
        if (wantTime) {
            // A change of a property of our own window brings the server's
            // time with its notification: selections are taken at a time, not
            // at "current time".
            xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_[kTimeProbe],
                                XCB_ATOM_STRING, 8, 0, nullptr);
        }
    }

    // Names the time the selection was taken at. If another client has taken it later, the server
    // ignores the request, so a late withdrawal cannot clear the new owner's selection.
    void GiveUp(std::size_t i) {
        if (!offered_[i]) {
            return;
        }
        xcb_set_selection_owner(c_, XCB_NONE, SelectionAtom(i), offered_[i]->since);
        offered_[i].reset();
        owns_[i].store(false);
    }

    // Takes the selections that have a text waiting. If a newer text came in after the probe was
    // sent, that one is used; the second probe's notification then finds nothing waiting and
    // changes nothing.
    void TimeArrived(xcb_timestamp_t time) {
        for (std::size_t i = 0; i < 2; ++i) {
            if (!waiting_[i]) {
                continue;
            }
            const xcb_atom_t selection = SelectionAtom(i);
            xcb_set_selection_owner(c_, window_, selection, time);
            // The server refuses silently when the time is older than the selection's last change,
            // so the owner is read back to learn the outcome.
            xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
            const bool taken = reply != nullptr && reply->owner == window_;
            std::free(reply);
            if (taken) {
                offered_[i] = Offered{std::move(waiting_[i]), time};
            } else {
                offered_[i].reset();
            }
            waiting_[i].reset();
            owns_[i].store(taken);
        }
    }

    void Handle(xcb_generic_event_t* event) {
        // The top bit only marks events sent by another client through SendEvent; masking it lets
        // both kinds reach the same case.
        switch (event->response_type & 0x7f) {
            case 0: {  // an error: a requestor window that has gone
                const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                // Errors of requests sent without a check arrive here as events of type 0. For a
                // bad window, resource_id is the window, so its transfers can be found.
                if (error->error_code == XCB_WINDOW) {
                    DropTransfersTo(error->resource_id);
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (e->window == window_) {
                    if (e->atom == atoms_[kTimeProbe]) {
                        TimeArrived(e->time);
                    }
                } else if (e->state == XCB_PROPERTY_DELETE) {
                    // A watched requestor has deleted a property, which asks for the next piece.
                    // The new-value notices that our own writes cause there are passed over.
                    NextPiece(e->window, e->atom);
                }
                break;
            }
            case XCB_SELECTION_CLEAR: {
                const auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(event);
                // Another client has taken the selection over. Only the offer goes; transfers
                // already under way run to their end.
                for (std::size_t i = 0; i < 2; ++i) {
                    if (e->selection == SelectionAtom(i) && offered_[i]) {
                        offered_[i].reset();
                        owns_[i].store(false);
                    }
                }
                break;
            }
            case XCB_SELECTION_REQUEST:
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            default:
                break;
        }
    }

    // Tells the requestor that its request is done. The property must be written before this, as
    // the requestor reads it on receiving the event; XCB_NONE as property means refused. With an
    // empty event mask the server delivers to the client that created the window.
    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    void Answer(const xcb_selection_request_event_t& request) {
        const Offered* offered = nullptr;
        for (std::size_t i = 0; i < 2; ++i) {
            if (request.selection == SelectionAtom(i) && offered_[i]) {
                offered = &*offered_[i];
            }
        }
        // Obsolete requestors name no property: the target is its name.
        const xcb_atom_t property =
            request.property != XCB_NONE ? request.property : request.target;
        // A request is answered whatever its time: one made just before the
        // selection was taken (the toolkit stamps its requests with the last
        // event it saw) wants the text as much as a later one.
        if (offered == nullptr || request.owner != window_) {
            Notify(request, XCB_NONE);
            return;
        }
        const xcb_atom_t target = request.target;
        if (target == atoms_[kTargets]) {
            // Keep in step with the targets accepted below. In format 32 the length counts atoms,
            // not bytes, hence size() as it stands.
            const std::array<xcb_atom_t, 7> targets = {
                atoms_[kTargets], atoms_[kTimestamp], atoms_[kUtf8String],   XCB_ATOM_STRING,
                atoms_[kText],    atoms_[kTextPlain], atoms_[kTextPlainUtf8]};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, std::uint32_t(targets.size()), targets.data());
            Notify(request, property);
            return;
        }
        if (target == atoms_[kTimestamp]) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &offered->since);
            Notify(request, property);
            return;
        }
        Transfer t;
        // TEXT leaves the choice of encoding to the owner, so the answer carries the type really
        // used, UTF8_STRING.
        if (target == atoms_[kUtf8String] || target == atoms_[kText]) {
            t.type = atoms_[kUtf8String];
        } else if (target == atoms_[kTextPlain] || target == atoms_[kTextPlainUtf8]) {
            t.type = target;
        } else if (target == XCB_ATOM_STRING) {
            t.type = XCB_ATOM_STRING;
            t.encoding = Encoding::Latin1;
        } else {
            Notify(request, XCB_NONE);
            return;
        }
        t.requestor = request.requestor;
        t.property = property;
        t.text = offered->text;
        t.touched = Clock::now();
        const qint64 size = t.text->Size();
        // Tests the worst case before encoding: with pieces of 1048576 bytes, a text of up to
        // 349525 bytes fits one property even if each byte becomes three.
        if (size <= pieceBytes_ / kMaxUtf8PerByte) {
            Fill(t, size);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                                std::uint32_t(t.out.size()), t.out.constData());
            Notify(request, property);
            return;
        }
        // In pieces: the requestor deletes the property to ask for each next
        // one. INCR's value is a lower bound of the size.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Asked for before the INCR property is written, so that the requestor's first deletion
        // cannot be missed. The mask is kept per client and leaves the requestor's own untouched.
        xcb_change_window_attributes(c_, t.requestor, XCB_CW_EVENT_MASK, &events);
        const std::uint32_t lowerBound = std::uint32_t(std::min<qint64>(size, 0x7fffffff));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, atoms_[kIncr], 32,
                            1, &lowerBound);
        Notify(request, property);
        DropTransfer(t.requestor, t.property);  // a new request replaces an old one
        transfers_.push_back(std::move(t));
    }

    // Encodes text until `want` bytes wait to be sent or the text has ended.
    void Fill(Transfer& t, qint64 want) {
        // Drops what has been sent, so that out holds little more than one piece however long the
        // text is.
        if (t.sent > 0) {
            t.out.remove(0, t.sent);
            t.sent = 0;
        }
        const qint64 size = t.text->Size();
        // May overshoot: one read of 65536 bytes can add 196608 bytes of UTF-8. NextPiece sends
        // what passes the piece size as a shorter piece of its own before filling again.
        while (t.out.size() < want && t.pos < size) {
            const QByteArrayView bytes = t.text->Read(t.pos, std::min(kReadBytes, size - t.pos));
            Encode(bytes, t.encoding, t.out);
            t.pos += bytes.size();
        }
    }

    // Writes the next piece of the transfer that the deleted property belongs to. Deletions of
    // other properties on a watched window match no transfer and are ignored.
    void NextPiece(xcb_window_t requestor, xcb_atom_t property) {
        const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
        if (it == transfers_.end()) {
            return;
        }
        Transfer& t = *it;
        t.touched = Clock::now();
        // Encodes more only when everything encoded has gone out; at the end of the text Fill adds
        // nothing and n below becomes 0.
        if (t.sent >= t.out.size()) {
            Fill(t, pieceBytes_);
        }
        const qsizetype n = std::min<qsizetype>(pieceBytes_, t.out.size() - t.sent);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                            std::uint32_t(n), t.out.constData() + t.sent);
        t.sent += n;
        if (n == 0) {
            // The empty piece ends the transfer.
            StopWatching(t.requestor);
            transfers_.erase(it);
        }
    }

    // Called while the finished transfer is still in the list, so a count of 1 is that transfer
    // itself. With another one to the same window the events must keep coming, or that one would
    // stall.
    void StopWatching(xcb_window_t requestor) {
        const auto others =
            std::count_if(transfers_.begin(), transfers_.end(),
                          [&](const Transfer& t) { return t.requestor == requestor; });
        if (others <= 1) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    // Keeps at most one transfer for a requestor and property, which is what lets NextPiece
    // identify it by these two.
    void DropTransfer(xcb_window_t requestor, xcb_atom_t property) {
        std::erase_if(transfers_, [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
    }

    void DropTransfersTo(xcb_window_t requestor) {
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor; });
    }

    // touched is renewed with each piece, so the limit applies to the pause between pieces and not
    // to the whole transfer.
    void ExpireTransfers() {
        const Clock::time_point now = Clock::now();
        std::erase_if(transfers_,
                      [&](const Transfer& t) { return now - t.touched > kStaleTransfer; });
    }

    xcb_connection_t* const c_;
    const xcb_window_t window_;
    const std::array<xcb_atom_t, kAtomCount> atoms_;
    const qsizetype pieceBytes_;
    const int wake_;

    std::mutex m_;
    std::array<Command, 2> commands_;  // by m_
    bool stop_ = false;                // by m_
    // Written by the serving thread and read by Owns from others, hence atomic rather than under
    // m_.
    std::array<std::atomic<bool>, 2> owns_{};

    // The serving thread's own.
    std::array<std::shared_ptr<SelectionText>, 2> waiting_;  // for the server's time
    std::array<std::optional<Offered>, 2> offered_;
    std::vector<Transfer> transfers_;
};

// Connects, finds the screen, creates the window, looks up the atoms and starts the thread.
// Returns null when the application does not run on the xcb platform or a step fails, so callers
// must be ready to do without.
std::unique_ptr<X11Selection> X11Selection::Open() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through the connection object and not by a null pointer; that
    // object has to be disconnected as well.
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Never mapped, so nothing shows. The window serves as selection owner, and its property
    // changes bring the server's time.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    // All the lookups are sent before the first reply is awaited, which costs one round trip
    // instead of nine.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        cookies[i] =
            xcb_intern_atom(c, 0, std::uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    std::array<xcb_atom_t, kAtomCount> atoms{};
    bool ok = true;
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        ok = ok && reply != nullptr;
        atoms[i] = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    // The largest request, in 4-byte units; a property change's header
    // takes some of it.
    const qsizetype maxRequest = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A connection that broke in the meantime reports a length of 0, which gives -64 and so ends
    // here too.
    if (!ok || maxRequest < 4096 || wake < 0) {
        if (wake >= 0) {
            ::close(wake);
        }
        xcb_disconnect(c);
        return nullptr;
    }
    try {
        return std::unique_ptr<X11Selection>(new X11Selection(MakeThread<Server>(
            c, window, atoms, std::min<qsizetype>(kPieceBytes, maxRequest), wake)));
    } catch (const std::exception&) {
        // No thread: the caller makes do without (Server's constructor
        // raised before it owned anything).
        ::close(wake);
        xcb_disconnect(c);
        return nullptr;
    }
}

X11Selection::X11Selection(std::unique_ptr<Server> server) : server_(std::move(server)) {}

// Defined here, where Server is a complete type, as deleting it through server_ requires. It
// blocks until the serving thread has ended.
X11Selection::~X11Selection() = default;

// Returns before the selection is taken. A null text acts as Withdraw.
void X11Selection::Offer(Selection which, std::shared_ptr<SelectionText> text) {
    server_->Offer(which, std::move(text));
}

void X11Selection::Withdraw(Selection which) {
    server_->Offer(which, nullptr);
}

bool X11Selection::Owns(Selection which) const {
    return server_->Owns(which);
}

}  // namespace platform
