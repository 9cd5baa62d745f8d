#include "platform/print/Spool.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/print/SpoolTesting.h"
#include "platform/system/Exception.h"
#include "platform/system/Thread.h"

namespace platform {

namespace {

// How often a connection that waits for the spooler looks whether to give
// up, and how often the caller looks whether to abandon the call.
constexpr double kSliceSeconds = 0.1;
constexpr std::chrono::milliseconds kCallerLook{20};

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a call's thread and its caller share. The caller may leave before
// the thread ends; whichever of them lets go of it last frees it.
struct CallState {
    explicit CallState(int ms) : callMs(ms), progressMs(NowMs()) {}

    void Progress() { progressMs.store(NowMs()); }
    bool Stale() const { return NowMs() - progressMs.load() >= callMs; }
    // Whether a wait for the spooler stops: the caller has left (a job being
    // cancelled after its caller left still gets its time), or the call has
    // made no progress for callMs, which timedOut then tells.
    bool StopsWaiting() {
        if (givenUp.load() && !tidying.load()) {
            return true;
        }
        if (Stale()) {
            timedOut.store(true);
            return true;
        }
        return false;
    }

    const int callMs;
    std::atomic<qint64> progressMs;
    std::atomic<bool> givenUp{false};   // the caller has gone
    std::atomic<bool> timedOut{false};  // a wait for the spooler ran out
    std::atomic<bool> tidying{false};   // cancelling a job left half sent

    std::mutex m;
    std::condition_variable cv;
    bool done = false;  // by m
    SpoolOutcome outcome = SpoolOutcome::Failed;
    QString error;
};

template <class Result>
struct Shared : CallState {
    using CallState::CallState;
    Result result;  // by m, once done
};

QString LastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// libcups asks this whenever the connection has waited a slice for the
// spooler: whether to go on waiting.
int GoOnWaiting(http_t*, void* data) {
    return static_cast<CallState*>(data)->StopsWaiting() ? 0 : 1;
}

// What is at the spooler's local socket path: nothing that takes a
// connection (no spooler runs), a spooler whose queue of connections is
// full (other clients take every place it has), or one that takes them.
enum class LocalSocket { Absent, Full, Taking };
LocalSocket LookAtLocalSocket(const char* path, int& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return LocalSocket::Absent;
    }
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return LocalSocket::Taking;  // says nothing of the spooler
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    error = connected ? 0 : errno;
    ::close(fd);
    if (error == EAGAIN) {
        return LocalSocket::Full;
    }
    return connected || error == EINTR ? LocalSocket::Taking : LocalSocket::Absent;
}

// A connection to the spooler whose every wait gives up as above. Null when
// there is none to connect to (absent is then set, and error says why), or
// when the call has been given up or has made no progress for callMs: a
// spooler whose queue of connections others fill is tried again meanwhile.
http_t* Connect(CallState& call, bool& absent, QString& error) {
    absent = false;
    for (;;) {
        const char* server = cupsServer();
        http_t* http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    call.callMs, nullptr);
        if (http != nullptr) {
            httpSetTimeout(http, kSliceSeconds, GoOnWaiting, &call);
            call.Progress();
            return http;
        }
        int why = 0;
        // A spooler on another machine that cannot be reached counts as none.
        if (server[0] != '/' || LookAtLocalSocket(server, why) == LocalSocket::Absent) {
            absent = true;
            error = why != 0 ? SystemErrorText(why) : LastCupsError();
            return nullptr;
        }
        if (call.StopsWaiting()) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The work of a call, on its own thread, with its connection: fills result,
// or error. A call that finds no spooler to connect to gives unreachable.
template <class Result>
using Work =
    std::function<SpoolOutcome(http_t* http, CallState& call, Result& result, QString& error)>;

// Runs work on a thread of its own and waits for it while it makes progress
// and abandon lets it. The thread is left to end by itself.
template <class Result>
SpoolOutcome Call(const SpoolerTiming& timing, const Abandon& abandon, Work<Result> work,
                  SpoolOutcome unreachable, Result& result, QString& error) {
    const auto shared = std::make_shared<Shared<Result>>(std::max(1, timing.callMs));
    try {
        std::thread([shared, work = std::move(work), unreachable] {
            NameThisThread("konsola-spool");
            Result out;
            QString why;
            SpoolOutcome outcome = SpoolOutcome::Failed;
            bool absent = false;
            if (http_t* http = Connect(*shared, absent, why)) {
                outcome = work(http, *shared, out, why);
                httpClose(http);
            } else if (absent) {
                outcome = unreachable;
            }
            if (shared->timedOut.load()) {
                outcome = SpoolOutcome::NoAnswer;
            }
            const std::lock_guard lock(shared->m);
            shared->result = std::move(out);
            shared->error = why;
            shared->outcome = outcome;
            shared->done = true;
            shared->cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        error = QString::fromLocal8Bit(e.what());
        return SpoolOutcome::Failed;
    }
    std::unique_lock lock(shared->m);
    while (!shared->done) {
        if (abandon && abandon()) {
            shared->givenUp.store(true);
            return SpoolOutcome::Abandoned;
        }
        if (shared->Stale()) {
            shared->givenUp.store(true);
            return SpoolOutcome::NoAnswer;
        }
        shared->cv.wait_for(lock, kCallerLook);
    }
    result = std::move(shared->result);
    error = shared->error;
    return shared->outcome;
}

QString DestName(const cups_dest_t& dest) {
    QString name = QString::fromLocal8Bit(dest.name);
    if (dest.instance != nullptr) {
        name += u'/' + QString::fromLocal8Bit(dest.instance);
    }
    return name;
}

struct Nothing {};

// A new job on the queue, empty yet; its number, or 0. (Asked for here
// rather than through cupsCreateJob, which looks the printer up again first
// and, when that fails, goes on looking elsewhere, on connections of its
// own; and then says nothing of why.)
int CreateJob(http_t* http, const QByteArray& queue, const QByteArray& title) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    ipp_t* response = cupsDoRequest(http, request, ("/printers/" + queue).constData());
    int id = 0;
    if (response != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (ipp_attribute_t* job = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
            id = ippGetInteger(job, 0);
        }
    }
    ippDelete(response);
    return id;
}

// Sends the PDF in fd as a new job; cancels it there unless it went whole.
SpoolOutcome SendJob(http_t* http, CallState& call, const QByteArray& queue,
                     const QByteArray& title, int fd, QString& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = SystemErrorText(errno);
        return SpoolOutcome::Failed;
    }
    const int id = CreateJob(http, queue, title);
    if (id <= 0) {
        error = LastCupsError();
        return SpoolOutcome::Failed;
    }
    call.Progress();
    bool whole = cupsStartDocument(http, queue.constData(), id, title.constData(), CUPS_FORMAT_PDF,
                                   1) == HTTP_STATUS_CONTINUE;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    off_t at = 0;
    while (whole && at < st.st_size && !call.givenUp.load()) {
        call.Progress();
        const ssize_t n = ::pread(fd, buffer.data(),
                                  std::size_t(std::min<off_t>(buffer.size(), st.st_size - at)), at);
        if (n <= 0) {
            error = n < 0 ? SystemErrorText(errno) : QString();
            whole = false;
            break;
        }
        whole =
            cupsWriteRequestData(http, buffer.constData(), std::size_t(n)) == HTTP_STATUS_CONTINUE;
        at += n;
    }
    whole = whole && !call.givenUp.load();
    if (whole) {
        call.Progress();
        whole = cupsFinishDocument(http, queue.constData()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (whole) {
        return SpoolOutcome::Done;
    }
    if (error.isEmpty()) {
        error = LastCupsError();
    }
    // Cancelled there, so that nothing of it prints; over a fresh connection,
    // since this one stopped in the middle of a request. Nobody waits for it.
    call.tidying.store(true);
    QString ignored;
    bool absent = false;
    if (http_t* again = Connect(call, absent, ignored)) {
        (void)cupsCancelJob2(again, queue.constData(), id, 1);
        httpClose(again);
    }
    return SpoolOutcome::Failed;
}

}  // namespace

SpoolOutcome AskForPrinters(const SpoolerTiming& timing, const Abandon& abandon,
                            SpoolerPrinters& printers, QString& error) {
    // Where no spooler runs there are no printers.
    return Call<SpoolerPrinters>(
        timing, abandon,
        [](http_t* http, CallState& call, SpoolerPrinters& out, QString& why) {
            cups_dest_t* dests = nullptr;
            const int count = cupsGetDests2(http, &dests);
            call.Progress();
            // None because the spooler hung up, or failed, rather than
            // because it has none (which it says with "not found").
            if (count == 0 &&
                (httpError(http) != 0 || cupsLastError() >= IPP_STATUS_ERROR_INTERNAL)) {
                why = httpError(http) != 0 ? SystemErrorText(httpError(http)) : LastCupsError();
                cupsFreeDests(count, dests);
                return SpoolOutcome::Failed;
            }
            for (int i = 0; i < count; ++i) {
                out.installed << DestName(dests[i]);
                if (dests[i].is_default != 0) {
                    out.defaultName = DestName(dests[i]);
                }
            }
            cupsFreeDests(count, dests);
            return SpoolOutcome::Done;
        },
        SpoolOutcome::Done, printers, error);
}

SpoolOutcome AskForPaper(const QString& name, const SpoolerTiming& timing, const Abandon& abandon,
                         SpoolerPaper& paper) {
    const qsizetype slash = name.indexOf(u'/');
    const QByteArray queue = (slash < 0 ? name : name.left(slash)).toLocal8Bit();
    const QByteArray instance = slash < 0 ? QByteArray() : name.mid(slash + 1).toLocal8Bit();
    QString error;
    return Call<SpoolerPaper>(
        timing, abandon,
        [queue, instance](http_t* http, CallState& call, SpoolerPaper& out, QString&) {
            cups_dest_t* dest = cupsGetNamedDest(
                http, queue.constData(), instance.isEmpty() ? nullptr : instance.constData());
            call.Progress();
            if (dest == nullptr) {
                return SpoolOutcome::Done;
            }
            out.printerFound = true;
            cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
            call.Progress();
            cups_size_t size{};
            if (info != nullptr &&
                cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0 &&
                size.width > 0 && size.length > 0) {
                out.known = true;
                out.width = size.width;
                out.length = size.length;
                out.left = size.left;
                out.top = size.top;
                out.right = size.right;
                out.bottom = size.bottom;
            }
            cupsFreeDestInfo(info);
            cupsFreeDests(1, dest);
            return SpoolOutcome::Done;
        },
        SpoolOutcome::Failed, paper, error);
}

SpoolOutcome Spool(const QString& printer, const QString& title, int fd,
                   const SpoolerTiming& timing, const Abandon& abandon, QString& error) {
    // The thread reads a descriptor of its own: it may outlive the caller's.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = SystemErrorText(errno);
        return SpoolOutcome::Failed;
    }
    const auto file = std::shared_ptr<int>(new int(own), [](int* p) {
        ::close(*p);
        delete p;
    });
    const QByteArray queue = printer.toLocal8Bit();
    const QByteArray name = title.toUtf8();  // IPP's names are UTF-8
    Nothing nothing;
    return Call<Nothing>(
        timing, abandon,
        [file, queue, name](http_t* http, CallState& call, Nothing&, QString& why) {
            return SendJob(http, call, queue, name, *file, why);
        },
        SpoolOutcome::Failed, nothing, error);
}

SpoolSink::Known SpoolSink::Remembered() const {
    const std::lock_guard lock(m_);
    return known_;
}

void SpoolSink::Remember(const Known& known) {
    const std::lock_guard lock(m_);
    known_ = known;
}

SpoolOutcome SpoolerSink::Printers(const SpoolerTiming& timing, const Abandon& abandon,
                                   SpoolerPrinters& printers, QString& error) {
    return AskForPrinters(timing, abandon, printers, error);
}

SpoolOutcome SpoolerSink::Paper(const QString& name, const SpoolerTiming& timing,
                                const Abandon& abandon, SpoolerPaper& paper) {
    return AskForPaper(name, timing, abandon, paper);
}

SpoolOutcome SpoolerSink::Take(const QString& printer, const QString& title, int fd,
                               const SpoolerTiming& timing, const Abandon& abandon,
                               QString& error) {
    return Spool(printer, title, fd, timing, abandon, error);
}

Hook<std::shared_ptr<SpoolSink>()> spoolerStandIn;

std::shared_ptr<SpoolSink> Spooler() {
    if (const auto* standIn = spoolerStandIn.Get()) {
        return (*standIn)();
    }
    static const std::shared_ptr<SpoolSink> spooler = std::make_shared<SpoolerSink>();
    return spooler;
}

}  // namespace platform
