// The port settings dialog as the user sees and drives it: its form, the
// completion in PortBox, the keyboard, and what each opening shows.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <memory>
#include <vector>

#include "dialogs/setport.h"
#include "platform/gui/Fonts.h"
#include "serial/PortConnection.h"
#include "serial/PortSetting.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"

namespace {

using dialogtest::Press;
using dialogtest::ShowActive;
using dialogtest::Type;

// Runs the real port dialog with synthetic keys and clicks and reads the result from its widgets,
// found by object name. Open builds a dialog from the fixture's connection, whose port name
// decides the text PortBox starts with. Press and Type name no target widget, so a test that sends
// keys first brings the dialog up with ShowActive and relies on the focus. Some tests also look
// past the widgets, at the stored setting, the connection's name and the ports file. Several open
// one dialog after another on the same connection, so what a pass leaves there reaches the next
// one.
class CommSetTest : public dialogtest::PortDialogTest {
protected:
    // A new dialog owned by the main window's stand-in, as Port1Click makes it.
    TCommSet* Open() {
        // CommSet only points at the latest dialog and is overwritten by the next call. The
        // parent, owner, is what deletes the dialog, unless a test deletes it sooner, which takes
        // it off the parent's list of children.
        CommSet = new TCommSet(&owner, connection);
        return CommSet;
    }
    static QComboBox* Box(QWidget* d) { return d->findChild<QComboBox*>("PortBox"); }
    static QPushButton* Button(QWidget* d, const char* name) {
        return d->findChild<QPushButton*>(name);
    }
};

// The frame, the font and the modal run are the dialogs' shared ones
// (DialogFormTest.cpp).
TEST_F(CommSetTest, ComponentsSitWhereTheFormPutsThem) {
    TCommSet* d = Open();
    struct Component {
        const char* name;
        const char* kind;
        QRect client;  // left/top in the dialog's client area, width x height
        // Null for Panel1: a plain QFrame passes none of the three casts below, so its text is not
        // compared.
        const char* text;
    };
    const Component components[] = {
        {"Panel1", "QFrame", {0, 0, 188, 116}, nullptr},
        {"Label1", "QLabel", {16, 16, 75, 13}, "Port szeregowy:"},
        {"PortBox", "QComboBox", {16, 32, 145, 21}, "COM1"},
        {"Button2", "QPushButton", {104, 72, 75, 25}, "Anuluj"},
        {"Button1", "QPushButton", {16, 72, 75, 25}, "OK"},
    };
    for (const Component& c : components) {
        auto* w = d->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        // inherits accepts subclasses too, so a control may be a class derived from the one named
        // here.
        EXPECT_TRUE(w->inherits(c.kind)) << c.name;
        // mapTo adds up the offsets of the parents in between, so the table holds dialog
        // coordinates even for a control nested in another.
        EXPECT_EQ(QRect(w->mapTo(d, QPoint(0, 0)), w->size()), c.client) << c.name;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(box->currentText(), QString::fromUtf8(c.text));
        }
    }
    QComboBox* box = Box(d);
    EXPECT_TRUE(box->isEditable());
    // The text of an editable box can differ from the selected item, so the index is checked apart
    // from the text.
    EXPECT_EQ(box->currentIndex(), 0);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"COM1", "COM2", "COM3", "COM4"}));
}

// A style whose menu and list items are taller than their text, as desktop
// styles make them.
class RoomyItems : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Depending on the style, a combo box popup sizes its rows as menu items or as list view
        // items, so both kinds grow. A row of 13 pixels would become 22 if the dialog took its
        // height from the style.
        if (type == CT_MenuItem || type == CT_ItemViewItem) {
            s.rheight() += 9;
        }
        return s;
    }
};

TEST_F(CommSetTest, DropDownListItemsAre13PixelsHighInAnyStyle) {
    // The name is kept, not the pointer, because setStyle deletes the style it replaces.
    const QString original = QApplication::style()->name();
    for (const QString& key : QStyleFactory::keys()) {
        for (const bool roomy : {false, true}) {
            SCOPED_TRACE(testing::Message() << key.toStdString() << (roomy ? ", roomy" : ""));
            QStyle* style = QStyleFactory::create(key);
            // The application takes ownership of the style, and RoomyItems takes ownership of the
            // one it wraps, so a new pair is created on each pass.
            QApplication::setStyle(roomy ? new RoomyItems(style) : style);
            // Deleted at the end of the pass, before the next style is set, so the dialog lives
            // under one style only.
            std::unique_ptr<TCommSet> d(Open());
            ASSERT_TRUE(ShowActive(*d));
            QComboBox* box = Box(d.get());
            box->showPopup();
            QAbstractItemView* list = box->view();
            ASSERT_TRUE(list->isVisible());
            // Rows are measured from the first one, as a style may put a margin above it. The
            // fourth row must then start at top + 39, which also rules out gaps between rows.
            const int top = list->visualRect(box->model()->index(0, box->modelColumn())).top();
            for (int i = 0; i < box->count(); ++i) {
                const QRect item = list->visualRect(box->model()->index(i, box->modelColumn()));
                EXPECT_EQ(item.height(), 13) << box->itemText(i).toStdString();
                EXPECT_EQ(item.top(), top + 13 * i) << box->itemText(i).toStdString();
            }
            box->hidePopup();
        }
    }
    QApplication::setStyle(original);
}

TEST_F(CommSetTest, OpensWithTheFocusInThePortBoxAndTabsToAnulujThenOk) {
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    QComboBox* box = Box(d);
    EXPECT_EQ(QApplication::focusWidget(), box);
    EXPECT_EQ(box->lineEdit()->selectedText(), QStringLiteral("COM1"));  // typing replaces it
    // Repeated after each Tab because an auto-default button in a QDialog becomes the default one
    // when it gets the focus, and Enter would then press it.
    auto noDefaultButton = [&] {
        for (QPushButton* button : d->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        }
    };
    noDefaultButton();

    // The fourth Tab goes past PortBox to Button2 again, which shows that the order wraps and has
    // no other stop. Backtab from there must lead back to PortBox.
    const char* const order[] = {"Button2", "Button1", "PortBox", "Button2"};
    for (const char* name : order) {
        Press(Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
        noDefaultButton();
    }
    Press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), box);
}

// One keystroke and what the box shows after it. "\b" stands for Backspace.
struct Keystroke {
    const char16_t* key;
    const char16_t* text;
    const char16_t* selected;  // the completed remainder, selected at the end
};

// The keys of a case build on one another: a row gives the box after all keys so far. The list
// must not be empty, since its last row is also the text expected after leaving the box.
struct CompletionCase {
    const char* name;
    std::vector<Keystroke> keys;
};

TEST_F(CommSetTest, TypingCompletesToTheFirstItemAndKeepsTheTypedCase) {
    // In "com3", "c" finds COM1 first and shows "cOM1" with "OM1" selected; "o" replaces that
    // selection and gives "coM1"; "3" rules COM1 out and completes "com3" with nothing left to
    // select. Backspace on "coM1" removes just the selected "M1", and "co" must not be completed
    // again, or deleting would get nowhere.
    const CompletionCase cases[] = {
        {"c", {{u"c", u"cOM1", u"OM1"}}},
        {"co", {{u"c", u"cOM1", u"OM1"}, {u"o", u"coM1", u"M1"}}},
        {"C", {{u"C", u"COM1", u"OM1"}}},
        {"com3",
         {{u"c", u"cOM1", u"OM1"},
          {u"o", u"coM1", u"M1"},
          {u"m", u"com1", u"1"},
          {u"3", u"com3", u""}}},
        {"cOm4",
         {{u"c", u"cOM1", u"OM1"},
          {u"O", u"cOM1", u"M1"},
          {u"m", u"cOm1", u"1"},
          {u"4", u"cOm4", u""}}},
        {"x", {{u"x", u"x", u""}, {u"c", u"xc", u""}}},
        {"cx", {{u"c", u"cOM1", u"OM1"}, {u"x", u"cx", u""}}},
        {"COM12",
         {{u"C", u"COM1", u"OM1"},
          {u"O", u"COM1", u"M1"},
          {u"M", u"COM1", u"1"},
          {u"1", u"COM1", u""},
          {u"2", u"COM12", u""}}},
        {"COM5 and further",
         {{u"C", u"COM1", u"OM1"},
          {u"O", u"COM1", u"M1"},
          {u"M", u"COM1", u"1"},
          {u"5", u"COM5", u""},
          {u"0", u"COM50", u""},
          {u" ", u"COM50 ", u""}}},
        {"Łódź",
         {{u"Ł", u"Ł", u""}, {u"ó", u"Łó", u""}, {u"d", u"Łód", u""}, {u"ź", u"Łódź", u""}}},
        {"Backspace keeps what was typed",
         {{u"c", u"cOM1", u"OM1"},
          {u"o", u"coM1", u"M1"},
          {u"\b", u"co", u""},
          {u"\b", u"c", u""},
          {u"o", u"coM1", u"M1"}}},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCommSet* d = Open();
        ASSERT_TRUE(ShowActive(*d));
        QLineEdit* edit = Box(d)->lineEdit();
        for (const Keystroke& k : c.keys) {
            const QString key = QString::fromUtf16(k.key);
            SCOPED_TRACE(key.toStdString());
            if (key == u"\b") {
                Press(Qt::Key_Backspace);
            } else {
                Type(key);
            }
            const QString text = QString::fromUtf16(k.text);
            const QString selected = QString::fromUtf16(k.selected);
            EXPECT_EQ(edit->text(), text);
            EXPECT_EQ(edit->selectedText(), selected);
            if (!selected.isEmpty()) {
                // For "coM1" with "M1" selected the start is 4 - 2 = 2, right behind the typed
                // letters, so the next key replaces the completion.
                EXPECT_EQ(edit->selectionStart(), text.size() - selected.size());
            } else {
                // Without a selection selectionStart is -1, so the cursor position is checked
                // instead.
                EXPECT_EQ(edit->cursorPosition(), text.size());
            }
        }
        // Leaving the box keeps the text as typed.
        Press(Qt::Key_Tab);
        EXPECT_EQ(Box(d)->currentText(), QString::fromUtf16(c.keys.back().text));
        d->Close();
    }
}

TEST_F(CommSetTest, TextOfAnyLengthCanBeTyped) {
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    QLineEdit* edit = Box(d)->lineEdit();
    // Longer than the 32767 characters a QLineEdit takes by default, so the text would be cut if
    // that limit still held.
    const QString pasted(40000, QLatin1Char('k'));
    edit->insert(pasted);  // in place of the selected "COM1", as a paste would
    Type(QStringLiteral("x"));
    EXPECT_EQ(edit->text(), pasted + QLatin1Char('x'));
}

// Enter acts only on a button that has the focus; Esc does nothing.
TEST_F(CommSetTest, EnterActsOnlyOnTheFocusedButtonAndEscDoesNothing) {
    struct Case {
        const char* focus;
        Qt::Key key;
        bool closes;
        bool stores;
    };
    const Case cases[] = {
        {"PortBox", Qt::Key_Return, false, false}, {"PortBox", Qt::Key_Enter, false, false},
        {"PortBox", Qt::Key_Escape, false, false}, {"Button2", Qt::Key_Return, true, false},
        {"Button2", Qt::Key_Escape, false, false}, {"Button2", Qt::Key_Space, true, false},
        {"Button1", Qt::Key_Escape, false, false}, {"Button1", Qt::Key_Return, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
        TCommSet* d = Open();
        ASSERT_TRUE(ShowActive(*d));
        // In lower case on purpose: a box that swapped the text for its matching item would show
        // "COM3", and one that inserted it on Enter would have five items.
        Type(QStringLiteral("com3"));
        d->findChild<QWidget*>(c.focus)->setFocus(Qt::TabFocusReason);
        // Qt::Key_Enter is the key on the numeric keypad and comes with its modifier; Key_Return
        // is the main one.
        Press(c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // A closed dialog is hidden but still exists, so it and its box can be read here.
        EXPECT_EQ(d->isVisible(), !c.closes);
        EXPECT_EQ(StoreWritten(), c.stores);
        EXPECT_EQ(Box(d)->count(), 4);                             // nothing added to the list
        EXPECT_EQ(Box(d)->currentText(), QStringLiteral("com3"));  // nor the text changed
        if (c.stores) {
            EXPECT_EQ(serial::ReadPortSetting("Port"), "com3");
            EXPECT_EQ(connection.PortName(), "com3");
            // The setting and the name are cleared so that a row following a storing one starts
            // without them; otherwise its checks would see the old values.
            QFile::remove(config.Path("registry.reg"));
            connection.SetPortName("");
        } else {
            EXPECT_TRUE(connection.PortName().isEmpty());
        }
        d->Close();
    }
}

// Each opening shows the current port name (the form's "COM1" when there is
// none), never what was typed into an earlier dialog.
TEST_F(CommSetTest, EachOpeningShowsTheCurrentPortName) {
    struct Case {
        QByteArray name;
        const char16_t* shown;
    };
    // The last name is split in two because a hex escape takes in all hex digits that follow:
    // "\xf3d" would be read as one character.
    const Case cases[] = {
        {"", u"COM1"},
        {"COM3", u"COM3"},
        {"com2", u"com2"},
        {"COM7", u"COM7"},
        {"\xa3\xf3"
         "d\x9f",
         u"Łódź"},  // Windows-1250
    };
    for (const Case& c : cases) {
        connection.SetPortName(c.name);
        TCommSet* first = Open();
        ASSERT_TRUE(ShowActive(*first));
        EXPECT_EQ(Box(first)->currentText(), QString::fromUtf16(c.shown));
        Type(QStringLiteral("COM4"));
        QTest::mouseClick(Button(first, "Button2"), Qt::LeftButton);

        TCommSet* second = Open();
        // The second dialog is not shown, so the name must be in the box once the dialog is
        // constructed.
        EXPECT_EQ(Box(second)->currentText(), QString::fromUtf16(c.shown));
        EXPECT_FALSE(first->isVisible());
        EXPECT_EQ(first->parent(), &owner);  // hidden, kept until the owner goes
    }
    EXPECT_FALSE(StoreWritten());
}

// Each item tells what stands behind its name: the devices found get their
// names as the dialog opens, except the kernel's console (here on ttyS3,
// COM4's default), which gets none and is not opened by default.
TEST_F(CommSetTest, EachItemsTooltipTellsWhatStandsBehindItsName) {
    testsupport::FakeSystem system;
    testsupport::FakeSystem::Tty arduino;
    arduino.name = "ttyACM0";
    arduino.dev = "166:0";
    arduino.byId = "usb-Arduino_Uno_7543-if00";
    // Copied from arduino, so name, device number and by-id link must all be replaced to make it a
    // separate device.
    testsupport::FakeSystem::Tty ftdi = arduino;
    ftdi.name = "ttyUSB0";
    ftdi.dev = "188:0";
    ftdi.byId = "usb-FTDI_FT232R_USB_UART_A1-if00-port0";
    ftdi.product = "FT232R USB UART";
    testsupport::FakeSystem::Tty console;
    console.name = "ttyS3";
    // Linux numbers ttyS ports from minor 64 under major 4, so ttyS3 is 4:67.
    console.dev = "4:67";
    console.uartType = 4;
    console.kernelConsole = true;
    system.Plug(arduino);
    system.Plug(ftdi);
    const QByteArray consoleNode = system.Plug(console);
    // COM3 is taken by an absent device, so the two adapters get the free names COM1 and COM2.
    config.Put("ports", "COM3=/dev/serial/by-id/usb-away-if00\n");
    connection.SetPortName("COM2");

    TCommSet* d = Open();
    // Indexed like the items, COM1 first. Only the second adapter was given a product, hence its
    // extra line.
    const QString tips[] = {
        QFile::decodeName(system.ById(arduino.byId)) + "\nconnected",
        QFile::decodeName(system.ById(ftdi.byId)) + "\nFT232R USB UART\nconnected",
        QStringLiteral("/dev/serial/by-id/usb-away-if00\nnot connected"),
        QFile::decodeName(consoleNode) +
            "\nconnected\nthe kernel's console is on this port: konsola opens it only where "
            "the ports file names it",
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Box(d)->itemData(i, Qt::ToolTipRole).toString(), tips[i]) << "COM" << i + 1;
        EXPECT_EQ(Box(d)->itemText(i), QStringLiteral("COM%1").arg(i + 1));
    }
    EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM2"));
    // The line already in the file stays first and the new names are appended; COM4 gets no line.
    EXPECT_EQ(config.Get("ports"),
              "COM3=/dev/serial/by-id/usb-away-if00\nCOM1=" + system.ById(arduino.byId) +
                  "\nCOM2=" + system.ById(ftdi.byId) + "\n");
}

}  // namespace
