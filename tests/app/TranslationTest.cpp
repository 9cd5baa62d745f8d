// The main window with the program's translations loaded as the entry loads
// them: what konsola adds speaks the locale's language, the window's own
// Polish texts stay the same in every locale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include "app/PrintJob.h"
#include "console/view/Console.h"
#include "console/view/ConsoleFind.h"
#include "dialogs/FindDialog.h"
#include "platform/gui/Application.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/ErrorBoxSpy.h"

namespace {

struct Locale {
    const char* name;
    QLocale locale;
    bool translated;   // a konsola_<language>.qm is expected for it
    const char* tip;   // the status tooltip for a port that names nothing
    const char* item;  // the port settings dialog's tooltip for COM4, mapped to nothing
    // The find dialog: its caption, its button, and its count of 12345 matches
    // with the first selected.
    const char* find;
    const char* findNext;
    const char* count;
};

// Found by gtest through the argument's namespace, so a failing case is reported by its name
// instead of as a dump of the struct's bytes.
void PrintTo(const Locale& l, std::ostream* os) {
    *os << l.name;
}

class TranslatedWindow : public apptest::MainWindowTest,
                         public ::testing::WithParamInterface<Locale> {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        const QLocale& locale = GetParam().locale;
        // Numbers as the locale writes them, as the program's default locale
        // (the system's) does.
        QLocale::setDefault(locale);
        toolkit_ = platform::InstallToolkitTranslations(locale);
        own_ = platform::InstallTranslations(locale, QStringLiteral("konsola"),
                                             {QStringLiteral(KONSOLA_TRANSLATIONS)});
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        QLocale::setDefault(QLocale::system());
        for (QTranslator* t : {toolkit_, own_}) {
            if (t != nullptr) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        }
    }

    // A missing child is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The caller then gets null, so one that wants to go on must check it, as the
    // loop over the actions does.
    template <class T>
    T* Child(const char* name) {
        T* child = Form().findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QTranslator* toolkit_ = nullptr;
    QTranslator* own_ = nullptr;
};

TEST_P(TranslatedWindow, AddedTextsFollowTheLocaleAndTheWindowsOwnStayPolish) {
    const Locale& l = GetParam();
    // Stops here when the catalogue's presence is not as expected; otherwise a Polish run without
    // its file would fail later on the tooltips, with a less telling message.
    ASSERT_EQ(own_ != nullptr, l.translated) << "build/translations/konsola_pl.qm";
    testsupport::ErrorBoxSpy boxes;
    Open();  // remembers COM9, which names no port

    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Konsola NERU"));
    EXPECT_EQ(Child<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("Konsola"));
    EXPECT_EQ(Child<QPushButton>("Button1")->text(), QString::fromUtf8("Wyczyść"));
    EXPECT_EQ(Child<QPushButton>("Button2")->text(), QStringLiteral("Drukuj"));
    const struct {
        const char* name;
        const char* text;
    } actions[] = {
        {"Zapisz1", "Zapisz"},
        {"Wyjcie1", "Wyjście"},
        {"Port1", "Port"},
        {"Oprogramie1", "O programie"},
    };
    for (const auto& a : actions) {
        if (auto* action = Child<QAction>(a.name)) {
            EXPECT_EQ(action->text(), QString::fromUtf8(a.text)) << a.name;
        }
    }
    QStringList menus;
    for (const QMenu* menu : Form().findChildren<QMenu*>()) {
        menus << menu->title();
    }
    for (const char* title : {"Plik", "Ustawienia", "Pomoc"}) {
        EXPECT_TRUE(menus.contains(QLatin1String(title))) << title;
    }
    EXPECT_EQ(Form().StatusText(), QString::fromUtf8("Błąd otwarcia portu COM9"));
    // The status text just above is Polish in each case, while its tooltip is looked up in the
    // catalogue: "names no serial port" for C and English, "nie jest nazwą portu szeregowego" for
    // Polish.
    EXPECT_EQ(Child<QStatusBar>("StatusBar1")->toolTip(), QString::fromUtf8(l.tip));
    EXPECT_EQ(boxes.shown, QStringList());

    // The port settings dialog: its own texts, and the items' tooltips.
    MapPorts("COM1=/nowhere/1\nCOM2=/nowhere/2\nCOM3=/nowhere/3\n");
    // Set inside the handler, so a dialog that never came up, or one of another class, is noticed
    // after the trigger. The ASSERT in the lambda leaves only the lambda, not the test.
    bool seen = false;
    driver_.Then([&](QWidget* modal) {
        ASSERT_STREQ(modal->metaObject()->className(), "TCommSet");
        seen = true;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Ustawienia"));
        EXPECT_EQ(modal->findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
                  QStringLiteral("OK"));
        EXPECT_EQ(modal->findChild<QPushButton*>(QStringLiteral("Button2"))->text(),
                  QStringLiteral("Anuluj"));
        auto* box = modal->findChild<QComboBox*>(QStringLiteral("PortBox"));
        // Index 3 is the fourth entry, COM4, the one port the map above leaves out.
        EXPECT_EQ(box->itemData(3, Qt::ToolTipRole).toString(), QString::fromUtf8(l.item));
        modal->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    // The handler has to be queued before this, since it runs while the dialog is up.
    Child<QAction>("Port1")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(boxes.shown, QStringList());
}

// The question before a long printout: the number as the language writes it
// (the C locale's texts are English, and so are its numbers), the noun in
// the number's plural form.
TEST_P(TranslatedWindow, ThePrintQuestionCountsThePagesAsTheLanguageDoes) {
    const Locale& l = GetParam();
    const struct {
        qint64 pages;
        const char* english;
        const char* polish;
    } cases[] = {
        {101, "The printout has 101 pages. Print it?", "Wydruk ma 101 stron. Drukować?"},
        {102, "The printout has 102 pages. Print it?", "Wydruk ma 102 strony. Drukować?"},
        {112, "The printout has 112 pages. Print it?", "Wydruk ma 112 stron. Drukować?"},
        {124, "The printout has 124 pages. Print it?", "Wydruk ma 124 strony. Drukować?"},
        {1000, "The printout has 1,000 pages. Print it?", "Wydruk ma 1000 stron. Drukować?"},
        {209862, "The printout has 209,862 pages. Print it?",
         "Wydruk ma 209\u00a0862 strony. Drukować?"},
        {1000005, "The printout has 1,000,005 pages. Print it?",
         "Wydruk ma 1\u00a0000\u00a0005 stron. Drukować?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintJob::Question(c.pages).toStdString(), l.translated ? c.polish : c.english)
            << c.pages;
    }
}

// The find dialog, konsola's own, speaks the locale's language, counts in
// its numbers, and every text of it is whole in its control.
TEST_P(TranslatedWindow, FindDialogSpeaksTheLocaleAndItsTextsAreWhole) {
    const Locale& l = GetParam();
    Open();
    Console& console = *Form().Memo1();
    console.Append("x\r\n", 3);
    for (int i = 0; i < 12344; ++i) {
        console.Append(" x", 2);
    }
    Form().show();
    console.setFocus();
    QTest::keyClick(&console, Qt::Key_F, Qt::ControlModifier);
    TFindDialog* dialog = Form().FindDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(l.find));
    auto* next = dialog->findChild<QPushButton*>(QStringLiteral("Button1"));
    EXPECT_EQ(next->text(), QString::fromUtf8(l.findNext));
    dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("x"));
    console.Select(0, 0);
    next->click();
    console.Find().WaitIdle();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
              QString::fromUtf8(l.count));
    auto whole = [&] {
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(w) != nullptr ||
                qobject_cast<QAbstractButton*>(w) != nullptr) {
                EXPECT_LE(w->sizeHint().width(), w->width()) << qPrintable(w->objectName());
            }
        }
    };
    whole();
    // Up from the first match wraps to the last, and says so: the longest
    // texts of the state and the count.
    dialog->findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
    next->click();
    console.Find().WaitIdle();
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("Label2"))->text().isEmpty());
    whole();
    // The group box's title, which its frame breaks for.
    auto* group = dialog->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width());
    dialog->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TranslatedWindow,
    ::testing::Values(Locale{"C", QLocale::c(), false,
                             "\"COM9\" names no serial port; the ports are COM1 to COM4",
                             "no device", "Find", "&Find Next", "match 1 of 12345"},
                      Locale{"English", QLocale(QLocale::English, QLocale::UnitedStates), false,
                             "\"COM9\" names no serial port; the ports are COM1 to COM4",
                             "no device", "Find", "&Find Next", "match 1 of 12,345"},
                      Locale{"Polish", QLocale(QLocale::Polish, QLocale::Poland), true,
                             "„COM9” nie jest nazwą portu szeregowego; porty to COM1–COM4",
                             "brak urządzenia", "Znajdź", "Znajdź &następny",
                             "dopasowanie 1 z 12\u00a0345"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
