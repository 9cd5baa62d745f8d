// The picture of the save's progress dialog in docs/progress-save.png: the
// main window with 64 MB in its console and a save held after its first
// piece (SaveBetweenPieces) until the dialog has shown, grabbed from the X
// server it runs on, then cancelled. With "print", the print's progress
// dialog in docs/progress-print.png: a print of that console held after its
// first page (PrintBetweenPages), on the default printer of the spooler
// CUPS_SERVER names (tools/cups-test-printer.sh start), then cancelled.
//
// usage: xvfb-run -a build/konsola-progress-shot OUT.png [print]
// (the texts in the language LANG names: LANG=pl_PL.UTF-8 for the pictures)
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/PrintJob.h"
#include "app/SaveJob.h"
#include "app/main1.h"
#include "app/main1Testing.h"
#include "bench/support/WindowDriving.h"
#include "console/view/Console.h"
#include "platform/gui/Application.h"
#include "tests/support/SystemTree.h"

namespace {

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bool print = argc == 3 && QByteArray(argv[2]) == "print";
    if (argc != 2 && !print) {
        std::fprintf(stderr, "usage: konsola-progress-shot OUT.png [print]\n");
        return 2;
    }
    const testsupport::SystemTree system;
    QTemporaryDir config;
    QFile ports(config.filePath(QStringLiteral("ports")));
    if (!system.Made() || !ports.open(QIODevice::WriteOnly) ||
        ports.write(testsupport::PortsMappingEveryName(config.path(), {})) < 0) {
        std::fprintf(stderr, "konsola-progress-shot: cannot make a system of its own\n");
        return 1;
    }
    ports.close();
    qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(config.path()));
    platform::TApplication app(argc, argv);
    // The dialog in the user's language, as the program shows it: the
    // translations built next to this tool.
    const QLocale locale = QLocale::system();
    platform::InstallToolkitTranslations(locale);
    platform::InstallTranslations(
        locale, QStringLiteral("konsola"),
        {QCoreApplication::applicationDirPath() + QStringLiteral("/translations")});
    app.SetTitle(QStringLiteral("konsolaNERQ"));
    QTimer closer;  // the start-up dialogs, closed as they appear
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    closer.start(10);
    TForm1 form;
    closer.stop();
    form.show();
    RunFor(200);

    Fill(*form.Memo1(), 64 * 1000 * 1000);
    QTemporaryDir files;
    SaveBetweenPieces saveGate;
    PrintBetweenPages printGate;
    QProgressDialog* progress = nullptr;
    std::function<void()> cancel;
    if (print) {
        try {
            form.Button2Click();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "konsola-progress-shot: %s\n", e.what());
            return 1;
        }
        printGate.WaitReached();
        progress = form.CurrentPrint()->Progress();
        cancel = [&form] { form.CurrentPrint()->Cancel(); };
    } else {
        form.SaveConsoleAs(files.filePath(QStringLiteral("konsola.txt")));
        saveGate.WaitReached();
        progress = form.CurrentSave()->Progress();
        cancel = [&form] { form.CurrentSave()->Cancel(); };
    }
    RunUntil([progress] { return progress->isVisible(); });
    RunFor(300);  // painted
    const QRect area =
        form.frameGeometry().united(progress->frameGeometry()).adjusted(-8, -8, 8, 8);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    const bool saved = shot.save(QString::fromLocal8Bit(argv[1]));
    cancel();
    RunUntil([&form] { return !form.Busy(); });
    if (!saved) {
        std::fprintf(stderr, "konsola-progress-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
