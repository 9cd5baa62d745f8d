// The start-up sequence inside the main window's construction: the About
// dialog first, the remembered port (or the one given on the command line),
// the port settings dialog only when that is empty, open port, the receiver;
// and the failures it can meet.
// Ports are simulated devices on pseudo-terminals.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <optional>

#include "console/view/Console.h"
#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "platform/system/Comm.h"
#include "platform/system/Thread.h"
#include "serial/PortConnection.h"
#include "serial/PortSetting.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/ThreadCreation.h"
#include "tests/support/WholeText.h"
#include "tools/device/SimDevice.h"

namespace {

using apptest::WaitFor;

struct StartUpCase {
    const char* name;
    const char* stored;   // the "Port" value line; nullptr: nothing stored
    const char* given;    // the port given on the command line; nullptr: none
    const char* typed;    // the settings dialog's answer; nullptr: cancelled
    QStringList dialogs;  // modal widgets in the order they came
    const char* status;
    QStringList boxes;
    bool receiver;           // a receiver runs afterwards
    bool receives;           // bytes of the device on COM1/COM2 reach the console
    const char* remembered;  // the store's "Port" afterwards; nullptr: the store unchanged
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUp : public apptest::MainWindowTest,
                public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, DialogsStatusAndReceiverAsTheStoredOrGivenPortDecides) {
    const StartUpCase& c = GetParam();
    device::SimDevice com1;
    device::SimDevice com2;
    MapPorts("COM1=" + QByteArray::fromStdString(com1.PortPath()) +
             "\nCOM2=" + QByteArray::fromStdString(com2.PortPath()) +
             "\nCOM4=" + ConfigPath(QStringLiteral("no-such-device")).toUtf8() + "\n");
    if (c.stored != nullptr) {
        Store(c.stored);
    }

    // What the user sees while each start-up dialog is up.
    std::vector<bool> mainWindowVisible;
    std::vector<bool> form1Set;
    auto look = [&] {
        mainWindowVisible.push_back(Form1 != nullptr && Form1->isVisible());
        form1Set.push_back(Form1 != nullptr);
    };
    driver_.Then([&](QWidget* modal) {
        look();
        modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    if (c.dialogs.size() > 1) {
        const QString typed = c.typed != nullptr ? QString::fromLatin1(c.typed) : QString();
        driver_.Then([&, typed, confirm = c.typed != nullptr](QWidget* modal) {
            look();
            modal->findChild<QComboBox*>(QStringLiteral("PortBox"))->setEditText(typed);
            modal->findChild<QPushButton*>(QLatin1String(confirm ? "Button1" : "Button2"))->click();
        });
    }
    testsupport::ErrorBoxSpy boxes;
    TForm1& form = Build(c.given != nullptr ? std::optional<QByteArray>(c.given) : std::nullopt);

    EXPECT_EQ(driver_.Seen(), c.dialogs);
    EXPECT_EQ(driver_.Unexpected(), QStringList());
    EXPECT_EQ(mainWindowVisible, std::vector<bool>(std::size_t(c.dialogs.size()), false));
    EXPECT_EQ(form1Set, std::vector<bool>(std::size_t(c.dialogs.size()), true));
    EXPECT_EQ(Form1, &form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(boxes.shown, c.boxes);
    EXPECT_EQ(form.Port().ReceiverRunning(), c.receiver);
    if (c.remembered != nullptr) {
        EXPECT_EQ(serial::ReadPortSetting("Port"), QByteArray(c.remembered));
    } else if (c.stored == nullptr) {
        EXPECT_FALSE(QFile::exists(ConfigPath(QStringLiteral("registry.reg"))))
            << "a port is stored";
    } else {
        EXPECT_EQ(apptest::ReadFile(ConfigPath(QStringLiteral("registry.reg"))),
                  apptest::Registry(c.stored))
            << "the store is left as it was";
    }

    // Received text reaches the console from the receiver's start on, before
    // the window is shown.
    const char line[] = "$GPGGA,123519,4807.038,N\r\n";
    ASSERT_TRUE(com1.Write(line, sizeof line - 1));
    ASSERT_TRUE(com2.Write(line, sizeof line - 1));
    if (c.receives) {
        EXPECT_TRUE(WaitFor([&] {
            return testsupport::WholeText(*form.Memo1()) == QByteArray(line);
        })) << testsupport::WholeText(*form.Memo1()).toStdString();
    } else {
        // Nobody reads the devices: each can be opened exclusively, and the
        // line waits whole in its input queue.
        for (const device::SimDevice* device : {&com1, &com2}) {
            const platform::HANDLE own =
                platform::CreateFileA(QByteArray::fromStdString(device->PortPath()),
                                      platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
            ASSERT_NE(own, platform::INVALID_HANDLE_VALUE) << "the program holds the device";
            EXPECT_TRUE(WaitFor([&] {
                platform::DWORD queued = 0;
                return platform::GetInQueue(own, &queued) && queued == sizeof line - 1;
            })) << "the line was read";
            platform::CloseHandle(own);
        }
        EXPECT_EQ(testsupport::WholeText(*form.Memo1()), QByteArray());
    }
}

// A port given on the command line, taken without the settings dialog: About
// alone, no error box, a receiver started, nothing stored.
StartUpCase Given(const char* name, const char* stored, const char* given, const char* status,
                  bool receives) {
    return {name, stored, given, nullptr, {"TForm2"}, status, {}, true, receives, nullptr};
}

const StartUpCase kCases[] = {
    {"nothing_stored_COM2_confirmed",
     nullptr,
     nullptr,
     "COM2",
     {"TForm2", "TCommSet"},
     "Port: COM2",
     {},
     true,
     true,
     "COM2"},
    {"nothing_stored_dialog_cancelled",
     nullptr,
     nullptr,
     nullptr,
     {"TForm2", "TCommSet"},
     "Błąd otwarcia portu ",
     {},
     true,
     false,
     ""},
    {"empty_text_stored",
     "\"Port\"=\"\"",
     nullptr,
     "COM1",
     {"TForm2", "TCommSet"},
     "Port: COM1",
     {},
     true,
     true,
     "COM1"},
    {"COM1_stored_and_present",
     "\"Port\"=\"COM1\"",
     nullptr,
     nullptr,
     {"TForm2"},
     "Port: COM1",
     {},
     true,
     true,
     "COM1"},
    {"COM4_stored_and_absent",
     "\"Port\"=\"COM4\"",
     nullptr,
     nullptr,
     {"TForm2"},
     "Błąd otwarcia portu COM4",
     {},
     true,
     false,
     "COM4"},
    {"a_number_stored",
     "\"Port\"=dword:00000003",
     nullptr,
     nullptr,
     {"TForm2"},
     "",
     {"Invalid data type for 'Port'"},
     false,
     false,
     nullptr},
    // A port given on the command line stands for the remembered one, whatever
    // that is, and is not stored.
    Given("COM1_stored_COM2_given", "\"Port\"=\"COM1\"", "COM2", "Port: COM2", true),
    Given("nothing_stored_COM2_given", nullptr, "COM2", "Port: COM2", true),
    Given("a_number_stored_COM1_given", "\"Port\"=dword:00000003", "COM1", "Port: COM1", true),
    Given("COM1_stored_a_name_of_no_port_given", "\"Port\"=\"COM1\"", "com7",
          "Błąd otwarcia portu com7", false),
    // An empty name is no port: the settings dialog is offered, and only
    // confirming it stores a port.
    {"COM1_stored_an_empty_name_given_dialog_cancelled",
     "\"Port\"=\"COM1\"",
     "",
     nullptr,
     {"TForm2", "TCommSet"},
     "Błąd otwarcia portu ",
     {},
     true,
     false,
     nullptr},
    {"COM1_stored_an_empty_name_given_COM2_confirmed",
     "\"Port\"=\"COM1\"",
     "",
     "COM2",
     {"TForm2", "TCommSet"},
     "Port: COM2",
     {},
     true,
     true,
     "COM2"},
};

INSTANTIATE_TEST_SUITE_P(Stored, StartUp, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StartUpFailure : public apptest::MainWindowTest {};

TEST_F(StartUpFailure, PortThatCannotBeOpenedShowsTheReasonInTheTooltipAndNoBox) {
    const QString missing = ConfigPath(QStringLiteral("ttyUSB9"));
    MapPorts("COM4=" + missing.toUtf8() + "\n");
    Store("\"Port\"=\"COM4\"");
    CloseAbout();
    testsupport::ErrorBoxSpy boxes;
    TForm1& form = Build();
    EXPECT_EQ(form.StatusText(), QStringLiteral("Błąd otwarcia portu COM4"));
    const QString tip = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->toolTip();
    EXPECT_TRUE(tip.contains(missing)) << tip.toStdString();
    EXPECT_EQ(boxes.shown, QStringList());
}

TEST_F(StartUpFailure, ThreadThatCannotBeCreatedEndsTheSequenceWithItsBox) {
    device::SimDevice com1;
    MapPorts("COM1=" + QByteArray::fromStdString(com1.PortPath()) + "\n");
    Store("\"Port\"=\"COM1\"");
    CloseAbout();
    testsupport::ErrorBoxSpy boxes;
    {
        testsupport::ThreadCreationFailure failure(EAGAIN);
        Build();
    }
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("Thread creation error: ")))
        << boxes.shown[0].toStdString();
    EXPECT_TRUE(boxes.shown[0].endsWith(QLatin1Char('.')));
    EXPECT_EQ(boxes.captions, QStringList{QStringLiteral("konsolaNERQ")});
    // The port had been opened before; the window is built and usable.
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Port: COM1"));
    EXPECT_FALSE(Form().Port().ReceiverRunning());
    EXPECT_NE(Form().Memo1(), nullptr);
}

TEST_F(StartUpFailure, MenuOpensAFreshDialogEachTimeOwnedByTheWindow) {
    Open();
    std::vector<QWidget*> shown;
    for (int i = 0; i < 2; ++i) {
        driver_.Then([&shown](QWidget* modal) {
            shown.push_back(modal);
            modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        });
        Form().findChild<QAction*>(QStringLiteral("Oprogramie1"))->trigger();
    }
    for (int i = 0; i < 2; ++i) {
        driver_.Then([&shown](QWidget* modal) {
            shown.push_back(modal);
            modal->findChild<QPushButton*>(QStringLiteral("Button2"))->click();  // "Anuluj"
        });
        Form().findChild<QAction*>(QStringLiteral("Port1"))->trigger();
    }
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(driver_.Seen(), (QStringList{"TForm2", "TForm2", "TForm2", "TCommSet", "TCommSet"}));
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[2], shown[3]);
    for (QWidget* dialog : shown) {
        EXPECT_EQ(dialog->parent(), &Form());
        EXPECT_FALSE(dialog->isVisible());
    }
    EXPECT_EQ(static_cast<QObject*>(Form2), shown[1]);
    EXPECT_EQ(static_cast<QObject*>(CommSet), shown[3]);
}

}  // namespace
