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
#include "platform/system/CodePage.h"
#include "tests/console/WrapReference.h"
#include "tests/support/ConsoleProbe.h"
#include "tests/support/WholeText.h"

namespace {

using testsupport::ConsoleProbe;
using testsupport::WholeText;

// A window with the console (the size the main window gives it) and a line
// edit to take the focus away.
class ConsoleView : public ::testing::Test {
protected:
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

    void Put(const QByteArray& bytes) { console->ReplaceSel(bytes.constData(), bytes.size()); }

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

TEST_F(ConsoleView, SelectionIsHighlightedOnlyWithTheFocus) {
    Put("The quick brown fox\r\njumps over");
    console->SelectAll();
    const QColor highlight = console->palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_TRUE(console->hasFocus());
    const int focused = CountColour(Shot(), highlight);
    EXPECT_GT(focused, 200);

    other->setFocus();
    ASSERT_FALSE(console->hasFocus());
    const QImage unfocused = Shot();
    EXPECT_EQ(CountColour(unfocused, highlight), 0);
    EXPECT_EQ(
        CountColour(unfocused, console->palette().color(QPalette::Inactive, QPalette::Highlight)),
        0);
    // The text is still drawn, in the text colour.
    EXPECT_GT(CountColour(unfocused, console->palette().color(QPalette::Text)), 20);

    console->setFocus();
    EXPECT_EQ(CountColour(Shot(), highlight), focused);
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
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Kopiuj"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Zaznacz wszystko"));
    EXPECT_FALSE(actions[0]->isEnabled());  // nothing selected yet
    actions[1]->trigger();
    EXPECT_EQ(console->Model().SelStart(), 0);
    EXPECT_EQ(console->Model().SelEnd(), 7);
    std::unique_ptr<QMenu> again(console->CreateContextMenu(nullptr));
    EXPECT_TRUE(again->actions().at(0)->isEnabled());
}

// --- Following the caret ----------------------------------------------------

TEST_F(ConsoleView, AfterInsertionsTheViewShowsTheCaret) {
    for (int i = 0; i < 200; ++i) {
        Put(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return CaretInView(); }, 2000));
    EXPECT_EQ(console->TopLine(), console->Model().CaretLineCount() - console->PageLines());
    EXPECT_EQ(console->verticalScrollBar()->value(), console->TopLine());
    EXPECT_EQ(console->verticalScrollBar()->maximum(), console->TopLine());

    // The user scrolls up to read; the next chunk brings the caret back.
    console->verticalScrollBar()->setValue(0);
    EXPECT_EQ(console->TopLine(), 0);
    Put("more");
    ASSERT_TRUE(QTest::qWaitFor([&] { return CaretInView(); }, 2000));
    EXPECT_EQ(console->Line(console->LineCount() - 1), QByteArray("more"));
}

TEST_F(ConsoleView, ABurstOfInsertionsIsPaintedOnce) {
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return paints > 0 && !ConsoleProbe::RefreshPending(*console); }, 2000));
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_LE(paints, 2);
    console->viewport()->removeEventFilter(&counter);
}

TEST_F(ConsoleView, InsertionsGoWhereTheUserClicked) {
    Put("abcdef\r\nghij");
    console->Refresh();
    QTest::mouseClick(console->viewport(), Qt::LeftButton, Qt::NoModifier, PointAt(3));
    EXPECT_EQ(console->Model().Caret(), 3);
    Put("XY");
    EXPECT_EQ(WholeText(*console), QByteArray("abcXYdef\r\nghij"));
    EXPECT_EQ(console->Model().Caret(), 5);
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

    const QPoint at(20, 20);
    QWheelEvent wheel(at, console->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(console->viewport(), &wheel);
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
        ConsoleProbe::SetCaretRest(*console, restMs);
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
    bool Blinking() const { return ConsoleProbe::CaretBlinking(*console); }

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

}  // namespace
