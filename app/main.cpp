// The entry: the command line, the application object, the ending on a
// session's signals, the main window (whose construction runs the start-up
// sequence), the two hidden dialogs, the message loop.
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/main1.h"
#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "platform/gui/AppIcon.h"
#include "platform/gui/Application.h"
#include "platform/system/CodePage.h"
#include "platform/system/TermSignal.h"

namespace {

// The toolkit's translations and the program's own, for the user's locale:
// the program's are next to it in a build, or where the package puts them.
void InstallTranslations() {
    const QLocale locale = QLocale::system();
    platform::InstallToolkitTranslations(locale);
    platform::InstallTranslations(
        locale, QStringLiteral("konsola"),
        {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
         QStringLiteral(KONSOLA_TRANSLATIONS_DIR)});
}

// The program's id among the desktop's applications: the name of its desktop
// entry (org.example.konsola.desktop) and its AppStream id. The windows carry
// it as their Wayland app id (from the desktop file name) and as the class of
// their X11 WM_CLASS (from the application name), which the desktop entry
// gives as its StartupWMClass: a dock shows the running windows as its
// launcher's, with its icon.
const QString kApplicationId = QStringLiteral("org.example.konsola");

}  // namespace

int main(int argc, char** argv) {
    using Request = app::CommandLine::Request;
    // "--help", "--version" and a mistake in which no option can be the
    // toolkit's need no display: a core application answers them before the
    // toolkit looks for one.
    const app::CommandLine early = app::ReadCommandLine(app::ArgumentList(argc, argv));
    if (early.request != Request::Run && !early.toolkitMayTake) {
        const QCoreApplication core(argc, argv);
        InstallTranslations();
        return app::Answer(app::ReadCommandLine(QCoreApplication::arguments()));
    }

    // Before the first window: the X11 platform reads the class once.
    QCoreApplication::setApplicationName(kApplicationId);
    QGuiApplication::setDesktopFileName(kApplicationId);
    // The toolkit takes its own options from the arguments; what is left is
    // the program's.
    platform::TApplication Application(argc, argv);
    InstallTranslations();
    const app::CommandLine line = app::ReadCommandLine(QCoreApplication::arguments());
    if (line.request != Request::Run) {
        return app::Answer(line);
    }
    // Port names are bytes in the program's code page, as the settings dialog
    // makes them from what is typed.
    std::optional<QByteArray> port;
    if (line.port) {
        port = platform::cp1250::Encode(*line.port);
    }

    // One catch point around the whole start-up and the loop: whatever
    // escapes is shown, and the program still ends with 0.
    platform::Guard([&] {
        // Logout, shutdown, the terminal closing and Ctrl+C end the program
        // as Exit does.
        const platform::TermSignal termSignal;
        Application.SetTitle(QStringLiteral("konsolaNERQ"));
        Application.setWindowIcon(platform::AppIcon());

        // Owned by the application: destroyed when the loop has ended, the
        // main window last, after the dialogs made below.
        auto form1 = std::make_unique<TForm1>(nullptr, port);
        auto commSet = std::make_unique<TCommSet>(nullptr, form1->Port());
        CommSet = commSet.get();
        auto form2 = std::make_unique<TForm2>(nullptr);
        Form2 = form2.get();

        // A signal taken during the start-up's dialogs has ended their loops:
        // the program ends without beginning its own.
        if (termSignal.Received() == 0) {
            form1->show();
            Application.exec();
        }
    });
    return 0;
}
