// The main window with the program's translations loaded as the entry loads
// them: what konsola adds speaks the locale's language, the window's own
// Polish texts stay the same in every locale.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTranslator>

#include "app/PrintJob.h"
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
};

void PrintTo(const Locale& l, std::ostream* os) {
    *os << l.name;
}

class TranslatedWindow : public apptest::MainWindowTest,
                         public ::testing::WithParamInterface<Locale> {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        const QLocale& locale = GetParam().locale;
        toolkit_ = platform::InstallToolkitTranslations(locale);
        own_ = platform::InstallTranslations(locale, QStringLiteral("konsola"),
                                             {QStringLiteral(KONSOLA_TRANSLATIONS)});
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        for (QTranslator* t : {toolkit_, own_}) {
            if (t != nullptr) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        }
    }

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
    EXPECT_EQ(Child<QStatusBar>("StatusBar1")->toolTip(), QString::fromUtf8(l.tip));
    EXPECT_EQ(boxes.shown, QStringList());

    // The port settings dialog: its own texts, and the items' tooltips.
    MapPorts("COM1=/nowhere/1\nCOM2=/nowhere/2\nCOM3=/nowhere/3\n");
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
        EXPECT_EQ(box->itemData(3, Qt::ToolTipRole).toString(), QString::fromUtf8(l.item));
        modal->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    Child<QAction>("Port1")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(boxes.shown, QStringList());
}

// The question before a long printout: the number as the language writes it
// (the C locale's texts are English, and so are its numbers), the noun in
// the number's plural form.
TEST_P(TranslatedWindow, ThePrintQuestionCountsThePagesAsTheLanguageDoes) {
    const Locale& l = GetParam();
    const QLocale before;
    QLocale::setDefault(l.locale);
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
    QLocale::setDefault(before);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TranslatedWindow,
    ::testing::Values(
        Locale{"C", QLocale::c(), false,
               "\"COM9\" names no serial port; the ports are COM1 to COM4", "no device"},
        Locale{"English", QLocale(QLocale::English, QLocale::UnitedStates), false,
               "\"COM9\" names no serial port; the ports are COM1 to COM4", "no device"},
        Locale{"Polish", QLocale(QLocale::Polish, QLocale::Poland), true,
               "„COM9” nie jest nazwą portu szeregowego; porty to COM1–COM4", "brak urządzenia"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
