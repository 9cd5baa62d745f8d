// Copying to other programs on X11: run on an X server of its own
// (tools/with-x.sh, platform xcb). Another program is a connection of its
// own to the server (XSelectionClient), reading the selections as a
// terminal's paste and middle-click do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "console/view/Console.h"
#include "platform/system/CodePage.h"
#include "tools/xwindow/XSelectionClient.h"

namespace {

using xwindow::XSelectionClient;

constexpr int kLongWaitMs = 60000;

// Every byte value, in a random order, over and over: CR LF pairs, lone CRs
// and LFs, NULs, control bytes and the code page's undefined bytes among them.
QByteArray EveryByte(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        b = char(random() & 0xff);
    }
    return bytes;
}

class ConsoleCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run through tools/with-x.sh";
        ASSERT_TRUE(client.Connected());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        console = new Console(window.get());
        console->setFixedSize(477, 210);
        layout->addWidget(console);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        console->setFocus();
    }

    void Put(const QByteArray& bytes) { console->Append(bytes.constData(), bytes.size()); }

    // What the console's bytes [from, to) are as pasted text.
    static QByteArray Utf8(const QByteArray& bytes, qsizetype from, qsizetype to) {
        return platform::cp1250::Decode(bytes.mid(from, to - from)).toUtf8();
    }

    // Fetches until the console's selection has been taken (the serving
    // thread takes it a moment after the copy).
    XSelectionClient::Result FetchOnceOffered(const char* selection, const char* target) {
        XSelectionClient::Result r;
        (void)QTest::qWaitFor(
            [&] {
                r = client.Fetch(selection, target);
                return r.ok;
            },
            kLongWaitMs);
        return r;
    }

    XSelectionClient client;
    std::unique_ptr<QWidget> window;
    Console* console = nullptr;
};

// Each target another program may ask for gives the selected bytes decoded
// from Windows-1250, nothing added and nothing dropped; STRING is Latin-1,
// with '?' for what it cannot hold, as the toolkit's clipboard gave it.
TEST_F(ConsoleCopy, EveryTargetGivesTheSelectedBytesDecoded) {
    const QByteArray bytes = EveryByte(20000, 1);
    Put(bytes);
    console->Select(3, 19997);
    QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
    const QByteArray utf8 = Utf8(bytes, 3, 19997);
    ASSERT_TRUE(FetchOnceOffered("CLIPBOARD", "UTF8_STRING").ok);

    struct Case {
        const char* target;
        const char* type;
        QByteArray data;
    };
    const Case cases[] = {
        {"UTF8_STRING", "UTF8_STRING", utf8},
        {"TEXT", "UTF8_STRING", utf8},
        {"text/plain;charset=utf-8", "text/plain;charset=utf-8", utf8},
        {"text/plain", "text/plain", utf8},
        {"STRING", "STRING", platform::cp1250::Decode(bytes.mid(3, 19994)).toLatin1()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const XSelectionClient::Result r = client.Fetch("CLIPBOARD", c.target);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.type, QByteArray(c.type));
        EXPECT_TRUE(r.data == c.data) << r.data.size() << " bytes, not " << c.data.size();
    }
    const QList<QByteArray> targets = client.Targets("CLIPBOARD");
    for (const char* t :
         {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "TIMESTAMP"}) {
        EXPECT_TRUE(targets.contains(QByteArray(t))) << t;
    }
    EXPECT_FALSE(client.Fetch("CLIPBOARD", "image/png").ok);
    // The program's own clipboard reads it through the server as any other.
    EXPECT_EQ(QApplication::clipboard()->text(), platform::cp1250::Decode(bytes.mid(3, 19994)));
}

// The selection is the primary selection (a middle-click pastes it), from
// the mouse, the keys or Ctrl+A alike, and follows it; "Kopiuj" puts it on
// the clipboard.
TEST_F(ConsoleCopy, TheSelectionIsThePrimarySelectionAndKopiujCopiesIt) {
    const QByteArray bytes("GPRMC,121235.00,A\r\nZa\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\n");
    Put(bytes);
    console->Select(0, 5);
    XSelectionClient::Result r = FetchOnceOffered("PRIMARY", "UTF8_STRING");
    EXPECT_EQ(r.data, QByteArray("GPRMC"));

    // Shift+End extends it to the end of the line.
    QTest::keyClick(console, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.Fetch("PRIMARY", "UTF8_STRING").data == "GPRMC,121235.00,A"; },
        kLongWaitMs));

    QTest::keyClick(console, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.Fetch("PRIMARY", "UTF8_STRING").data == Utf8(bytes, 0, bytes.size()); },
        kLongWaitMs));
    EXPECT_EQ(QString::fromUtf8(Utf8(bytes, 19, 36)), QStringLiteral("Zażółć gęślą jaźń"));

    console->Select(19, 36);
    std::unique_ptr<QMenu> menu(console->CreateContextMenu(nullptr));
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.Fetch("CLIPBOARD", "UTF8_STRING").data == Utf8(bytes, 19, 36); },
        kLongWaitMs));

    // Clearing the console leaves nothing selected to paste; what was copied
    // stays on the clipboard.
    console->Clear();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !client.Fetch("PRIMARY", "UTF8_STRING").ok; }, kLongWaitMs));
    EXPECT_EQ(client.Fetch("CLIPBOARD", "UTF8_STRING").data, Utf8(bytes, 19, 36));
}

// A large selection goes out in pieces, served beside the UI thread: the
// paste completes while the UI thread does not take a single event, and
// while one is under way the window goes on receiving, clearing and copying
// anew; the paste has the text at its copy all the same.
TEST_F(ConsoleCopy, ALargePasteIsServedBesideTheUiThreadFromTheTextAtTheCopy) {
    const QByteArray bytes = EveryByte(6 * 1024 * 1024 + 77, 2);
    Put(bytes);
    console->Select(5, bytes.size() - 5);
    QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
    const QByteArray utf8 = Utf8(bytes, 5, bytes.size() - 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Targets("CLIPBOARD").contains("UTF8_STRING"); },
                                kLongWaitMs));

    // The UI thread blocks here until the paste has ended.
    {
        std::future<XSelectionClient::Result> paste = std::async(std::launch::async, [] {
            XSelectionClient other;
            return other.Fetch("CLIPBOARD", "UTF8_STRING");
        });
        ASSERT_EQ(paste.wait_for(std::chrono::milliseconds(kLongWaitMs)),
                  std::future_status::ready);
        const XSelectionClient::Result r = paste.get();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_GT(r.pieces, 1);
        EXPECT_TRUE(r.data == utf8) << r.data.size() << " bytes, not " << utf8.size();
    }

    // A paste held after its first piece while the window changes everything.
    std::mutex m;
    std::condition_variable cv;
    bool firstPiece = false;
    bool goOn = false;
    std::future<XSelectionClient::Result> paste = std::async(std::launch::async, [&] {
        XSelectionClient other;
        return other.Fetch("CLIPBOARD", "UTF8_STRING", 20000, [&](qint64) {
            std::unique_lock lock(m);
            firstPiece = true;
            cv.notify_all();
            cv.wait(lock, [&] { return goOn; });
        });
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::milliseconds(kLongWaitMs), [&] { return firstPiece; }));
    }
    Put("more lines\r\n");
    console->Clear();
    Put("another text\r\n");
    console->Select(0, 7);
    QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.Fetch("CLIPBOARD", "UTF8_STRING").data == "another"; }, kLongWaitMs));
    {
        std::lock_guard lock(m);
        goOn = true;
    }
    cv.notify_all();
    ASSERT_EQ(paste.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
    const XSelectionClient::Result r = paste.get();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.data == utf8) << r.data.size() << " bytes, not " << utf8.size();
}

// Another program's copy ends the console's hold on the clipboard; the
// console's next copy takes it back.
TEST_F(ConsoleCopy, AnotherProgramsCopyTakesTheClipboardAndTheNextCopyTakesItBack) {
    Put("first second");
    console->Select(0, 5);
    QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(FetchOnceOffered("CLIPBOARD", "UTF8_STRING").data, QByteArray("first"));
    XSelectionClient other;
    ASSERT_TRUE(other.Take("CLIPBOARD"));
    console->Select(6, 12);
    QTest::keyClick(console, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(FetchOnceOffered("CLIPBOARD", "UTF8_STRING").data, QByteArray("second"));
}

}  // namespace
