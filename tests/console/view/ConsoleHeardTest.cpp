// What a screen reader hears of the text that arrives and of the part of the
// text the console offers as the view moves. Assistive technology has to be
// really active for Qt to pass the console's events on at all, so this
// program runs on X with the accessibility bus up (tools/with-atspi.sh); the
// events are taken at Qt's update hook, before the bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "console/view/Console.h"
#include "console/view/ConsoleAccessible.h"
#include "console/view/ConsoleFind.h"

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

    // The text a client that follows the events holds: the insertions and
    // removals heard so far applied to `start`.
    static QString Applied(QString start, const std::vector<Heard>& heard) {
        for (const Heard& h : heard) {
            if (h.type == QAccessible::TextInserted) {
                start.insert(h.position, h.text);
            } else if (h.type == QAccessible::TextRemoved) {
                if (start.mid(h.position, h.text.size()) != h.text) {
                    return QStringLiteral("<removed text that was not there>");
                }
                start.remove(h.position, h.text.size());
            }
        }
        return start;
    }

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
            case QAccessible::TextSelectionChanged: {
                // The selected text as a client reads it at the event's
                // offsets, and the selection the interface gives then.
                const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
                QString selected;
                if (text != nullptr && text->selectionCount() == 1) {
                    int from = 0;
                    int to = 0;
                    text->selection(0, &from, &to);
                    selected = text->text(from, to);
                }
                heard_.push_back({event->type(), e->selectionStart(),
                                  text != nullptr
                                      ? text->text(e->selectionStart(), e->selectionEnd())
                                      : QString(),
                                  selected});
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
class WithAScreenReader : public ::testing::Test {
protected:
    void SetUp() override {
        InstallConsoleAccessibility();
        console = std::make_unique<Console>();
        console->resize(477, 251);
        console->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }))
            << "no assistive technology: run this program through tools/with-atspi.sh";
        text = QAccessible::queryAccessibleInterface(console.get())->textInterface();
        ASSERT_NE(text, nullptr);
    }

    void Put(const QByteArray& bytes) { console->Append(bytes.constData(), bytes.size()); }
    QString Offered() const { return text->text(0, text->characterCount()); }

    std::unique_ptr<Console> console;
    QAccessibleTextInterface* text = nullptr;
};

class TextArriving : public WithAScreenReader, public ::testing::WithParamInterface<ArrivalCase> {};

// A chunk is heard at the end, where it goes, at the refresh that shows it;
// the caret and the selection do not move, so nothing is heard of them.
TEST_P(TextArriving, IsHeardAsInsertedTextAtTheEnd) {
    const ArrivalCase& c = GetParam();
    Put(c.before);
    if (c.selFrom >= 0) {
        console->Select(c.selFrom, c.selTo);
    }
    console->Refresh();
    Listener listener(console.get());
    Put(c.chunk);
    EXPECT_EQ(listener.HeardSoFar(), std::vector<Heard>{}) << "before the refresh";
    console->Refresh();
    EXPECT_EQ(listener.HeardSoFar(), c.heard);
    // The next refresh tells nothing again.
    listener.Forget();
    console->Refresh();
    QApplication::processEvents();
    EXPECT_EQ(listener.HeardSoFar(), std::vector<Heard>{});
}

constexpr auto kInserted = QAccessible::TextInserted;

INSTANTIATE_TEST_SUITE_P(
    Chunks, TextArriving,
    ::testing::Values(ArrivalCase{"PolishLetters",
                                  "Za\xbf\xf3\xb3\xe6 ",
                                  -1,
                                  -1,
                                  "g\xea\x9cl\xb9\r\n",
                                  {{kInserted, 7, QStringLiteral("gęślą\r\n"),
                                    QStringLiteral("gęślą\r\n")}}},
                      ArrivalCase{"LineBreakSplitAcrossChunks",
                                  "ab\r",
                                  -1,
                                  -1,
                                  "\ncd",
                                  {{kInserted, 3, QStringLiteral("\ncd"), QStringLiteral("\ncd")}}},
                      // A byte is a character: controls, NUL and the code page's
                      // undefined bytes keep their places.
                      ArrivalCase{"ControlAndUndefinedBytes",
                                  "x",
                                  -1,
                                  -1,
                                  QByteArray("\x01\x81\x00y", 4),
                                  {{kInserted, 1, QString::fromUtf16(u"\x0001\x0081\x0000y", 4),
                                    QString::fromUtf16(u"\x0001\x0081\x0000y", 4)}}},
                      ArrivalCase{"WithASelection",
                                  "abcdef",
                                  2,
                                  4,
                                  "XYZ",
                                  {{kInserted, 6, QStringLiteral("XYZ"), QStringLiteral("XYZ")}}}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

// As the view moves (scrolled a line, a page, far away, back; text arriving
// while it follows the end; Clear), the text offered moves with it, and what
// is heard keeps a client's copy of it exact: the events applied to the text
// it had give the text offered now.
TEST_F(WithAScreenReader, AClientThatFollowsTheEventsHasTheTextOffered) {
    for (int i = 0; i < 3000; ++i) {
        Put("linia " + QByteArray::number(i) + " pomiar 23,5\r\n");
    }
    console->Refresh();
    struct Step {
        const char* name;
        bool moves;  // the text offered changes
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a line up", true, [&] { console->ScrollToLine(console->TopLine() - 1); }},
        {"a page up", true,
         [&] { console->ScrollToLine(console->TopLine() - console->PageLines()); }},
        {"to the top", true, [&] { console->ScrollToLine(0); }},
        {"two lines down", true, [&] { console->ScrollToLine(2); }},
        {"far down", true, [&] { console->ScrollToLine(1500); }},
        {"to the end", true, [&] { console->ScrollToLine(console->Model().CaretLineCount()); }},
        {"text arriving", true,
         [&] {
             for (int i = 0; i < 40; ++i) {
                 Put("nowa linia " + QByteArray::number(i) + "\r\n");
             }
             console->Refresh();
         }},
        {"the caret far up", true, [&] { console->Select(100, 100); }},
        {"text arriving while scrolled up", false,
         [&] {
             Put("jeszcze\r\n");
             console->Refresh();
         }},
        {"clear", true, [&] { console->Clear(); }},
        {"text after the clear", true,
         [&] {
             Put("od nowa\r\n");
             console->Refresh();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString before = Offered();
        Listener listener(console.get());
        step.act();
        EXPECT_EQ(Listener::Applied(before, listener.HeardSoFar()), Offered());
        EXPECT_EQ(Offered() != before, step.moves);
        EXPECT_LE(text->characterCount(), Console::kAccessibleBytes);
    }
}

// A match the search finds far from the view is heard as a selection by the
// mouse is: the part offered moves to it (a client that follows the events
// has it), then the selection, the found text, with the caret at its end.
TEST_F(WithAScreenReader, AMatchFoundIsHeardAsTheSelection) {
    for (int i = 0; i < 3000; ++i) {
        Put("linia " + QByteArray::number(i) + " pomiar 23,5\r\n");
    }
    Put("koniec");
    console->Refresh();
    console->Select(0, 0);
    console->ScrollToLine(console->Model().CaretLineCount());
    const QString before = Offered();
    Listener listener(console.get());
    console->Find().Next({"LINIA 1234 POMIAR", false, false}, FindDirection::Down);
    console->Find().WaitIdle();
    ASSERT_TRUE(console->Find().Shown());
    const std::vector<Heard>& heard = listener.HeardSoFar();
    EXPECT_EQ(Listener::Applied(before, heard), Offered());
    std::vector<Heard> selections;
    for (const Heard& h : heard) {
        if (h.type == QAccessible::TextSelectionChanged) {
            selections.push_back(h);
        }
    }
    const QString found = QStringLiteral("linia 1234 pomiar");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].text, found);
    EXPECT_EQ(selections[0].shown, found);
    EXPECT_EQ(text->cursorPosition(), selections[0].position + found.size());
}

}  // namespace
