// The About dialog: its form, the home-page line that only looks like a link,
// and the keyboard.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "dialogs/about.h"
#include "platform/gui/Colors.h"
#include "tests/dialogs/DialogTesting.h"

namespace {

using dialogtest::Press;
using dialogtest::ShowActive;

// Records every address the desktop would be asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "mailto", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

// The first row of image that holds a pixel other than its bottom-right
// one, the background there; -1 when there is none.
int FirstInkedRow(const QImage& image) {
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                return y;
            }
        }
    }
    return -1;
}

// Where the ink of a label's text starts when its character cell is at the
// top of the label.
int FirstInkedRowAtTheTop(const QLabel& label) {
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(label.font());
    painter.setPen(Qt::black);
    painter.drawText(0, label.fontMetrics().ascent(), label.text());
    painter.end();
    return FirstInkedRow(image);
}

class AboutTest : public ::testing::Test {
protected:
    // A new dialog owned by the main window's stand-in, as Oprogramie1Click makes it.
    TForm2* Open() {
        Form2 = new TForm2(&owner);
        return Form2;
    }
    static QPushButton* Ok(QWidget* d) { return d->findChild<QPushButton*>("Button1"); }

    dialogtest::NoErrorBoxes boxes;
    QWidget owner;
};

// The frame, the font and the modal run are the dialogs' shared ones
// (DialogFormTest.cpp).
TEST_F(AboutTest, FormHasItsGroupBoxButtonAndTexts) {
    TForm2* d = Open();
    auto* group = d->findChild<QGroupBox*>("GroupBox1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->geometry(), QRect(0, 0, 338, 127));
    EXPECT_TRUE(group->title().isEmpty());

    auto* ok = Ok(d);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(QRect(ok->mapTo(d, QPoint(0, 0)), ok->size()), QRect(248, 88, 75, 25));

    // The static texts start where the form puts them, take the width of
    // their whole text and the form's height of 17, and stay inside the
    // group box. The text sits at the top of those 17 rows.
    struct Text {
        const char* name;
        QPoint at;
        QString text;
    };
    const Text texts[] = {
        {"StaticText1", {24, 16}, QStringLiteral("Nazwa programu: Konsola NERU")},
        {"StaticText2", {24, 32}, QStringLiteral("Wersja: 1.2")},
        {"StaticText4", {24, 64}, QStringLiteral("Strona domowa: https://konsola.example.org/")},
    };
    for (const Text& t : texts) {
        auto* label = d->findChild<QLabel*>(t.name);
        ASSERT_NE(label, nullptr) << t.name;
        EXPECT_EQ(label->text(), t.text) << t.name;
        EXPECT_EQ(label->mapTo(d, QPoint(0, 0)), t.at) << t.name;
        const int textWidth = label->fontMetrics().horizontalAdvance(t.text);
        EXPECT_GE(label->width(), textWidth) << t.name;
        EXPECT_LE(label->width(), textWidth + 8) << t.name;  // sized to it, not to a fixed box
        EXPECT_EQ(label->height(), 17) << t.name;
        EXPECT_TRUE(group->rect().contains(label->geometry())) << t.name;
        EXPECT_EQ(FirstInkedRow(label->grab().toImage()), FirstInkedRowAtTheTop(*label)) << t.name;
    }
}

TEST_F(AboutTest, HomePageLineLooksLikeALinkAndDoesNothingWhenClicked) {
    UrlRecorder urls;
    TForm2* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    auto* link = d->findChild<QLabel*>("StaticText4");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(link->font().pixelSize(), 11);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // Drawn in blue; the other lines are not.
    auto bluePixels = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixelColor(x, y) == QColor(0, 0, 255) ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(bluePixels(link), 20);
    EXPECT_EQ(bluePixels(d->findChild<QLabel*>("StaticText1")), 0);

    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mouseClick(link, button, Qt::NoModifier, link->rect().center());
        QTest::mouseDClick(link, button, Qt::NoModifier, link->rect().center());
    }
    QCoreApplication::processEvents();  // whatever the clicks set going
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Ok(d));
    EXPECT_FALSE(link->hasSelectedText());
}

TEST_F(AboutTest, OkIsTheOnlyControlThatTakesTheFocus) {
    TForm2* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    EXPECT_EQ(QApplication::focusWidget(), Ok(d));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
        Press(key);
        EXPECT_EQ(QApplication::focusWidget(), Ok(d));
    }
    for (QLabel* label : d->findChildren<QLabel*>()) {
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
        EXPECT_EQ(QApplication::focusWidget(), Ok(d)) << label->objectName().toStdString();
    }
}

TEST_F(AboutTest, EnterOrSpaceClosesEscDoesNothing) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},
        {Qt::Key_Escape, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TForm2* d = Open();
        ASSERT_TRUE(ShowActive(*d));
        Press(c.key, c.modifiers);
        EXPECT_EQ(d->isVisible(), !c.closes);
        d->Close();
    }
}

}  // namespace

#include "AboutTest.moc"
