// "OK" of the port settings dialog against the serial link, on simulated
// devices: what it stores, closes, opens and leaves reading; and received
// data going on into the console while either dialog is open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>

#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "platform/system/CodePage.h"
#include "platform/system/Thread.h"
#include "serial/PortConnection.h"
#include "serial/PortSetting.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/ProgramThreads.h"
#include "tests/support/ThreadCreation.h"
#include "tools/device/SimDevice.h"

namespace {

using dialogtest::Press;
using dialogtest::ShowActive;
using dialogtest::Type;
using platform::INVALID_HANDLE_VALUE;
using platform::NULL_HANDLE;
using serialtest::WaitFor;
using testsupport::ProgramThreads;

// The thread counter the serial and dialog tests rely on counts the
// program's threads, not those Qt starts. (A sanitizer may start a helper
// thread of its own with the process's first thread: counts are taken once
// one of the program's runs. Qt's own threads are left to this binary, where
// the thread sanitizer ignores what Qt's libraries do.)
TEST(ProgramThreads, CountTheProgramsOwnThreadsAndNotQts) {
    std::promise<void> end;
    class Waiting : public platform::TThread {
    public:
        explicit Waiting(std::shared_future<void> until) : TThread(false), until_(until) {}
        ~Waiting() override { WaitFor(); }

    protected:
        void Execute() override { until_.wait(); }

    private:
        std::shared_future<void> until_;
    };
    auto own = platform::MakeThread<Waiting>(end.get_future().share());
    const int withOwn = ProgramThreads();
    ASSERT_GE(withOwn, 1);

    QThread qt;
    std::atomic<bool> qtRuns{false};
    QObject::connect(&qt, &QThread::started, [&] { qtRuns.store(true); });  // on qt itself
    qt.start();
    ASSERT_TRUE(WaitFor([&] { return qtRuns.load(); }));
    EXPECT_EQ(ProgramThreads(), withOwn) << "Qt's thread counts";

    end.set_value();
    own.reset();
    // A joined thread leaves the process's list a moment after the join.
    EXPECT_TRUE(WaitFor([&] { return ProgramThreads() == withOwn - 1; }));
    qt.quit();
    qt.wait();
}

// COM1 and COM2 are simulated devices.
class CommSetLinkTest : public ::testing::Test {
protected:
    CommSetLinkTest() {
        config.Put("ports", "COM1=" + QByteArray::fromStdString(com1.PortPath()) +
                                "\nCOM2=" + QByteArray::fromStdString(com2.PortPath()) + "\n");
    }

    // A new dialog owned by the main window's stand-in, as Port1Click makes it.
    TCommSet* Open() {
        CommSet = new TCommSet(&owner, *connection);
        return CommSet;
    }
    static QComboBox* Box(QWidget* d) { return d->findChild<QComboBox*>("PortBox"); }
    // Clicks the button, then serves events until an open it started has
    // answered (a device is opened away from the UI thread).
    void Click(QWidget* d, const char* button) {
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
        Settle();
    }
    void Settle() {
        EXPECT_TRUE(WaitFor([&] { return !connection->Opening(); })) << "the open did not answer";
    }
    // What start-up leaves behind: the port open and the receiver reading.
    void StartUpWith(const QByteArray& name) {
        connection->SetPortName(name);
        serialtest::Opened(*connection);
        connection->StartReceiver();
    }
    QByteArray Stored() const { return config.Get("registry.reg"); }
    static QByteArray StoredValue() { return serial::ReadPortSetting("Port"); }

    testsupport::TempConfig config;
    device::SimDevice com1;
    device::SimDevice com2;
    serialtest::RecordingConsole console;
    std::unique_ptr<serial::PortConnection> connection =
        std::make_unique<serial::PortConnection>(console);
    dialogtest::ErrorBoxSpy boxes;
    QWidget owner;  // the main window
};

TEST_F(CommSetLinkTest, FirstStartOkOnlyTakesTheName) {
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Press(Qt::Key_Down);  // "COM2" from the list
    EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM2"));
    Click(d, "Button1");

    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(StoredValue(), "COM2");
    EXPECT_EQ(connection->PortName(), "COM2");
    EXPECT_EQ(connection->PortHandle(), NULL_HANDLE);  // start-up opens it, not the dialog
    EXPECT_TRUE(console.status.isEmpty());
    EXPECT_FALSE(connection->ReceiverRunning());
    EXPECT_TRUE(boxes.shown.empty());
}

// First start cancelled; a later "OK" from the menu opens the port chosen,
// although the name was still empty.
TEST_F(CommSetLinkTest, AfterACancelledFirstStartOkOpensThePort) {
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Click(d, "Button2");
    EXPECT_FALSE(QFile::exists(config.Path("registry.reg")));
    StartUpWith("");  // start-up goes on with the empty name
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu "));

    d = Open();
    ASSERT_TRUE(ShowActive(*d));
    EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM1"));
    Click(d, "Button1");
    EXPECT_EQ(StoredValue(), "COM1");
    EXPECT_EQ(connection->PortName(), "COM1");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
    ASSERT_TRUE(com1.Write("now read"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "now read"; }));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CommSetLinkTest, OkWithTheSamePortReopensItAndOneReceiverGoesOnReading) {
    StartUpWith("COM1");
    ASSERT_TRUE(com1.Write("before|"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "before|"; }));
    const int threads = ProgramThreads();

    QByteArray expected = "before|";
    for (int round = 0; round < 3; ++round) {
        const platform::HANDLE old = connection->PortHandle();
        TCommSet* d = Open();
        ASSERT_TRUE(ShowActive(*d));
        EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM1"));
        Click(d, "Button1");
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(StoredValue(), "COM1");
        EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
        EXPECT_NE(connection->PortHandle(), old);  // closed and opened again
        EXPECT_NE(connection->PortHandle(), INVALID_HANDLE_VALUE);

        const QByteArray more = "after " + QByteArray::number(round) + "|";
        expected += more;
        ASSERT_TRUE(com1.Write(more.constData(), std::size_t(more.size())));
        ASSERT_TRUE(WaitFor([&] { return console.text.size() >= expected.size(); }));
        EXPECT_EQ(console.text, expected);
        EXPECT_EQ(ProgramThreads(), threads);  // still the one receiver
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CommSetLinkTest, OkWithAnotherPortMovesTheReceiverThere) {
    StartUpWith("COM1");
    const int threads = ProgramThreads();
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Type(QStringLiteral("COM2"));
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);  // to "OK"
    Press(Qt::Key_Return);
    Settle();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(StoredValue(), "COM2");
    EXPECT_EQ(connection->PortName(), "COM2");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));

    ASSERT_TRUE(com1.Write("old port"));
    ASSERT_TRUE(com2.Write("new port"));
    ASSERT_TRUE(WaitFor([&] { return console.text.size() >= 8; }));
    ASSERT_TRUE(serialtest::WaitForAnotherRead(*connection));  // nothing more comes
    EXPECT_EQ(console.text, "new port");
    EXPECT_EQ(ProgramThreads(), threads);
}

// Start-up could not start the receiver; "OK" has one read the port. A
// receiver that cannot be started shows the box and leaves the dialog open.
TEST_F(CommSetLinkTest, OkStartsTheReceiverWhenNoneIsRunning) {
    connection->SetPortName("COM1");
    ASSERT_TRUE(serialtest::Opened(*connection));
    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    {
        testsupport::ThreadCreationFailure failing(EAGAIN);
        Click(d, "Button1");
    }
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0],
              QStringLiteral("Thread creation error: Resource temporarily unavailable."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(connection->ReceiverRunning());

    Click(d, "Button1");
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(connection->ReceiverRunning());
    ASSERT_TRUE(com1.Write("read at last"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "read at last"; }));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// Names outside the list are stored and taken exactly as typed; the port
// connection then reports that they open nothing.
TEST_F(CommSetLinkTest, TypedNamesAreStoredAsTypedAndFailToOpen) {
    struct Case {
        const char* name;
        QString typed;
        QByteArray stored;  // Windows-1250
    };
    const Case cases[] = {
        {"fifth port", QStringLiteral("COM5"), "COM5"},
        {"lower case", QStringLiteral("com2"), "com2"},
        {"mixed case", QStringLiteral("cOm1"), "cOm1"},
        {"trailing blank", QStringLiteral("COM1 "), "COM1 "},
        {"Polish letters", QString::fromUtf8("Łódź"),
         "\xa3\xf3"
         "d\x9f"},
        {"longer than a line edit's default limit", QString(33000, QLatin1Char('A')) + "COM",
         QByteArray(33000, 'A') + "COM"},
    };
    StartUpWith("COM1");
    const int threads = ProgramThreads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCommSet* d = Open();
        ASSERT_TRUE(ShowActive(*d));
        if (c.typed.size() > 100) {
            Box(d)->lineEdit()->insert(c.typed.chopped(3));  // pasted
            Type(c.typed.right(3));
        } else {
            Type(c.typed);
        }
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);  // to "OK"
        Press(Qt::Key_Return);
        Settle();

        EXPECT_FALSE(d->isVisible());
        EXPECT_TRUE(StoredValue() == c.stored);
        EXPECT_TRUE(connection->PortName() == c.stored);
        EXPECT_EQ(connection->PortHandle(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(console.status ==
                    QString::fromUtf8("Błąd otwarcia portu ") + platform::cp1250::Decode(c.stored));
        EXPECT_EQ(ProgramThreads(), threads);

        // Back to a port that opens, through the dialog too.
        d = Open();
        ASSERT_TRUE(ShowActive(*d));
        Type(QStringLiteral("COM1"));
        Click(d, "Button1");
        ASSERT_EQ(console.status, QStringLiteral("Port: COM1"));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CommSetLinkTest, EmptyBoxWhileAPortIsOpenStoresTheEmptyName) {
    StartUpWith("COM1");
    ASSERT_TRUE(com1.Write("before"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "before"; }));

    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Press(Qt::Key_Delete);  // the selected "COM1"
    EXPECT_TRUE(Box(d)->currentText().isEmpty());
    Click(d, "Button1");

    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(Stored().contains("\"Port\"=\"\"")) << Stored().toStdString();
    EXPECT_EQ(StoredValue(), "");  // the next start counts it as no stored port
    EXPECT_TRUE(connection->PortName().isEmpty());
    EXPECT_EQ(connection->PortHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu "));

    // The receiver waits for a port, without spinning, and reads nothing more.
    EXPECT_TRUE(serialtest::WaitUntilReceiverWaitsForAPort(*connection));
    EXPECT_EQ(console.text, "before");

    // With the name empty, the next "OK" opens the port chosen.
    d = Open();
    ASSERT_TRUE(ShowActive(*d));
    EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM1"));
    Click(d, "Button1");
    EXPECT_EQ(connection->PortName(), "COM1");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
    ASSERT_TRUE(com1.Write("after"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "beforeafter"; }));
    EXPECT_TRUE(boxes.shown.empty());
}

// The remembered port's adapter is not plugged in: the connection waits for
// it. Choosing another port ends that waiting.
TEST_F(CommSetLinkTest, OkWhileWaitingForAnAbsentDeviceTakesTheNewPortAndStopsWaiting) {
    const QString later = config.Root() + QStringLiteral("/ttyLATER");
    config.Put("ports", "COM2=" + QByteArray::fromStdString(com2.PortPath()) +
                            "\nCOM3=" + QFile::encodeName(later) + "\n");
    StartUpWith("COM3");
    ASSERT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM3"));
    ASSERT_TRUE(connection->Waiting());

    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Type(QStringLiteral("COM2"));
    Click(d, "Button1");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    EXPECT_FALSE(connection->Waiting());

    // The old port's device turning up now changes nothing: the event in its
    // folder is there at once, and served it wakes nothing.
    const auto attempts = connection->OpenAttempts();
    ASSERT_TRUE(QFile::link(QString::fromStdString(com1.PortPath()), later));
    QCoreApplication::processEvents();
    EXPECT_EQ(connection->OpenAttempts(), attempts);
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    com2.Write("z COM2");
    EXPECT_TRUE(WaitFor([&] { return console.text == "z COM2"; }));
}

TEST_F(CommSetLinkTest, UnwritableStoreShowsTheBoxAndChangesNothingElse) {
    StartUpWith("COM1");
    const platform::HANDLE open = connection->PortHandle();
    const QString settings = config.MoveBelowAPlainFile();  // a store that cannot be made

    TCommSet* d = Open();
    bool openAfterFailure = false;
    EXPECT_TRUE(dialogtest::RunModal(*d, [&] {
        Type(QStringLiteral("COM2"));
        Click(d, "Button1");
        openAfterFailure = d->isVisible();
        // Data goes on arriving from the port that stayed open.
        com1.Write("still open");
        EXPECT_TRUE(WaitFor([&] { return console.text == "still open"; }));

        // Once the store can be written again, the same dialog succeeds.
        config.MoveTo(settings);
        Click(d, "Button1");
    }));
    EXPECT_TRUE(openAfterFailure);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], QStringLiteral("Failed to set data for 'Port'"));  // no full stop
    EXPECT_NE(open, connection->PortHandle());
    EXPECT_EQ(connection->PortName(), "COM2");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    EXPECT_EQ(StoredValue(), "COM2");
}

TEST_F(CommSetLinkTest, AFailedStoreLeavesThePortTheNameAndTheDialogAsTheyWere) {
    StartUpWith("COM1");
    const platform::HANDLE open = connection->PortHandle();
    config.MoveBelowAPlainFile();

    TCommSet* d = Open();
    ASSERT_TRUE(ShowActive(*d));
    Type(QStringLiteral("COM2"));
    Click(d, "Button1");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], QStringLiteral("Failed to set data for 'Port'"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Box(d)->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(connection->PortHandle(), open);
    EXPECT_EQ(connection->PortName(), "COM1");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));

    // "Anuluj" then leaves everything so.
    Click(d, "Button2");
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(connection->PortHandle(), open);
    ASSERT_TRUE(com1.Write("still read"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "still read"; }));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// The receiver hands chunks to the UI thread, which serves them inside the
// dialogs' modal loops too.
TEST_F(CommSetLinkTest, DataGoesOnAppearingWhileEachDialogIsOpen) {
    StartUpWith("COM1");
    struct Kind {
        const char* name;
        std::function<dialogs::DialogForm*()> open;
        std::function<void(dialogs::DialogForm*)> close;  // as the user does
    };
    const Kind kinds[] = {
        {"TCommSet", [&] { return Open(); },
         [this](dialogs::DialogForm* d) { Click(d, "Button2"); }},
        {"TForm2",
         [&] {
             Form2 = new TForm2(&owner);
             return Form2;
         },
         [](dialogs::DialogForm*) { Press(Qt::Key_Return); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        console.text.clear();
        dialogs::DialogForm* d = k.open();
        bool arrivedWhileOpen = false;
        EXPECT_TRUE(dialogtest::RunModal(*d, [&] {
            const QByteArray line = QByteArray("while ") + k.name + " is open\r\n";
            for (int i = 0; i < 5; ++i) {
                ASSERT_TRUE(com1.Write(line.constData(), std::size_t(line.size())));
            }
            arrivedWhileOpen =
                WaitFor([&] { return console.text.size() >= 5 * line.size(); }) && d->isVisible();
            EXPECT_EQ(console.text, line.repeated(5));
            k.close(d);
        }));
        EXPECT_TRUE(arrivedWhileOpen);
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
