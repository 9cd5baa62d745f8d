// The find dialog "Find" over the main window, driven as the user drives it:
// Ctrl+F and the console's menu, the text typed and Enter, F3 and Shift+F3 in
// the console, Esc, "Cancel" and the close box, the box for a text that is
// not there, the count, and the marks, which are the console's only. The
// finder's threads run; a gate (tests/support/FindGate.h) holds them where
// a test needs a search or a count under way.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "console/view/Console.h"
#include "console/view/ConsoleFind.h"
#include "dialogs/FindDialog.h"
#include "platform/print/Printer.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/FileSpooler.h"
#include "tests/support/FindGate.h"
#include "tests/support/ProgramThreads.h"

namespace {

using apptest::WaitFor;

class FindDialogTest : public apptest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Open();
        QByteArray text;
        for (int i = 0; i < 300; ++i) {
            text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C";
            if (i == 20 || i == 150 || i == 280) {
                text += ", Stacja Gda\xf1sk";
            }
            text += "\r\n";
        }
        Show(text);
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        Console().setFocus();
        Console().Select(0, 0);
    }
    void TearDown() override {
        gate_.Release();
        if (form_) {
            Console().Find().WaitIdle();
        }
        MainWindowTest::TearDown();
    }

    ::Console& Console() { return *Form().Memo1(); }
    void Show(const QByteArray& bytes) {
        Form().ReplaceSel(bytes.constData(), std::size_t(bytes.size()));
        Console().Refresh();
    }
    qint64 Where(const QByteArray& bytes, int nth = 1) {
        const QByteArray all = Console().Model().Mid(0, Console().Model().Size());
        qint64 at = -1;
        for (int i = 0; i < nth; ++i) {
            at = all.indexOf(bytes, at + 1);
        }
        return at;
    }
    std::pair<qint64, qint64> Selected() {
        return {Console().Model().SelStart(), Console().Model().SelEnd()};
    }

    TFindDialog* Dialog() { return Form().FindDialog(); }
    template <class T>
    T* Part(const char* name) {
        T* part = Dialog() != nullptr ? Dialog()->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    QLineEdit* Text() { return Part<QLineEdit>("Edit1"); }
    QString Count() { return Part<QLabel>("Label3")->text(); }
    QString State() { return Part<QLabel>("Label2")->text(); }

    // Ctrl+F in the console; the dialog is the active window once it
    // returns (qWaitForWindowActive takes a dialog for active while its
    // owner is).
    void CtrlF() {
        QTest::keyClick(&Console(), Qt::Key_F, Qt::ControlModifier);
        WaitActive();
    }
    void WaitActive() {
        ASSERT_NE(Dialog(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Dialog(); }));
    }
    // Types text into the dialog's field, as it is, and presses Enter there;
    // the answer and its count are taken.
    void TypeAndEnter(const QString& text) {
        Text()->selectAll();
        for (const QChar c : text) {  // Polish letters too, which keyClicks cannot type
            QTest::sendKeyEvent(QTest::Click, Text(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::keyClick(Text(), Qt::Key_Return);
        Console().Find().WaitIdle();
    }
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(to, key, modifiers);
        Console().Find().WaitIdle();
    }

    testsupport::FindGate gate_;  // outlives the window, whose finder it holds
};

// Ctrl+F and the console's "Find…" open the dialog: modeless, captioned
// "Find", beside the window (not over the console), the text field focused
// and its text selected, "Find Next" the default button (off while there is
// no text), down the direction; its controls carry their accessible names. A
// short selection of one line becomes the text. Moved, it opens where the
// user left it.
TEST_F(FindDialogTest, CtrlFOrTheMenuOpensTheModelessDialog) {
    CtrlF();
    ASSERT_NE(Dialog(), nullptr);
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Dialog()->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Dialog()->windowTitle(), QStringLiteral("Find"));
    EXPECT_FALSE(Dialog()->frameGeometry().intersects(Form().frameGeometry()));
    EXPECT_EQ(QApplication::focusWidget(), Text());
    auto* next = Part<QPushButton>("Button1");
    EXPECT_TRUE(next->isDefault());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(Part<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_FALSE(Part<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Part<QCheckBox>("CheckBox2")->isChecked());
    const struct {
        QWidget* widget;
        const char* name;
    } named[] = {
        {Text(), "Text to find"},
        {next, "Find Next"},
        {Part<QPushButton>("Button2"), "Cancel"},
        {Part<QCheckBox>("CheckBox1"), "Match whole word only"},
        {Part<QCheckBox>("CheckBox2"), "Match case"},
        {Part<QRadioButton>("RadioButton1"), "Up"},
        {Part<QRadioButton>("RadioButton2"), "Down"},
    };
    for (const auto& n : named) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(a, nullptr) << n.name;
        EXPECT_EQ(a->text(QAccessible::Name), QLatin1String(n.name));
    }
    QTest::keyClick(Text(), Qt::Key_Escape);
    EXPECT_FALSE(Dialog()->isVisible());

    const qint64 at = Where("Stacja");
    Console().Select(at, at + 6);
    std::unique_ptr<QMenu> menu(Console().CreateContextMenu(nullptr));
    menu->actions().at(3)->trigger();  // "Find…"
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(Text()->text(), QStringLiteral("Stacja"));
    EXPECT_EQ(Text()->selectedText(), QStringLiteral("Stacja"));
    EXPECT_TRUE(next->isEnabled());
    // A selection over a line end is not taken.
    Console().Select(at, at + 40);
    const QPoint moved = Dialog()->pos() + QPoint(-30, 20);
    Dialog()->move(moved);
    Dialog()->hide();
    CtrlF();
    EXPECT_EQ(Text()->text(), QStringLiteral("Stacja"));
    EXPECT_EQ(Dialog()->pos(), moved);
}

// Enter (the default button) finds the next match after the selection, which
// becomes the selection while the dialog keeps the focus; the count follows
// ("match 1 of 3", "Matches: 3" once the selection is elsewhere); up finds
// the one before; past the end the search wraps and says so.
TEST_F(FindDialogTest, EnterFindsTheNextMatchAndTheDialogKeepsTheFocus) {
    CtrlF();
    TypeAndEnter(QStringLiteral("stacja gdańsk"));
    const qint64 first = Where("Stacja");
    EXPECT_EQ(Selected(), std::make_pair(first, first + 13));
    EXPECT_EQ(QApplication::focusWidget(), Text());
    EXPECT_EQ(Count(), QStringLiteral("match 1 of 3"));
    EXPECT_EQ(State(), QString());

    Key(Text(), Qt::Key_Enter, Qt::KeypadModifier);
    const qint64 second = Where("Stacja", 2);
    EXPECT_EQ(Selected(), std::make_pair(second, second + 13));
    EXPECT_EQ(Count(), QStringLiteral("match 2 of 3"));

    QTest::mouseClick(Part<QRadioButton>("RadioButton1"), Qt::LeftButton);  // up
    QTest::mouseClick(Part<QPushButton>("Button1"), Qt::LeftButton);
    Console().Find().WaitIdle();
    EXPECT_EQ(Selected(), std::make_pair(first, first + 13));
    Key(Part<QPushButton>("Button1"), Qt::Key_Space);
    const qint64 third = Where("Stacja", 3);
    EXPECT_EQ(Selected(), std::make_pair(third, third + 13));
    EXPECT_EQ(State(), QStringLiteral("Reached the start, continued from the end"));
    EXPECT_EQ(Count(), QStringLiteral("match 3 of 3"));

    // The selection moved by the reader: the count stays, of the console.
    Console().Select(0, 0);
    EXPECT_EQ(Count(), QStringLiteral("Matches: 3"));
}

// F3 and Shift+F3 in the console (and in the dialog) find the next and the
// previous match of the dialog's text, whatever its direction; the dialog
// stays as it is (hidden, here). Without a text they open the dialog.
TEST_F(FindDialogTest, F3AndShiftF3FindTheNextAndThePreviousMatch) {
    Key(&Console(), Qt::Key_F3);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible()) << "F3 without a text opens the dialog";
    WaitActive();
    Text()->setText(QStringLiteral("STACJA"));
    QTest::mouseClick(Part<QRadioButton>("RadioButton1"), Qt::LeftButton);  // up
    QTest::keyClick(Text(), Qt::Key_Escape);
    ASSERT_FALSE(Dialog()->isVisible());

    Console().setFocus();
    Console().Select(Where("Linia 100:"), Where("Linia 100:"));
    Key(&Console(), Qt::Key_F3);
    const qint64 second = Where("Stacja", 2);
    EXPECT_EQ(Selected(), std::make_pair(second, second + 6));
    Key(&Console(), Qt::Key_F3);
    const qint64 third = Where("Stacja", 3);
    EXPECT_EQ(Selected(), std::make_pair(third, third + 6));
    Key(&Console(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), std::make_pair(second, second + 6));
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Console().Marks(), nullptr) << "marks while the dialog is hidden";

    CtrlF();
    Key(Text(), Qt::Key_F3);
    EXPECT_EQ(Selected(), std::make_pair(third, third + 6));
    Key(Text(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), std::make_pair(second, second + 6));
}

struct Absent {
    const char* name;
    const char16_t* typed;
    bool searched;  // a text in the code page is searched for; another is not
};

void PrintTo(const Absent& a, std::ostream* os) {
    *os << a.name;
}

class NothingFound : public FindDialogTest, public ::testing::WithParamInterface<Absent> {};

// A text that is not there gives the box "Cannot find “…”" with one OK, over
// the dialog, which stays; a text with a character the code page lacks is in
// no console's text: the box comes at once, and nothing is searched for (no
// find thread is even made). The selection stays.
TEST_P(NothingFound, TheBoxWithItsOneOk) {
    const Absent& a = GetParam();
    const int threads = testsupport::ProgramThreads();
    CtrlF();
    const QString typed = QString::fromUtf16(a.typed);
    TypeAndEnter(typed);
    ASSERT_TRUE(WaitFor([&] { return Dialog()->NotFoundBox() != nullptr; }));
    QMessageBox* box = Dialog()->NotFoundBox();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Cannot find “") + typed + QStringLiteral("”"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Find"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->parentWidget(), Dialog());
    EXPECT_EQ(testsupport::ProgramThreads() > threads, a.searched);
    EXPECT_EQ(Selected(), std::make_pair(qint64(0), qint64(0)));
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(Dialog()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Texts, NothingFound,
                         ::testing::Values(Absent{"NotInTheText", u"Stacja Kraków", true},
                                           Absent{"NotInTheCodePage", u"Stacja Gdańsk Ω", false}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Closing { Esc, Cancel, CloseBox };

struct CloseCase {
    Closing closing;
    bool duringCount;  // else during the search
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << (c.closing == Closing::Esc      ? "Esc"
            : c.closing == Closing::Cancel ? "Cancel"
                                           : "close")
        << (c.duringCount ? " during the count" : " during the search");
}

class ClosingTheDialog : public FindDialogTest, public ::testing::WithParamInterface<CloseCase> {};

// Esc, "Cancel" and the close box hide the dialog and end the search that
// runs and the count: neither's answer is taken, and the marks go.
TEST_P(ClosingTheDialog, EndsTheSearchAndTheCount) {
    const CloseCase& c = GetParam();
    CtrlF();
    Text()->setText(QStringLiteral("gdańsk"));
    // The dialog's first search is the finder's 1, its count 2.
    gate_.Hold(c.duringCount ? 2 : 1);
    QTest::keyClick(Text(), Qt::Key_Return);
    if (c.duringCount) {
        ASSERT_TRUE(WaitFor([&] { return Console().Find().Shown().has_value(); }));
        gate_.WaitHeld(2);
        EXPECT_EQ(Count(), QStringLiteral("Counting matches…"));
    } else {
        gate_.WaitHeld(1);
        EXPECT_EQ(State(), QStringLiteral("Searching…"));
    }
    EXPECT_NE(Console().Marks(), nullptr);
    const auto selected = Selected();
    switch (c.closing) {
        case Closing::Esc:
            QTest::keyClick(Text(), Qt::Key_Escape);
            break;
        case Closing::Cancel:
            QTest::mouseClick(Part<QPushButton>("Button2"), Qt::LeftButton);
            break;
        case Closing::CloseBox:
            Dialog()->close();
            break;
    }
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_FALSE(Console().Find().Searching());
    EXPECT_FALSE(Console().Find().Counting());
    EXPECT_EQ(Console().Marks(), nullptr);
    gate_.Release();
    Console().Find().WaitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(Selected(), selected);
    EXPECT_FALSE(Console().Find().Counted());
    EXPECT_EQ(Count(), QString());
    EXPECT_EQ(State(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTheDialog,
    ::testing::Values(CloseCase{Closing::Esc, false}, CloseCase{Closing::Esc, true},
                      CloseCase{Closing::Cancel, false}, CloseCase{Closing::Cancel, true},
                      CloseCase{Closing::CloseBox, false}, CloseCase{Closing::CloseBox, true}),
    [](const auto& info) {
        const CloseCase& c = info.param;
        return std::string(c.closing == Closing::Esc      ? "Esc"
                           : c.closing == Closing::Cancel ? "Cancel"
                                                          : "CloseBox") +
               (c.duringCount ? "DuringTheCount" : "DuringTheSearch");
    });

// The window's end with the dialog open and a search or its count under
// way: the console's finder ends them as the console goes, and no answer
// reaches the console or the dialog after that.
TEST_F(FindDialogTest, TheWindowsEndWithTheDialogOpenEndsTheSearch) {
    QByteArray text;
    for (int i = 0; i < 20000; ++i) {
        text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C, Stacja Gda\xf1sk\r\n";
    }
    Show(text);
    CtrlF();
    Text()->setText(QStringLiteral("gdańsk"));
    QTest::keyClick(Text(), Qt::Key_Return);
    ASSERT_TRUE(Dialog()->isVisible());
    const QPointer<TFindDialog> dialog = Dialog();
    form_.reset();
    EXPECT_TRUE(dialog.isNull());
}

// The marks are the console's only: a save writes the text as it is, and the
// printout is the same with them as without.
TEST_F(FindDialogTest, MarksAreNotInThePrintoutOrTheSavedFile) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString printout = files.filePath(QStringLiteral("printout.pdf"));
    auto print = [&] {
        const testsupport::PrintToFile toFile(printout);
        Form().Button2Click();
        EXPECT_TRUE(WaitFor([&] { return !Form().Printing(); }, 60000));
        QByteArray pdf = apptest::ReadFile(printout);
        QFile::remove(printout);
        return testsupport::WithoutDates(pdf);
    };
    const QByteArray plain = print();
    ASSERT_TRUE(plain.startsWith("%PDF-"));

    CtrlF();
    TypeAndEnter(QStringLiteral("temperatura"));
    ASSERT_NE(Console().Marks(), nullptr);
    ASSERT_GT(
        Console()
            .MarkedIn(Console().Model().LineStart(Console().TopLine()), Console().Model().Size())
            .size(),
        5u);
    EXPECT_EQ(print(), plain);
    const QString saved = files.filePath(QStringLiteral("konsola.txt"));
    Form().SaveConsoleAs(saved);
    ASSERT_TRUE(WaitFor([&] { return !Form().Saving(); }, 60000));
    EXPECT_EQ(apptest::ReadFile(saved), Console().Model().Mid(0, Console().Model().Size()));
}

}  // namespace
