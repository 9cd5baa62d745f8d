/*
 * Turns exceptions that escape event handlers into a modal error box. The application object
 * registers ShowErrorBox as the error shower while it lives, and notify passes what it catches to
 * platform::ShowException. Translation loading is separate and needs the application object to
 * exist first, since it owns the translators.
 */
#include "platform/gui/Application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>

#include "platform/gui/ApplicationTesting.h"
#include "platform/system/Exception.h"

applicationtesting::ErrorBox applicationtesting::errorBox;

namespace platform {

namespace {

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    TApplication* app = Application();
    const QString caption = app != nullptr ? app->Title() : QString();
    if (const auto* standIn = applicationtesting::errorBox.Get()) {
        (*standIn)(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    SetErrorShower(&ShowErrorBox);
}

TApplication::~TApplication() {
    SetErrorShower({});
}

QTranslator* InstallToolkitTranslations(const QLocale& locale) {
    return InstallTranslations(locale, QStringLiteral("qtbase"),
                               {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
}

QTranslator* InstallTranslations(const QLocale& locale, const QString& name,
                                 const QStringList& folders) {
    // The unique_ptr deletes the translator if no folder has a match; after success, release
    // leaves it to its parent, the application.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    for (const QString& folder : folders) {
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            return translator.release();
        }
    }
    return nullptr;
}

TApplication* Application() {
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

QString ErrorBoxText(const QString& message) {
    // "Error 5" gains a dot ('5' is 0x35, '.' is 0x2E); "Failed!" does not ('!' is 0x21). The
    // empty test must precede back().
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + QLatin1Char('.');
    }
    return message;
}

void TApplication::ShowException(const std::exception& e) {
    // Unqualified, the name would find this member and recurse.
    platform::ShowException(e);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        platform::ShowException(e);
    }
    return false;
}

}  // namespace platform
