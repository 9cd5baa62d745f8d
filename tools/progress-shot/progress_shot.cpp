// The picture of the save's progress dialog in docs/progress-save.png: the
// main window with 64 MB in its console and a save held after its first
// piece (SaveBetweenPieces) until the dialog has shown, grabbed from the X
// server it runs on, then cancelled. With "print", the print's progress
// dialog in docs/progress-print.png: a print of that console (its question
// before so many pages answered Yes) held after its first page
// (PrintBetweenPages), on the default printer of the spooler CUPS_SERVER
// names (tools/cups-test-printer.sh start), then cancelled. With
// "question", the question itself, before a print of a console of 1 GB,
// then answered No.
//
// usage: xvfb-run -a build/konsola-progress-shot OUT.png [print|question]
// (the texts in the language LANG names: LANG=pl_PL.UTF-8 for the pictures)
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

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
    const QByteArray mode = argc == 3 ? QByteArray(argv[2]) : QByteArray();
    const bool question = mode == "question";
    const bool print = mode == "print" || question;
    if (argc != 2 && !print) {
        std::fprintf(stderr, "usage: konsola-progress-shot OUT.png [print|question]\n");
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

    Fill(*form.Memo1(), question ? 1000 * 1000 * 1000 : 64 * 1000 * 1000);
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool saved = false;
    // The print's question, from inside its own event loop: answered Yes
    // for the progress dialog's picture; for its own, grabbed with the
    // window once painted and answered No.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        answerer.stop();
        if (!question) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        RunFor(300);  // painted
        const QRect area = form.frameGeometry().united(box->frameGeometry()).adjusted(-8, -8, 8, 8);
        saved = QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(out);
        box->button(QMessageBox::No)->click();
    });
    answerer.start(10);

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
        if (question) {
            RunUntil([&form] { return !form.Busy(); });
            if (!saved) {
                std::fprintf(stderr, "konsola-progress-shot: no question, or cannot write %s\n",
                             argv[1]);
                return 1;
            }
            return 0;
        }
        // The question is answered on this thread meanwhile.
        std::atomic<bool> reached{false};
        std::thread waiter([&] {
            printGate.WaitReached();
            reached.store(true);
        });
        RunUntil([&reached] { return reached.load(); });
        waiter.join();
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
    saved = shot.save(out);
    cancel();
    RunUntil([&form] { return !form.Busy(); });
    if (!saved) {
        std::fprintf(stderr, "konsola-progress-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
