/*
 * Offers ranges of the console's bytes to other programs, as the clipboard and as the primary
 * selection. Copy acts at once, while a moved selection arms a zero-length timer that ends in
 * OfferSelection. Both wrap a snapshot in a SnapshotRange and give it to the X11 connection if
 * there is one, otherwise to Qt's clipboard inside a RangeMimeData. The snapshot is taken when the
 * offer is made, so bytes that arrive later are not in it.
 */
#include "console/view/ConsoleClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QVariant>
#include <algorithm>

#include "console/model/ConsoleText.h"
#include "platform/gui/X11Selection.h"
#include "platform/system/CatchPoint.h"
#include "platform/system/CodePage.h"

namespace {

// The bytes [from, to) of a snapshot's text.
class SnapshotRange : public platform::SelectionText {
public:
    // The bounds are clamped against text_, since the parameter has been moved from by then; text_
    // must therefore stay declared before them. Clamping to_ from from_ upwards keeps the size
    // from going negative: 50 to 20 becomes the empty range at 50.
    SnapshotRange(TextSnapshot text, qint64 from, qint64 to)
        : text_(std::move(text)),
          from_(std::clamp<qint64>(from, 0, text_.Size())),
          to_(std::clamp<qint64>(to, from_, text_.Size())) {}

    qint64 Size() const override { return to_ - from_; }

    QByteArrayView Read(qint64 pos, qint64 max) override {
        const QByteArrayView span = text_.SpanAt(from_ + pos);
        // May give fewer bytes than asked for, so callers advance by the size returned. At
        // position 90 of a 100-byte range, a span of 300 is cut to 10.
        return span.first(std::min<qint64>({span.size(), max, Size() - pos}));
    }

    // The whole range decoded, for the toolkit's clipboard.
    QString Decoded() {
        QString out;
        out.reserve(qsizetype(Size()));
        for (qint64 pos = 0; pos < Size();) {
            const QByteArrayView bytes = Read(pos, Size() - pos);
            // Windows-1250 has one byte per character, so no character is split where one piece
            // ends and the next begins.
            out += platform::cp1250::Decode(bytes);
            pos += bytes.size();
        }
        return out;
    }

private:
    TextSnapshot text_;
    qint64 from_;
    qint64 to_;
};

// The toolkit's clipboard data where there is no X11: the range, decoded
// when someone asks for it (as text, or as UTF-8 bytes).
class RangeMimeData : public QMimeData {
public:
    explicit RangeMimeData(std::shared_ptr<SnapshotRange> range) : range_(std::move(range)) {}

    QStringList formats() const override { return {Plain(), PlainUtf8()}; }
    bool hasFormat(const QString& mimeType) const override {
        return mimeType == Plain() || mimeType == PlainUtf8();
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!hasFormat(mimeType)) {
            return {};
        }
        // The decoded text is not kept: each request decodes the whole range again. Whoever asks
        // for anything but a QString gets UTF-8 bytes, under either format name.
        const QString text = range_->Decoded();
        if (type.id() == QMetaType::QString) {
            return text;
        }
        return text.toUtf8();
    }

private:
    static QString Plain() { return QStringLiteral("text/plain"); }
    static QString PlainUtf8() { return QStringLiteral("text/plain;charset=utf-8"); }

    std::shared_ptr<SnapshotRange> range_;
};

// The bytes alone: the display lines' share would cost the UI thread more
// than the bytes' (a month has tens of millions of lines).
std::shared_ptr<SnapshotRange> RangeOf(ConsoleText& text, qint64 from, qint64 to) {
    return std::make_shared<SnapshotRange>(text.BytesSnapshot(), from, to);
}

}  // namespace

ConsoleClipboard::ConsoleClipboard(ConsoleText& text, std::function<Range()> selection)
    : text_(text), selection_(std::move(selection)) {
    primary_.setSingleShot(true);
    // The connection needs no context object, because the timer is a member and takes the
    // connection with it when it goes.
    QObject::connect(&primary_, &QTimer::timeout, platform::Guarded([this] { OfferSelection(); }));
}

// Defined here, where X11Selection is a complete type; the header only declares it, and the
// unique_ptr needs the whole type to delete it.
ConsoleClipboard::~ConsoleClipboard() = default;

platform::X11Selection* ConsoleClipboard::X11() {
    // The connection and its thread are made at the first copy or selection.
    if (!triedX11_) {
        // Set before the attempt, so a failed one is not repeated and later offers go straight to
        // Qt's clipboard.
        triedX11_ = true;
        x11_ = platform::X11Selection::Open();
    }
    return x11_.get();
}

void ConsoleClipboard::Copy(qint64 from, qint64 to) {
    if (to <= from) {
        return;
    }
    std::shared_ptr<SnapshotRange> range = RangeOf(text_, from, to);
    if (platform::X11Selection* x11 = X11()) {
        x11->Offer(platform::Selection::Clipboard, std::move(range));
        return;
    }
    // The clipboard takes ownership of the data object, which keeps the snapshot alive for as long
    // as it is held.
    QGuiApplication::clipboard()->setMimeData(new RangeMimeData(std::move(range)),
                                              QClipboard::Clipboard);
}

void ConsoleClipboard::SelectionChanged() {
    // A timer already armed is left to fire; the range is read only then, so the last of several
    // moves is the one offered.
    if (!primary_.isActive()) {
        primary_.start(0);
    }
}

void ConsoleClipboard::OfferSelection() {
    const auto [from, to] = selection_();
    if (to <= from) {
        return;
    }
    std::shared_ptr<SnapshotRange> range = RangeOf(text_, from, to);
    if (platform::X11Selection* x11 = X11()) {
        x11->Offer(platform::Selection::Primary, std::move(range));
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        clipboard->setMimeData(new RangeMimeData(std::move(range)), QClipboard::Selection);
    }
}

void ConsoleClipboard::Cleared() {
    primary_.stop();
    // Tests the member and does not call X11(), so clearing never opens a connection just to
    // withdraw from it.
    if (x11_) {
        x11_->Withdraw(platform::Selection::Primary);
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without the ownership test, this would wipe a primary selection that another program has
    // made since.
    if (clipboard->supportsSelection() && clipboard->ownsSelection()) {
        clipboard->clear(QClipboard::Selection);
    }
}
