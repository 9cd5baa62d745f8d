#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "console/view/Console.h"
#include "console/view/ConsoleAccessible.h"
#include "console/view/ConsoleTesting.h"
#include "platform/system/CodePage.h"
#include "tests/console/WrapReference.h"
#include "tests/support/WholeText.h"

namespace {

using Probe = Console::Testing;
using testsupport::WholeText;

// A window with the console (the size the main window gives it) and a line
// edit to take the focus away. Its helpers are public for the tables of
// reader actions below.
class ConsoleView : public ::testing::Test {
public:
    void SetUp() override {
        InstallConsoleAccessibility();  // as the main window does
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        console = new Console(window.get());
        console->setFixedSize(477, 210);
        other = new QLineEdit(window.get());
        layout->addWidget(console);
        layout->addWidget(other);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        console->setFocus();
        QApplication::clipboard()->clear();
    }

    void Put(const QByteArray& bytes) { console->Append(bytes.constData(), bytes.size()); }

    // Lines "line 0" to "line n-1", or from `from` on.
    void PutLines(int n, int from = 0) {
        for (int i = from; i < from + n; ++i) {
            Put(QByteArray("line ") + QByteArray::number(i) + "\r\n");
        }
    }

    // The user scrolls with the wheel, notches up (positive) or down.
    void Wheel(int notches) {
        const QPoint at(20, 20);
        QWheelEvent wheel(at, console->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(console->viewport(), &wheel);
    }

    // The first byte of the top line, and whether the last line is in view.
    qint64 TopByte() const { return console->Model().LineStart(console->TopLine()); }
    bool LastLineInView() const {
        return console->TopLine() + console->PageLines() >= console->Model().CaretLineCount();
    }

    bool CaretInView() const {
        const qint64 line = console->Model().LineOf(console->Model().Caret());
        return line >= console->TopLine() && line < console->TopLine() + console->PageLines();
    }

    // Viewport point inside the left half of the byte at pos.
    QPoint PointAt(qint64 pos) const {
        const QRect r = console->CharacterRect(pos);
        return QPoint(r.left() + std::max(0, r.width() / 2 - 1), r.center().y());
    }

    int CountColour(const QImage& image, const QColor& colour) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixelColor(x, y) == colour;
            }
        }
        return n;
    }

    QImage Shot() const { return console->viewport()->grab().toImage(); }

    std::unique_ptr<QWidget> window;
    Console* console = nullptr;
    QLineEdit* other = nullptr;
};

// --- Read-only --------------------------------------------------------------

struct EditKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char16_t* text;
};

void PrintTo(const EditKey& k, std::ostream* os) {
    *os << k.name;
}

class EditKeys : public ConsoleView, public ::testing::WithParamInterface<EditKey> {};

TEST_P(EditKeys, KeysThatWouldEditChangeNothing) {
    const EditKey& k = GetParam();
    Put("abc def\r\nghi");
    console->Select(2, 5);
    QApplication::clipboard()->setText(QStringLiteral("PASTE"));
    QTest::sendKeyEvent(QTest::Click, console, k.key, QString::fromUtf16(k.text), k.modifiers);
    EXPECT_EQ(WholeText(*console), QByteArray("abc def\r\nghi"));
    EXPECT_EQ(console->Model().Anchor(), 2);
    EXPECT_EQ(console->Model().Caret(), 5);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("PASTE"));
}

INSTANTIATE_TEST_SUITE_P(
    Console, EditKeys,
    ::testing::Values(EditKey{"Letter", Qt::Key_X, Qt::NoModifier, u"x"},
                      EditKey{"PolishLetter", Qt::Key_unknown, Qt::NoModifier, u"ż"},
                      EditKey{"Space", Qt::Key_Space, Qt::NoModifier, u" "},
                      EditKey{"Backspace", Qt::Key_Backspace, Qt::NoModifier, u""},
                      EditKey{"Delete", Qt::Key_Delete, Qt::NoModifier, u""},
                      EditKey{"Return", Qt::Key_Return, Qt::NoModifier, u"\r"},
                      EditKey{"Enter", Qt::Key_Enter, Qt::KeypadModifier, u"\r"},
                      EditKey{"Paste", Qt::Key_V, Qt::ControlModifier, u""},
                      EditKey{"PasteShiftInsert", Qt::Key_Insert, Qt::ShiftModifier, u""},
                      EditKey{"Cut", Qt::Key_X, Qt::ControlModifier, u""},
                      EditKey{"CutShiftDelete", Qt::Key_Delete, Qt::ShiftModifier, u""},
                      EditKey{"Undo", Qt::Key_Z, Qt::ControlModifier, u""},
                      EditKey{"Redo", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, u""},
                      EditKey{"DeleteWord", Qt::Key_Backspace, Qt::ControlModifier, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Selection highlight -----------------------------------------------------

// The selection shows whatever has the focus: in the palette's Highlight
// colours while the console has it in the active window, in the Inactive ones
// while another widget or another window has it.
TEST_F(ConsoleView, SelectionShowsInTheInactiveColoursWithoutTheFocus) {
    QPalette looks = console->palette();
    const QColor active(10, 20, 200);
    const QColor inactive(200, 180, 20);
    looks.setColor(QPalette::Active, QPalette::Highlight, active);
    looks.setColor(QPalette::Inactive, QPalette::Highlight, inactive);
    looks.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    looks.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    console->setPalette(looks);
    Put("The quick brown fox\r\njumps over");
    console->SelectAll();
    console->Refresh();
    ASSERT_TRUE(console->hasFocus());
    const QImage focused = Shot();
    const int selected = CountColour(focused, active);
    EXPECT_GT(selected, 200);
    EXPECT_EQ(CountColour(focused, inactive), 0);

    other->setFocus();  // another widget of the window
    ASSERT_FALSE(console->hasFocus());
    const QImage elsewhere = Shot();
    EXPECT_EQ(CountColour(elsewhere, active), 0);
    EXPECT_EQ(CountColour(elsewhere, inactive), selected);
    // The text is still drawn, in the text colour.
    EXPECT_GT(CountColour(elsewhere, console->palette().color(QPalette::Text)), 20);

    console->setFocus();
    QWidget another;  // another window
    another.show();
    another.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&another));
    const QImage away = Shot();
    EXPECT_EQ(CountColour(away, active), 0);
    EXPECT_EQ(CountColour(away, inactive), selected);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    console->setFocus();
    EXPECT_EQ(CountColour(Shot(), active), selected);
}

// --- Copy --------------------------------------------------------------------

enum class CopyBy { CtrlC, CtrlInsert, Menu };

class Copying : public ConsoleView, public ::testing::WithParamInterface<CopyBy> {};

TEST_P(Copying, CopiesTheSelectionDecodedWithBreaksAndControlsAsTheyAre) {
    // "Zażółć" in Windows-1250, a control byte, CR LF, a lone CR and LF, an
    // undefined byte, a NUL.
    const QByteArray bytes("Za\xbf\xf3\xb3\xe6\x01 \r\n\rx\nq\x81\0z", 17);
    Put(bytes);
    console->Select(2, 16);
    switch (GetParam()) {
        case CopyBy::CtrlC:
            QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
            break;
        case CopyBy::CtrlInsert:
            QTest::keyClick(console, Qt::Key_Insert, Qt::ControlModifier);
            break;
        case CopyBy::Menu: {
            std::unique_ptr<QMenu> menu(console->CreateContextMenu(nullptr));
            menu->actions().at(0)->trigger();
            break;
        }
    }
    const QString expected = QStringLiteral("żółć\u0001 \r\n\rx\nq\u0081") + QChar(0);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_EQ(WholeText(*console), bytes);
}

INSTANTIATE_TEST_SUITE_P(Console, Copying,
                         ::testing::Values(CopyBy::CtrlC, CopyBy::CtrlInsert, CopyBy::Menu),
                         [](const auto& info) {
                             switch (info.param) {
                                 case CopyBy::CtrlC:
                                     return std::string("CtrlC");
                                 case CopyBy::CtrlInsert:
                                     return std::string("CtrlInsert");
                                 case CopyBy::Menu:
                                     break;
                             }
                             return std::string("ContextMenu");
                         });

TEST_F(ConsoleView, ContextMenuHasCopyAndSelectAll) {
    Put("one two");
    std::unique_ptr<QMenu> menu(console->CreateContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);  // and, below them, "Find…" (ConsoleFindTest)
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Kopiuj"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Zaznacz wszystko"));
    EXPECT_FALSE(actions[0]->isEnabled());  // nothing selected yet
    actions[1]->trigger();
    EXPECT_EQ(console->Model().SelStart(), 0);
    EXPECT_EQ(console->Model().SelEnd(), 7);
    std::unique_ptr<QMenu> again(console->CreateContextMenu(nullptr));
    EXPECT_TRUE(again->actions().at(0)->isEnabled());
}

// --- Following the end ------------------------------------------------------

TEST_F(ConsoleView, ArrivingTextIsFollowedFromTheStart) {
    PutLines(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe::RefreshPending(*console); }, 2000));
    EXPECT_TRUE(console->Following());
    EXPECT_EQ(console->TopLine(), console->Model().CaretLineCount() - console->PageLines());
    EXPECT_EQ(console->verticalScrollBar()->value(), console->TopLine());
    EXPECT_EQ(console->verticalScrollBar()->maximum(), console->TopLine());
    // The caret is the reader's: it stays where it was, at the start.
    EXPECT_EQ(console->Model().Caret(), 0);
}

// Once the reader has scrolled up, the view stays exactly where it is while
// text arrives: the same first byte at the top, the thumb where it was, the
// same picture, while the scroll bar's range grows.
TEST_F(ConsoleView, ScrolledUpTheViewStaysWhileTextArrives) {
    other->setFocus();  // no caret in the pictures
    PutLines(200);
    console->Refresh();
    Wheel(5);
    ASSERT_FALSE(console->Following());
    const qint64 top = TopByte();
    const int value = console->verticalScrollBar()->value();
    const int maximum = console->verticalScrollBar()->maximum();
    const QImage before = Shot();
    for (int round = 0; round < 5; ++round) {
        PutLines(100, 200 + 100 * round);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe::RefreshPending(*console); }, 2000));
        EXPECT_EQ(TopByte(), top) << "round " << round;
        EXPECT_EQ(console->verticalScrollBar()->value(), value) << "round " << round;
    }
    EXPECT_EQ(console->verticalScrollBar()->maximum(), maximum + 500);
    EXPECT_EQ(Shot(), before);
    EXPECT_FALSE(console->Following());
}

// Something the reader does to the view, by name.
struct ReaderAct {
    const char* name;
    std::function<void(ConsoleView&)> act;
};

void PrintTo(const ReaderAct& a, std::ostream* os) {
    *os << a.name;
}

// The ways the reader leaves the end, each from a console that follows; text
// that arrives then leaves the view where it is.
using Leave = ReaderAct;

class Leaving : public ConsoleView, public ::testing::WithParamInterface<Leave> {};

TEST_P(Leaving, TheViewStaysWhileTextArrives) {
    PutLines(200);
    console->Refresh();
    ASSERT_TRUE(console->Following());
    GetParam().act(*this);
    console->Refresh();
    EXPECT_FALSE(console->Following());
    const qint64 top = TopByte();
    const qint64 anchor = console->Model().Anchor();
    const qint64 caret = console->Model().Caret();
    PutLines(50, 200);
    console->Refresh();
    EXPECT_EQ(TopByte(), top);
    EXPECT_EQ(console->Model().Anchor(), anchor);
    EXPECT_EQ(console->Model().Caret(), caret);
}

INSTANTIATE_TEST_SUITE_P(
    Console, Leaving,
    ::testing::Values(
        Leave{"WheelUp", [](ConsoleView& t) { t.Wheel(1); }},
        Leave{"ScrollBarUp",
              [](ConsoleView& t) {
                  QScrollBar* bar = t.console->verticalScrollBar();
                  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
              }},
        // In the lines in view, the last one among them: the view still stays.
        Leave{"ClickOnALineInView",
              [](ConsoleView& t) {
                  const qint64 line = t.console->TopLine() + 2;
                  QTest::mouseClick(t.console->viewport(), Qt::LeftButton, Qt::NoModifier,
                                    t.PointAt(t.console->Model().LineStart(line) + 1));
              }},
        Leave{"SelectionInView",
              [](ConsoleView& t) {
                  const qint64 from = t.console->Model().LineStart(t.console->TopLine());
                  t.console->Select(from, from + 7);
              }},
        Leave{
            "CtrlHome",
            [](ConsoleView& t) { QTest::keyClick(t.console, Qt::Key_Home, Qt::ControlModifier); }},
        Leave{"PageUp", [](ConsoleView& t) { QTest::keyClick(t.console, Qt::Key_PageUp); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The ways back to the end, each from a view scrolled to the top with the
// caret there: then arriving text is followed again.
using Return = ReaderAct;

class Returning : public ConsoleView, public ::testing::WithParamInterface<Return> {};

TEST_P(Returning, ArrivingTextIsFollowedAgain) {
    PutLines(200);
    console->Refresh();
    QTest::keyClick(console, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_FALSE(console->Following());
    ASSERT_EQ(console->TopLine(), 0);
    GetParam().act(*this);
    console->Refresh();
    EXPECT_TRUE(console->Following());
    PutLines(50, 200);
    console->Refresh();
    EXPECT_TRUE(LastLineInView());
    EXPECT_EQ(console->TopLine(), console->Model().CaretLineCount() - console->PageLines());
    EXPECT_EQ(console->verticalScrollBar()->value(), console->verticalScrollBar()->maximum());
}

INSTANTIATE_TEST_SUITE_P(
    Console, Returning,
    ::testing::Values(
        Return{"ScrollBarToTheBottom",
               [](ConsoleView& t) {
                   QScrollBar* bar = t.console->verticalScrollBar();
                   bar->setValue(bar->maximum());
               }},
        Return{"WheelToTheBottom",
               [](ConsoleView& t) {
                   for (int i = 0; i < 100; ++i) {
                       t.Wheel(-1);
                   }
               }},
        Return{
            "CtrlEnd",
            [](ConsoleView& t) { QTest::keyClick(t.console, Qt::Key_End, Qt::ControlModifier); }},
        Return{"PageDownsToTheBottom",
               [](ConsoleView& t) {
                   for (int i = 0; i < 40; ++i) {
                       QTest::keyClick(t.console, Qt::Key_PageDown);
                   }
               }},
        // The caret put at the end: the text is selected up to there, and what
        // arrives is not.
        Return{"CtrlA",
               [](ConsoleView& t) { QTest::keyClick(t.console, Qt::Key_A, Qt::ControlModifier); }},
        Return{"ClickPastTheEnd",
               [](ConsoleView& t) {
                   QTest::keyClick(t.console, Qt::Key_End, Qt::ControlModifier);
                   QWidget* vp = t.console->viewport();
                   // In the text first: the view stays.
                   QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
                   ASSERT_FALSE(t.console->Following());
                   QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier,
                                     QPoint(vp->width() / 2, vp->height() - 2));
                   ASSERT_EQ(t.console->Model().Caret(), t.console->Model().Size());
               }},
        Return{"Clear", [](ConsoleView& t) { t.console->Clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleView, ABurstOfArrivalsIsPaintedOnce) {
    Put("x");
    console->Refresh();
    QApplication::processEvents();
    int paints = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            *n += e->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    console->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 1000; ++i) {
        Put("chunk of bytes ");
    }
    // Until the burst has been painted and no refresh is left to come; then
    // the repaints it asked for are delivered, whatever they are.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return paints > 0 && !Probe::RefreshPending(*console); }, 2000));
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_LE(paints, 2);
    console->viewport()->removeEventFilter(&counter);
}

// A click or a selection in the middle of the text leaves the arriving bytes
// where they belong: at the end, in order.
TEST_F(ConsoleView, ArrivalsGoToTheEndWhereverTheUserClicks) {
    Put("abcdef\r\nghij");
    console->Refresh();
    QTest::mouseClick(console->viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(3));
    EXPECT_EQ(console->Model().Caret(), 3);
    Put("XY");
    console->Select(1, 8);
    Put("Z\r\n");
    QTest::keyClick(console, Qt::Key_A, Qt::ControlModifier);
    Put("W");
    EXPECT_EQ(WholeText(*console), QByteArray("abcdef\r\nghijXYZ\r\nW"));
    EXPECT_EQ(console->Model().SelectedText(), QByteArray("abcdef\r\nghijXYZ\r\n"));
}

// --- Mouse and keys ----------------------------------------------------------

TEST_F(ConsoleView, MouseSelects) {
    Put("alpha beta gamma\r\ndelta");
    console->Refresh();
    QWidget* vp = console->viewport();
    // Drag from 'l' of alpha to 'e' of beta.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, PointAt(1));
    QTest::mouseMove(vp, PointAt(7));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, PointAt(7));
    EXPECT_EQ(console->Model().Anchor(), 1);
    EXPECT_EQ(console->Model().Caret(), 7);
    // Shift-click extends from the same anchor.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, PointAt(19));
    EXPECT_EQ(console->Model().Anchor(), 1);
    EXPECT_EQ(console->Model().Caret(), 19);
    // Double-click selects a word.
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, PointAt(12));
    EXPECT_EQ(console->Model().SelectedText(), QByteArray("gamma"));
    // A click past the end of a line puts the caret at its end.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier,
                      QPoint(vp->width() - 5, console->CharacterRect(0).center().y()));
    EXPECT_EQ(console->Model().Caret(), 16);
    EXPECT_FALSE(console->Model().HasSelection());
}

TEST_F(ConsoleView, KeysMoveAndSelect) {
    Put("first line\r\nsecond line\r\nthird");
    console->Select(0, 0);
    QTest::keyClick(console, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(console->Model().SelectedText(), QByteArray("first line"));
    QTest::keyClick(console, Qt::Key_Down);
    EXPECT_EQ(console->Model().LineOf(console->Model().Caret()), 1);
    EXPECT_FALSE(console->Model().HasSelection());
    QTest::keyClick(console, Qt::Key_End);
    EXPECT_EQ(console->Model().Caret(), 23);
    QTest::keyClick(console, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(console->Model().SelectedText(), QByteArray("second line"));
    QTest::keyClick(console, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(console->Model().Caret(), console->Model().Size());
    QTest::keyClick(console, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(console->Model().SelectedText(), WholeText(*console));
}

TEST_F(ConsoleView, PageKeysAndWheelScroll) {
    for (int i = 0; i < 100; ++i) {
        Put("row\r\n");
    }
    console->Refresh();
    QTest::keyClick(console, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(console->TopLine(), 0);
    QTest::keyClick(console, Qt::Key_PageDown);
    EXPECT_EQ(console->TopLine(), console->PageLines());
    EXPECT_TRUE(CaretInView());

    Wheel(-1);
    EXPECT_GT(console->TopLine(), console->PageLines());
}

TEST_F(ConsoleView, ResizingRewrapsAtTheNewWidth) {
    // The tests' style draws a 1-pixel frame on each side and a 14-pixel
    // scroll bar; text keeps 2 pixels from either edge of what is left.
    ASSERT_EQ(console->style()->name(), QStringLiteral("fusion"));
    Put(QByteArray(100, 'a') + " " + QByteArray(100, 'b'));
    EXPECT_EQ(console->Model().WrapWidth(), 477 - 2 - 14 - 4);
    const qint64 wide = console->LineCount();
    console->setFixedSize(200, 210);
    QApplication::processEvents();
    EXPECT_EQ(console->Model().WrapWidth(), 200 - 2 - 14 - 4);
    EXPECT_GT(console->LineCount(), wide);
    EXPECT_EQ(WholeText(*console), QByteArray(100, 'a') + " " + QByteArray(100, 'b'));
}

// A new font re-wraps the text in the background; the view shows the right
// lines at once and keeps its anchor: the byte at the start of its top line
// (a line start after CR LF, so one in any layout), the caret and the
// selection. Once the re-wrap is done the lines are a wrap from scratch.
TEST_F(ConsoleView, NewFontKeepsTheTopLineCaretAndSelectionWhileRewrapping) {
    const QByteArray row = QByteArray("ramka 23.5 ").repeated(30) + "\r\n";
    const QByteArray bytes = row.repeated(3 * 1024 * 1024 / row.size());
    const std::string text(bytes.constData(), std::size_t(bytes.size()));
    Put(bytes);
    console->Refresh();
    const qint64 topByte = row.size() * (bytes.size() / row.size() / 2);
    const qint64 anchor = topByte + 7;
    const qint64 caret = topByte + 2 * row.size() + 5;
    console->Select(anchor, caret);
    console->ScrollToLine(console->Model().LineOf(topByte));
    ASSERT_EQ(console->Model().LineStart(console->TopLine()), topByte);
    const AdvanceTable before = console->Glyphs().Advances();

    QFont bigger = console->font();
    bigger.setPixelSize(2 * QFontInfo(bigger).pixelSize());
    console->setFont(bigger);
    const AdvanceTable& after = console->Glyphs().Advances();
    ASSERT_NE(after.advance['a'], before.advance['a']);
    const ConsoleText& m = console->Model();
    ASSERT_TRUE(m.Rewrapping());
    EXPECT_EQ(m.LineStart(console->TopLine()), topByte);
    EXPECT_EQ(m.SelStart(), anchor);
    EXPECT_EQ(m.SelEnd(), caret);
    EXPECT_EQ(m.Caret(), caret);
    const std::vector<qint64> expected =
        ReferenceLineStarts(text, after, m.WrapWidth(), ConsoleText::Limits{}.maxLine);
    const auto top = std::lower_bound(expected.begin(), expected.end(), topByte);
    ASSERT_EQ(*top, topByte);
    for (qint64 k = 0; k < console->PageLines(); ++k) {
        EXPECT_EQ(m.LineStart(console->TopLine() + k), top[k]) << "line " << k << " in view";
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.Rewrapping(); }, 60000));
    EXPECT_EQ(m.LineStart(console->TopLine()), topByte);
    EXPECT_EQ(m.Caret(), caret);
    ExpectLayout(m, text, after, m.WrapWidth(), ConsoleText::Limits{}.maxLine, 0);
}

// --- Drawing -------------------------------------------------------------------

// Columns (in the first text row) where a dark stroke starts.
std::vector<int> StrokeStarts(const QImage& image, int rowTop, int rowHeight) {
    std::vector<int> starts;
    bool inStroke = false;
    for (int x = 0; x < image.width(); ++x) {
        bool dark = false;
        for (int y = rowTop; y < rowTop + rowHeight; ++y) {
            dark = dark || qGray(image.pixel(x, y)) < 140;
        }
        if (dark && !inStroke) {
            starts.push_back(x);
        }
        inStroke = dark;
    }
    return starts;
}

TEST_F(ConsoleView, GlyphsStandWhereTheAdvanceTableSays) {
    other->setFocus();  // no caret in the picture
    Put("l l l l l l l l l l l l");
    console->Refresh();
    const std::vector<int> starts = StrokeStarts(Shot(), 0, console->LineHeight());
    ASSERT_EQ(starts.size(), 12u);
    const AdvanceTable& t = console->Glyphs().Advances();
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], t.advance['l'] + t.advance[' ']) << "stroke " << i;
    }
}

struct LookCase {
    const char* name;
    QByteArray a;
    QByteArray b;
    bool same;
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

class Looks : public ConsoleView, public ::testing::WithParamInterface<LookCase> {};

TEST_P(Looks, ControlBytesShowAndPairsDoNot) {
    const LookCase& c = GetParam();
    other->setFocus();
    Put(c.a);
    console->Refresh();
    const QImage first = Shot();
    console->Clear();
    Put(c.b);
    console->Refresh();
    EXPECT_EQ(first == Shot(), c.same);
}

INSTANTIATE_TEST_SUITE_P(Console, Looks,
                         ::testing::Values(LookCase{"PairIsInvisible", "ab\r\n", "ab", true},
                                           LookCase{"LoneCrShows", "ab\r", "ab", false},
                                           LookCase{"LoneLfShows", "ab\n", "ab", false},
                                           LookCase{"ControlByteShows", QByteArray("a\x01", 2), "a",
                                                    false},
                                           LookCase{"NulShows", QByteArray("a\0", 2), "a", false},
                                           LookCase{"UndefinedByteShows", "a\x81", "a", false},
                                           LookCase{"TabIsBlank", "a\t", "a", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The caret ---------------------------------------------------------------

// An empty console, so that the caret is the only thing drawn in the text
// colour, with quick blinks and a rest the test sets.
class Caret : public ConsoleView {
protected:
    static constexpr int kFlashMs = 100;  // a blink every 50 ms
    static constexpr int kBlinkMs = kFlashMs / 2;

    void SetUp() override {
        flash_ = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(kFlashMs);
        ConsoleView::SetUp();
    }
    void TearDown() override { QApplication::setCursorFlashTime(flash_); }

    // Gives the caret a new rest and starts it blinking afresh.
    void Refocus(int restMs) {
        Probe::SetCaretRest(*console, restMs);
        other->setFocus();
        console->setFocus();
        ASSERT_TRUE(console->hasFocus());
    }

    int CaretPixels() const {
        const QRect caret = console->CaretRect();
        return CountColour(Shot().copy(caret), console->palette().color(QPalette::Text));
    }
    bool Shown() const { return CaretPixels() == console->CaretRect().height(); }
    bool Hidden() const { return CaretPixels() == 0; }
    bool Blinking() const { return Probe::CaretBlinking(*console); }

    int flash_ = 0;
};

TEST_F(Caret, RestsShownOnceTheRestHasPassed) {
    ASSERT_FALSE(console->CaretRect().isNull());
    // An odd and an even number of blinks: the caret rests shown either way.
    for (const int blinks : {3, 4, 7}) {
        SCOPED_TRACE(blinks);
        Refocus(blinks * kBlinkMs);
        EXPECT_TRUE(Blinking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Blinking(); }, 5000));
        EXPECT_TRUE(Shown());
    }
}

struct Wake {
    const char* name;
    std::function<void(Console&, QWidget& other)> act;
};

void PrintTo(const Wake& w, std::ostream* os) {
    *os << w.name;
}

class CaretWakes : public Caret, public ::testing::WithParamInterface<Wake> {};

TEST_P(CaretWakes, BlinkingStartsAgainWithTheCaretShown) {
    const Wake& wake = GetParam();
    Refocus(5 * kBlinkMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Blinking(); }, 5000));
    ASSERT_TRUE(Shown());

    // From rest it blinks again, and the rest counts from the last wake-up:
    // each comes before the rest is over (at least one blink apart), and
    // together they outlast it.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        wake.act(*console, *other);
        ASSERT_TRUE(console->hasFocus());
        ASSERT_TRUE(Blinking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Hidden() || !Blinking(); }, 5000));
        ASSERT_TRUE(Blinking());
    }

    // While it is off, the caret comes back at once.
    wake.act(*console, *other);
    EXPECT_TRUE(Shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Blinking(); }, 5000));
    EXPECT_TRUE(Shown());
}

INSTANTIATE_TEST_SUITE_P(
    Console, CaretWakes,
    ::testing::Values(
        Wake{"ArrowKey", [](Console& c, QWidget&) { QTest::keyClick(&c, Qt::Key_Right); }},
        Wake{"KeyThatWouldEdit", [](Console& c, QWidget&) { QTest::keyClick(&c, Qt::Key_X); }},
        Wake{"ShiftAlone", [](Console& c, QWidget&) { QTest::keyClick(&c, Qt::Key_Shift); }},
        Wake{"Copy",
             [](Console& c, QWidget&) { QTest::keyClick(&c, Qt::Key_C, Qt::ControlModifier); }},
        Wake{"LeftClick",
             [](Console& c, QWidget&) {
                 QTest::mouseClick(c.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
             }},
        Wake{"MiddleClick",
             [](Console& c, QWidget&) {
                 QTest::mouseClick(c.viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(30, 30));
             }},
        Wake{"FocusAwayAndBack",
             [](Console& c, QWidget& other) {
                 other.setFocus();
                 c.setFocus();
             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Caret, WithoutTheFocusItNeitherBlinksNorShows) {
    Refocus(60000);
    other->setFocus();
    EXPECT_FALSE(Blinking());
    EXPECT_TRUE(Hidden());
}

TEST_F(Caret, ABlinkTimeOfZeroMeansNoBlinking) {
    QApplication::setCursorFlashTime(0);
    Refocus(60000);
    EXPECT_FALSE(Blinking());
    EXPECT_TRUE(Shown());
    QTest::keyClick(console, Qt::Key_X);
    QTest::mouseClick(console->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_FALSE(Blinking());
    EXPECT_TRUE(Shown());
}

// --- Accessibility -------------------------------------------------------------

TEST_F(ConsoleView, AccessibleTextCaretAndSelection) {
    Put("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\nline two");
    console->Refresh();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(console);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all = QStringLiteral("Zażółć gęślą jaźń\r\nline two");
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    EXPECT_EQ(iface->text(QAccessible::Value), all);
    EXPECT_EQ(text->text(7, 12), QStringLiteral("gęślą"));

    console->Select(7, 12);
    EXPECT_EQ(text->selectionCount(), 1);
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    EXPECT_EQ(from, 7);
    EXPECT_EQ(to, 12);
    EXPECT_EQ(text->cursorPosition(), 12);

    text->setCursorPosition(3);
    EXPECT_EQ(console->Model().Caret(), 3);
    EXPECT_EQ(text->selectionCount(), 0);
    text->setSelection(0, 0, 6);
    EXPECT_EQ(console->Model().SelectedText(), QByteArray("Za\xbf\xf3\xb3\xe6"));

    int s = -1;
    int e = -1;
    EXPECT_EQ(text->textAtOffset(20, QAccessible::LineBoundary, &s, &e),
              QStringLiteral("line two"));
    EXPECT_EQ(s, 19);
    EXPECT_EQ(e, 27);

    // Geometry round trip: the middle of a character's box is that character.
    const QRect box = text->characterRect(8);
    ASSERT_TRUE(box.isValid());
    EXPECT_EQ(text->offsetAtPoint(QPoint(box.left() + box.width() / 2 - 1, box.center().y())), 8);
}

// On a console larger than it offers, the accessible text is the lines in
// view and a page either side, bounded, wherever the view is; the caret is
// in it while it is in view, and not there (-1) while it is not.
TEST_F(ConsoleView, AccessibleTextIsTheLinesInViewWithAMargin) {
    const QByteArray row = QByteArray("pomiar 23,5 \xb3\xb9 ok ").repeated(3) + "\r\n";
    Put(row.repeated(40000));  // 2.7 MB
    console->Refresh();
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(console)->textInterface();
    ASSERT_NE(text, nullptr);
    const ConsoleText& m = console->Model();
    for (const qint64 line : {qint64(0), qint64(20000), m.LineCount() / 3, m.LineCount() - 1}) {
        SCOPED_TRACE(line);
        console->ScrollToLine(line);
        const qint64 first = console->AccessibleStart();
        const int count = text->characterCount();
        ASSERT_GT(count, 0);
        EXPECT_LE(count, Console::kAccessibleBytes);
        const QString all = text->text(0, count);
        EXPECT_EQ(all, platform::cp1250::Decode(m.Mid(first, count)));
        // Every line in view is in it, and a page before and after where the
        // text has them.
        const qint64 top = console->TopLine();
        const qint64 page = console->PageLines();
        const qint64 from = m.LineStart(std::max<qint64>(0, top - page));
        const qint64 to = top + 2 * page < m.LineCount() ? m.LineStart(top + 2 * page) : m.Size();
        EXPECT_EQ(first, from);
        EXPECT_EQ(first + count, to);
        int s = -1;
        int e = -1;
        const qint64 middle = top + page / 2;
        EXPECT_EQ(text->textAtOffset(console->AccessibleOffset(m.LineStart(middle)) + 1,
                                     QAccessible::LineBoundary, &s, &e),
                  platform::cp1250::Decode(row));
        EXPECT_EQ(first + s, m.LineStart(middle));
    }
    // The caret in view is in the text; scrolled away from it, it is not.
    console->Select(m.LineStart(console->TopLine() + 1) + 3,
                    m.LineStart(console->TopLine() + 1) + 3);
    EXPECT_EQ(text->cursorPosition(),
              int(m.LineStart(console->TopLine() + 1) + 3 - console->AccessibleStart()));
    console->ScrollToLine(0);
    EXPECT_EQ(text->cursorPosition(), -1);
    EXPECT_EQ(text->selectionCount(), 0);
    // Setting the caret through the interface puts it in its text.
    text->setCursorPosition(10);
    EXPECT_EQ(m.Caret(), console->AccessibleStart() + 10);
}

// The interface's queries answer from the text offered, never from the whole
// text: on a console of many megabytes, the text of "everything" is the few
// kilobytes offered, and so is the value.
TEST_F(ConsoleView, AccessibleValueIsTheTextOffered) {
    Put(QByteArray(8 * 1024 * 1024, 'x'));  // one endless word
    console->Refresh();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(console);
    QAccessibleTextInterface* text = iface->textInterface();
    EXPECT_LE(text->characterCount(), Console::kAccessibleBytes);
    EXPECT_EQ(iface->text(QAccessible::Value).size(), text->characterCount());
    EXPECT_EQ(text->text(0, 1 << 30).size(), text->characterCount());
    int s = -1;
    int e = -1;
    EXPECT_LE(text->textAtOffset(5, QAccessible::WordBoundary, &s, &e).size(),
              Console::kAccessibleBytes);
}

}  // namespace
