// What a screen reader hears of the text that arrives. Assistive technology
// has to be really active for Qt to pass the console's events on at all, so
// this program runs on X with the accessibility bus up
// (tools/with-atspi.sh); the events are taken at Qt's update hook, before
// the bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <memory>
#include <ostream>
#include <vector>

#include "console/view/Console.h"
#include "console/view/ConsoleAccessible.h"

namespace {

// What assistive technology is told of a change: the event's type, its
// position (where the text changed, or the caret), its text, and the text the
// console's interface gives at that place when the event comes.
struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
    QString shown;

    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
    *os << "event 0x" << std::hex << int(h.type) << std::dec << " at " << h.position << " \""
        << h.text.toStdString() << "\" shown \"" << h.shown.toStdString() << "\"";
}

// While it lives, the text events of one object are written down instead of
// going to the bus.
class Listener {
public:
    explicit Listener(QObject* object) {
        object_ = object;
        heard_.clear();
        previous_ = QAccessible::installUpdateHandler(&Listener::Handle);
    }
    ~Listener() {
        QAccessible::installUpdateHandler(previous_);
        object_ = nullptr;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::vector<Heard>& HeardSoFar() const { return heard_; }
    void Forget() { heard_.clear(); }

private:
    static void Handle(QAccessibleEvent* event) {
        if (event->object() != object_) {
            return;
        }
        QAccessibleTextInterface* text = event->accessibleInterface()->textInterface();
        switch (event->type()) {
            case QAccessible::TextInserted: {
                const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                const int at = e->changePosition();
                const int end = at + int(e->textInserted().size());
                const QString shown = text != nullptr ? text->text(at, end) : QString();
                heard_.push_back({event->type(), at, e->textInserted(), shown});
                break;
            }
            case QAccessible::TextRemoved: {
                const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                heard_.push_back({event->type(), e->changePosition(), e->textRemoved(), {}});
                break;
            }
            case QAccessible::TextCaretMoved: {
                const auto* e = static_cast<QAccessibleTextCursorEvent*>(event);
                heard_.push_back({event->type(), e->cursorPosition(), {}, {}});
                break;
            }
            default:
                break;
        }
    }

    static inline QObject* object_ = nullptr;
    static inline std::vector<Heard> heard_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

struct ArrivalCase {
    const char* name;
    QByteArray before;
    qint64 selFrom;  // selected before the chunk comes, or -1
    qint64 selTo;
    QByteArray chunk;
    std::vector<Heard> heard;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.name;
}

// The console at the main window's size, shown, with a screen reader present.
class TextArriving : public ::testing::TestWithParam<ArrivalCase> {
protected:
    void SetUp() override {
        InstallConsoleAccessibility();
        console = std::make_unique<Console>();
        console->resize(477, 251);
        console->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }))
            << "no assistive technology: run this program through tools/with-atspi.sh";
    }

    void Put(const QByteArray& bytes) { console->ReplaceSel(bytes.constData(), bytes.size()); }

    std::unique_ptr<Console> console;
};

TEST_P(TextArriving, IsHeardAsInsertedTextAtItsPlace) {
    const ArrivalCase& c = GetParam();
    Put(c.before);
    if (c.selFrom >= 0) {
        console->Select(c.selFrom, c.selTo);
    }
    Listener listener(console.get());
    Put(c.chunk);
    EXPECT_EQ(listener.HeardSoFar(), c.heard);
    // The refresh that follows tells nothing again.
    listener.Forget();
    console->Refresh();
    QApplication::processEvents();
    EXPECT_EQ(listener.HeardSoFar(), std::vector<Heard>{});
}

constexpr auto kInserted = QAccessible::TextInserted;
constexpr auto kRemoved = QAccessible::TextRemoved;
constexpr auto kCaret = QAccessible::TextCaretMoved;

INSTANTIATE_TEST_SUITE_P(
    Chunks, TextArriving,
    ::testing::Values(ArrivalCase{"PolishLettersAtTheEnd",
                                  "Za\xbf\xf3\xb3\xe6 ",
                                  -1,
                                  -1,
                                  "g\xea\x9cl\xb9\r\n",
                                  {{kInserted, 7, QStringLiteral("gęślą\r\n"),
                                    QStringLiteral("gęślą\r\n")},
                                   {kCaret, 14, {}, {}}}},
                      ArrivalCase{"LineBreakSplitAcrossChunks",
                                  "ab\r",
                                  -1,
                                  -1,
                                  "\ncd",
                                  {{kInserted, 3, QStringLiteral("\ncd"), QStringLiteral("\ncd")},
                                   {kCaret, 6, {}, {}}}},
                      // A byte is a character: controls and the code page's undefined
                      // bytes keep their places.
                      ArrivalCase{"ControlAndUndefinedBytes",
                                  "x",
                                  -1,
                                  -1,
                                  QByteArray("\x01\x81\x00y", 4),
                                  {{kInserted, 1, QString::fromUtf16(u"\x0001\x0081\x0000y", 4),
                                    QString::fromUtf16(u"\x0001\x0081\x0000y", 4)},
                                   {kCaret, 5, {}, {}}}},
                      ArrivalCase{"InPlaceOfTheSelection",
                                  "abcdef",
                                  2,
                                  4,
                                  "XYZ",
                                  {{kRemoved, 2, QStringLiteral("cd"), {}},
                                   {kInserted, 2, QStringLiteral("XYZ"), QStringLiteral("XYZ")},
                                   {kCaret, 5, {}, {}}}}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

}  // namespace
