// The main window as the user sees it, read from the live widgets: every
// component's place and size in client pixels, texts, fonts, tab order,
// window flags, background, menu.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include "app/console/Console.h"
#include "controls/GradientLabel.h"
#include "platform/gui/Colors.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/WholeText.h"

namespace {

using apptest::MainWindowTest;

class MainWindowLayout : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Open();
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    }

    template <class W = QWidget>
    W* Child(const char* name) {
        W* w = Form().findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QWidget* ClientArea() { return Form().centralWidget(); }
    // A widget's rectangle in client pixels.
    QRect InClient(const QWidget* w) {
        return QRect(w->mapTo(ClientArea(), QPoint(0, 0)), w->size());
    }
};

struct Placement {
    const char* name;
    const char* parent;
    QRect rect;  // in the parent's pixels
};

TEST_F(MainWindowLayout, EveryComponentSitsAtItsPlaceInClientPixels) {
    const Placement placements[] = {
        {"GradientLabel1", "ClientArea", {0, 0, 508, 17}},
        {"PageControl1", "ClientArea", {0, 17, 505, 259}},
        {"Memo1", "TabSheet2", {0, 0, 477, 210}},
        {"Panel1", "TabSheet2", {0, 210, 477, 41}},
        {"Button1", "Panel1", {8, 8, 75, 25}},
        {"Button2", "Panel1", {88, 8, 75, 25}},
        {"StatusBar1", "ClientArea", {0, 276, 508, 19}},
    };
    for (const Placement& p : placements) {
        QWidget* w = Child(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(p.parent)) << p.name;
        EXPECT_EQ(w->geometry(), p.rect) << p.name;
        EXPECT_TRUE(w->isVisible()) << p.name;
    }

    // The client area lies right below the menu bar and is 508 x 295; the
    // window is nothing else.
    const QMenuBar* menu = Child<QMenuBar>("MainMenu1");
    EXPECT_EQ(ClientArea()->geometry(), QRect(0, menu->height(), 508, 295));
    EXPECT_EQ(Form().size(), QSize(508, menu->height() + 295));
    EXPECT_EQ(menu->geometry(), QRect(0, 0, 508, menu->height()));

    // The page fills the page control's page area: the console above the
    // button panel, nothing else on it.
    QWidget* page = Child("TabSheet2");
    EXPECT_EQ(page->size(), QSize(477, 251));
    const QRect pageInControl(page->mapTo(Child("PageControl1"), QPoint(0, 0)), page->size());
    EXPECT_TRUE(QRect(0, 0, 505, 259).contains(pageInControl)) << "page outside its control";
    // Tabs on the left, beside the page.
    const auto* pages = Child<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->tabPosition(), QTabWidget::West);
    const QTabBar* tabs = pages->tabBar();
    const QRect tabsInControl(tabs->mapTo(pages, QPoint(0, 0)), tabs->size());
    EXPECT_EQ(tabsInControl.left(), 0);
    EXPECT_LE(tabsInControl.right(), pageInControl.left());
    EXPECT_TRUE(QRect(0, 0, 505, 259).contains(tabsInControl));

    // Client rectangles of the nested components.
    EXPECT_EQ(InClient(Child("Memo1")).size(), QSize(477, 210));
    EXPECT_EQ(InClient(Child("Panel1")).bottom(), InClient(Child("Memo1")).bottom() + 41);
    EXPECT_EQ(InClient(Child("StatusBar1")).bottom(), 294);
}

TEST_F(MainWindowLayout, TextsAndComponentSettings) {
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Konsola NERU"));

    auto* strip = Child<TGradientLabel>("GradientLabel1");
    EXPECT_EQ(strip->text(), QStringLiteral("Kestrona International "));
    EXPECT_EQ(strip->Alignment(), TGradientLabel::taRightJustify);
    EXPECT_EQ(strip->Layout(), TGradientLabel::tlTop);
    EXPECT_FALSE(strip->wordWrap());
    EXPECT_EQ(strip->ColorTo(), platform::clBlue);
    EXPECT_EQ(strip->GradientType(), TGradientLabel::gtFullHorizontal);
    EXPECT_EQ(strip->EllipsType(), TGradientLabel::etNone);
    EXPECT_EQ(strip->Indent(), 0);
    EXPECT_EQ(strip->LineWidth(), 2);
    EXPECT_FALSE(strip->TransparentText());
    EXPECT_EQ(strip->VAlignment(), TGradientLabel::vaTop);
    EXPECT_FALSE(strip->Transparent());
    EXPECT_TRUE(strip->ParentColor());
    EXPECT_EQ(strip->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(strip->font().pixelSize(), 13);
    EXPECT_EQ(strip->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));

    const auto* pages = Child<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Konsola"));
    EXPECT_EQ(pages->currentWidget(), Child("TabSheet2"));

    EXPECT_EQ(Child<QPushButton>("Button1")->text(), QStringLiteral("Wyczyść"));
    EXPECT_EQ(Child<QPushButton>("Button2")->text(), QStringLiteral("Drukuj"));
    for (const char* name : {"Button1", "Button2"}) {
        const auto* button = Child<QPushButton>(name);
        EXPECT_FALSE(button->isDefault()) << name;
        EXPECT_FALSE(button->autoDefault()) << name;
        EXPECT_TRUE(button->shortcut().isEmpty()) << name;
    }

    auto* memo = Child<Console>("Memo1");
    EXPECT_EQ(testsupport::WholeText(*memo), QByteArray());
    EXPECT_EQ(memo->LineCount(), 0);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Form().Memo1(), memo);

    const auto* panel = Child<QFrame>("Panel1");
    EXPECT_TRUE(panel->findChildren<QLabel*>().isEmpty()) << "the panel has no caption";

    // The status bar: no size grip, one panel across the whole bar.
    const auto* bar = Child<QStatusBar>("StatusBar1");
    EXPECT_FALSE(bar->isSizeGripEnabled());
    const auto panels = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_LE(panels[0]->geometry().left(), 3);
    EXPECT_GE(panels[0]->geometry().right(), bar->width() - 4);
}

// What a screen reader announces: each part's role and name.
TEST_F(MainWindowLayout, PartsHaveAccessibleRolesAndNames) {
    auto* status =
        Child<QStatusBar>("StatusBar1")->findChild<QLabel*>(QStringLiteral("StatusPanel"));
    ASSERT_NE(status, nullptr);
    const struct {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
        bool described;
    } cases[] = {
        {Child("Memo1"), QAccessible::EditableText, QStringLiteral("Konsola"), true},
        {Child("Button1"), QAccessible::Button, QStringLiteral("Wyczyść"), true},
        {Child("Button2"), QAccessible::Button, QStringLiteral("Drukuj"), true},
        // Described by its tooltip: why the port did or did not open.
        {Child("StatusBar1"), QAccessible::StatusBar, QStringLiteral("Stan portu"), true},
        {status, QAccessible::StaticText, status->text(), true},
        {Child("GradientLabel1"), QAccessible::StaticText, QStringLiteral("Kestrona International"),
         false},
    };
    for (const auto& c : cases) {
        const QString what = c.widget->objectName();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(face, nullptr) << what.toStdString();
        EXPECT_EQ(face->role(), c.role) << what.toStdString();
        EXPECT_EQ(face->text(QAccessible::Name).trimmed(), c.name) << what.toStdString();
        EXPECT_EQ(!face->text(QAccessible::Description).isEmpty(), c.described)
            << what.toStdString();
    }
}

TEST_F(MainWindowLayout, FontsAsTheFormAsksForThem) {
    struct FontCase {
        const char* name;
        const char* family;
        int pixels;
    };
    const FontCase cases[] = {
        {"ClientArea", "MS Sans Serif", 10},     // the window font
        {"StatusBar1", "MS Sans Serif", 10},     // takes the window's
        {"PageControl1", "Arial", 13},           // its own
        {"TabSheet2", "Arial", 13},              // the page control's
        {"Button1", "Arial", 13},                // the page control's
        {"Button2", "Arial", 13},                // the page control's
        {"Memo1", "Arial", 13},                  // its own
        {"GradientLabel1", "MS Sans Serif", 13}  // its own
    };
    EXPECT_EQ(Form().font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Form().font().pixelSize(), 10);
    for (const FontCase& c : cases) {
        const QWidget* w = Child(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->font().family(), QLatin1String(c.family)) << c.name;
        EXPECT_EQ(w->font().pixelSize(), c.pixels) << c.name;
    }
    // Arial is drawn in its metric twin where it is missing.
    const QString arial = QFontInfo(Child("Memo1")->font()).family();
    EXPECT_TRUE(arial == QLatin1String("Arial") || arial == QLatin1String("Liberation Sans"))
        << arial.toStdString();
}

TEST_F(MainWindowLayout, FixedSizeWithMinimiseAndCloseButNoMaximise) {
    const Qt::WindowFlags flags = Form().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form().minimumSize(), Form().size());
    EXPECT_EQ(Form().maximumSize(), Form().size());

    // Asking for another size changes nothing.
    const QSize before = Form().size();
    Form().resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().size(), before);
}

TEST_F(MainWindowLayout, CentredOnTheScreenWhenFirstShown) {
    const QRect screen = Form().screen()->availableGeometry();
    const QPoint offset = Form().frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 1) << offset.y();

    // Shown again after being moved, it stays where it was put.
    Form().hide();
    Form().move(screen.topLeft() + QPoint(10, 10));
    Form().show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().pos(), screen.topLeft() + QPoint(10, 10));
}

TEST_F(MainWindowLayout, TabOrderRunsThroughTheConsoleAndTheButtons) {
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    struct Step {
        const char* from;
        const char* to;
    };
    for (const Step step : {Step{"Memo1", "Button1"}, Step{"Button1", "Button2"}}) {
        Child(step.from)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), Child(step.from)) << step.from;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Child(step.to)) << step.from << " -> " << step.to;
    }
}

TEST_F(MainWindowLayout, MenuHasTheItemsInOrderWithoutAcceleratorsOrShortcuts) {
    const auto* menu = Child<QMenuBar>("MainMenu1");
    struct Entry {
        QString menu;
        QStringList items;
        QStringList names;
    };
    const std::vector<Entry> expected = {
        {"Plik", {"Zapisz", QStringLiteral("Wyjście")}, {"Zapisz1", "Wyjcie1"}},
        {"Ustawienia", {"Port"}, {"Port1"}},
        {"Pomoc", {"O programie"}, {"Oprogramie1"}},
    };
    const QList<QAction*> top = menu->actions();
    ASSERT_EQ(top.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAction* entry = top[qsizetype(i)];
        EXPECT_EQ(entry->text(), expected[i].menu);
        ASSERT_NE(entry->menu(), nullptr);
        const QList<QAction*> items = entry->menu()->actions();
        ASSERT_EQ(items.size(), expected[i].items.size()) << expected[i].menu.toStdString();
        for (qsizetype j = 0; j < items.size(); ++j) {
            EXPECT_EQ(items[j]->text(), expected[i].items[j]);
            EXPECT_EQ(items[j]->objectName(), expected[i].names[j]);
            EXPECT_TRUE(items[j]->shortcut().isEmpty()) << items[j]->text().toStdString();
            EXPECT_FALSE(items[j]->text().contains(QLatin1Char('&')));
        }
        EXPECT_FALSE(entry->text().contains(QLatin1Char('&')));
        EXPECT_TRUE(entry->shortcut().isEmpty());
    }
}

TEST_F(MainWindowLayout, BackgroundIsTheButtonFaceColour) {
    // A scheme whose button face differs from its window colour.
    const QPalette saved = QApplication::palette();
    QPalette scheme = saved;
    scheme.setColor(QPalette::Button, QColor(0xd4, 0xd0, 0xc8));
    scheme.setColor(QPalette::Window, QColor(0xff, 0xf0, 0xf0));
    QApplication::setPalette(scheme);
    QCoreApplication::processEvents();

    EXPECT_EQ(Form().palette().color(QPalette::Window), QColor(0xd4, 0xd0, 0xc8));
    // The 3-pixel strip right of the page control shows the window background.
    const QImage shot = Form().grab().toImage();
    const QPoint strip = ClientArea()->mapTo(&Form(), QPoint(506, 100));
    EXPECT_EQ(QColor(shot.pixel(strip)), QColor(0xd4, 0xd0, 0xc8));

    QApplication::setPalette(saved);
}

TEST_F(MainWindowLayout, IconIsTheProgramsOwn) {
    const QImage own = QImage(QStringLiteral(":/icons/konsola.xpm"));
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.size(), QSize(16, 16));
    const QImage shown = Form().windowIcon().pixmap(16, 16).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
              own.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(MainWindowLayout, LongStatusTextIsCutOffAndMovesNothing) {
    const auto* bar = Child<QStatusBar>("StatusBar1");
    const QLabel* panel = bar->findChild<QLabel*>();
    const QRect panelBefore = panel->geometry();
    const QSize windowBefore = Form().size();

    const QString longText =
        QStringLiteral("Błąd otwarcia portu ") + QString(400, QLatin1Char('X'));
    Form().SetStatusText(longText, QStringLiteral("/dev/ttyS3: Permission denied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Form().StatusText(), longText);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("/dev/ttyS3: Permission denied"));
    EXPECT_EQ(panel->geometry(), panelBefore);
    EXPECT_EQ(bar->geometry(), QRect(0, 276, 508, 19));
    EXPECT_EQ(Form().size(), windowBefore);
    EXPECT_FALSE(panel->wordWrap());

    Form().SetStatusText(QStringLiteral("Port: COM1"), QString());
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Port: COM1"));
    EXPECT_EQ(bar->toolTip(), QString());
}

}  // namespace
