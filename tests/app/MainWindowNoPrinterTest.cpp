// "Drukuj" when CUPS has no printer at all. The printer list is read once per
// run, so this runs in a process of its own.
#include <gtest/gtest.h>

#include <QPushButton>

#include "console/view/Console.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/CupsTestPrinter.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/WholeText.h"

namespace {

TEST(NoPrinter, PrintShowsTheNoDefaultPrinterBoxAndSpoolsNothing) {
    if (!cupstest::Unavailable().isEmpty()) {
        GTEST_SKIP() << cupstest::Unavailable().toStdString();
    }
    cupstest::CupsTestPrinter spooler;
    ASSERT_TRUE(spooler.Error().isEmpty()) << spooler.Error().toStdString();
    ASSERT_TRUE(spooler.Reset());

    QTemporaryDir config;
    qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(config.path()));
    ASSERT_TRUE(apptest::WriteFile(config.filePath(QStringLiteral("registry.reg")),
                                   apptest::Registry("\"Port\"=\"COM9\"")));
    apptest::ModalDriver driver;
    driver.Then([](QWidget* about) { about->close(); });
    testsupport::ErrorBoxSpy boxes;
    {
        TForm1 form;
        EXPECT_EQ(driver.Unexpected(), QStringList());
        form.Memo1()->Append("linia\r\n", 7);
        auto* print = form.findChild<QPushButton*>(QStringLiteral("Button2"));
        // The spooler is asked on the print's own thread: the box shows once
        // the print has ended. Asking again finds no printer either.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(print, Qt::LeftButton);
            EXPECT_TRUE(apptest::WaitFor([&] { return !form.Printing(); }, 60000));
        }
        EXPECT_EQ(
            boxes.shown,
            QStringList(2, QStringLiteral("There is no default printer currently selected.")));
        EXPECT_EQ(boxes.captions, QStringList(2, QStringLiteral("konsolaNERQ")));
        EXPECT_EQ(testsupport::WholeText(*form.Memo1()), QByteArray("linia\r\n"));
    }
    EXPECT_TRUE(spooler.NoJobKnown());
    qunsetenv("KONSOLA_CONFIG_DIR");
}

}  // namespace
