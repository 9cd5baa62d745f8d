// The main window as the user sees it, read from the live widgets: every
// component's place and size in client pixels, texts, fonts, tab order,
// window flags, background, menu.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>

#include "console/view/Console.h"
#include "controls/GradientLabel.h"
#include "platform/gui/Colors.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/controls/LabelTesting.h"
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

    EXPECT_EQ(InClient(Child("StatusBar1")).bottom(), 294);
}

// The page of the page control: 477 x 251, 4 pixels inside the frame that
// starts under the last 2 pixels of the 22-pixel tab strip on the left; the
// console above the button panel, nothing else on it.
TEST_F(MainWindowLayout, TheConsolePageIs477By251BesideTheTabs) {
    // For ConsolePage.Is477By251InEveryStyle, which runs this test in each
    // style.
    RecordProperty("style", QApplication::style()->name().toStdString());
    auto* pages = Child<QTabWidget>("PageControl1");
    ASSERT_NE(pages, nullptr);
    QWidget* page = Child("TabSheet2");
    EXPECT_EQ(QRect(page->mapTo(pages, QPoint(0, 0)), page->size()), QRect(24, 4, 477, 251));
    EXPECT_EQ(pages->tabPosition(), QTabWidget::West);
    const QTabBar* tabs = pages->tabBar();
    const QRect tabsInControl(tabs->mapTo(pages, QPoint(0, 0)), tabs->size());
    EXPECT_EQ(tabsInControl.left(), 0);
    EXPECT_EQ(tabsInControl.width(), 22);
    EXPECT_TRUE(QRect(0, 0, 505, 259).contains(tabsInControl));
    EXPECT_EQ(InClient(Child("Memo1")), QRect(24, 21, 477, 210));
    EXPECT_EQ(InClient(Child("Panel1")), QRect(24, 231, 477, 41));
}

// The page in every style Qt offers here. A style is the program's from its
// start (-style, or the desktop's), and the page control takes its metrics
// from that one, so each style gets a run of this program of its own, with
// only the test above.
TEST(ConsolePage, Is477By251InEveryStyle) {
    const QStringList styles = QStyleFactory::keys();
    ASSERT_FALSE(styles.isEmpty());
    for (const QString& style : styles) {
        SCOPED_TRACE(style.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString report = dir.filePath(QStringLiteral("report.json"));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral(
                 "--gtest_filter=MainWindowLayout.TheConsolePageIs477By251BesideTheTabs"),
             QStringLiteral("--gtest_output=json:") + report, QStringLiteral("-style"), style});
        ASSERT_TRUE(run.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();

        // It ran the one test, in that style.
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << output.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(json[QStringLiteral("tests")].toInt(), 1);
        EXPECT_EQ(json[QStringLiteral("failures")].toInt(), 0);
        const QJsonObject test =
            json[QStringLiteral("testsuites")][0][QStringLiteral("testsuite")][0].toObject();
        EXPECT_EQ(test[QStringLiteral("style")].toString().toLower(), style.toLower());
    }
}

TEST_F(MainWindowLayout, TextsAndComponentSettings) {
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Konsola NERU"));

    // The caption strip as drawn: from the button face to blue in bands of
    // 4 pixels, the caption in white at its right end.
    {
        const labeltest::FixedScheme scheme;
        auto* strip = Child<TGradientLabel>("GradientLabel1");
        ASSERT_NE(strip, nullptr);
        const QString caption = QStringLiteral("Kestrona International ");
        QImage expected = labeltest::Picture(508, 17, [](int x, int) {
            return labeltest::BandColor(labeltest::kFace, labeltest::kBlue, x / 4, 127);
        });
        labeltest::DrawReferenceText(expected, caption, 508 - labeltest::TextWidth(caption), 0,
                                     labeltest::kWhite);
        EXPECT_TRUE(labeltest::SameImage(labeltest::Render(*strip), expected));
    }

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

// The columns of image left of x are those of other.
bool SameLeftPart(const QImage& image, const QImage& other, int x) {
    return image.copy(0, 0, x, image.height()) == other.copy(0, 0, x, other.height());
}

// Whether any pixel of image's columns from x on differs from background.
bool InkFrom(const QImage& image, int x, QRgb background) {
    for (int y = 0; y < image.height(); ++y) {
        for (int i = x; i < image.width(); ++i) {
            if (image.pixel(i, y) != background) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(MainWindowLayout, LongStatusTextIsCutOffAndMovesNothing) {
    auto* bar = Child<QStatusBar>("StatusBar1");
    QLabel* panel = bar->findChild<QLabel*>();
    const QRect panelBefore = panel->geometry();
    const QSize windowBefore = Form().size();

    // The beginning alone, as the panel draws it.
    const QString beginning = QStringLiteral("Błąd otwarcia portu ");
    Form().SetStatusText(beginning, QString());
    const QImage shortShown = panel->grab().toImage();
    const QRgb background = shortShown.pixel(shortShown.width() - 1, shortShown.height() / 2);

    Form().SetStatusText(beginning + QString(400, QLatin1Char('X')),
                         QStringLiteral("/dev/ttyS3: Permission denied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), panelBefore);
    EXPECT_EQ(bar->geometry(), QRect(0, 276, 508, 19));
    EXPECT_EQ(Form().size(), windowBefore);

    // Drawn from its beginning on one line, and cut off at the panel's end:
    // the X's run into the panel's last character width.
    const QImage longShown = panel->grab().toImage();
    const QRect text = panel->contentsRect();
    const int beginningEnds = text.left() + panel->fontMetrics().horizontalAdvance(beginning);
    EXPECT_TRUE(SameLeftPart(longShown, shortShown, beginningEnds - 1));
    EXPECT_TRUE(
        InkFrom(longShown, text.right() - panel->fontMetrics().horizontalAdvance('X'), background));
    EXPECT_FALSE(InkFrom(shortShown, beginningEnds, background));

    // Hovering over the status line shows the reason; with none, nothing.
    auto hover = [&] {
        QHelpEvent event(QEvent::ToolTip, panel->rect().center(),
                         panel->mapToGlobal(panel->rect().center()));
        QCoreApplication::sendEvent(panel, &event);
    };
    hover();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("/dev/ttyS3: Permission denied"));

    Form().SetStatusText(QStringLiteral("Port: COM1"), QString());
    QToolTip::hideText();
    ASSERT_TRUE(apptest::WaitFor([] { return !QToolTip::isVisible(); }));
    hover();
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
}

}  // namespace
