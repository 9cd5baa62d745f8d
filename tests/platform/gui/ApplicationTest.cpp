/*
 * Checks how errors reach the user, which language the toolkit's texts use, how messages are
 * formatted and where the settings folder lies. The error tests throw platform exceptions through
 * three routes: straight to ShowException, through Guard or Guarded, and out of an event handler
 * run by the event loop. An ErrorBoxSpy created first in each of them records the boxes, so the
 * count and text show what was caught. The translation and folder tests change state of the whole
 * process, the installed translators and the environment.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/system/ConfigDir.h"
#include "platform/system/Exception.h"
#include "tests/support/ErrorBoxSpy.h"

namespace {

using testsupport::ErrorBoxSpy;

struct FullStopCase {
    const char16_t* message;
    const char16_t* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FullStopCase. Without it a failing case would be named by the raw bytes of its two pointers.
void PrintTo(const FullStopCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.message).toStdString() << '"';
}

class FullStopRule : public ::testing::TestWithParam<FullStopCase> {};

// The rule compares only the last character's code with that of '.', 0x2E. So "a/" (0x2F) gains a
// stop and "a-" (0x2D) does not, and a message ending in a quote (0x27) stays as it is.
TEST_P(FullStopRule, AppendsOneFullStopOnlyAfterCodesAboveIt) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::ErrorBoxText(QString::fromUtf16(c.message)), QString::fromUtf16(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopRule,
    ::testing::Values(FullStopCase{u"", u""},  // empty stays empty
                      FullStopCase{u"Stream write error", u"Stream write error."},
                      FullStopCase{u"Invalid data type for 'Port'",
                                   u"Invalid data type for 'Port'"},
                      FullStopCase{u"Failed.", u"Failed."},      // '.' itself
                      FullStopCase{u"Error 42", u"Error 42."},   // digit
                      FullStopCase{u"Done!", u"Done!"},          // '!' below '.'
                      FullStopCase{u"(x)", u"(x)"},              // ')' below '.'
                      FullStopCase{u"trailing ", u"trailing "},  // blank
                      FullStopCase{u"a-", u"a-"},                // '-' just below '.'
                      FullStopCase{u"a/", u"a/."},               // '/' just above '.'
                      FullStopCase{u"Błąd", u"Błąd."},           // letter
                      FullStopCase{u"zażółć", u"zażółć."}));     // non-ASCII last char

TEST(ErrorBox, ShowsMessageWithApplicationTitleAsCaption) {
    ErrorBoxSpy spy;
    platform::ShowException(platform::Exception(QStringLiteral("Cannot create file /x/y")));
    ASSERT_EQ(spy.shown.size(), 1u);
    EXPECT_EQ(spy.shown[0], QStringLiteral("Cannot create file /x/y."));
    EXPECT_EQ(spy.captions[0], QStringLiteral("konsolaNERQ"));
}

// EAbort is the silent exception: it ends an operation without telling the user anything.
TEST(ErrorBox, SilentAbortShowsNothing) {
    ErrorBoxSpy spy;
    platform::ShowException(platform::EAbort());
    EXPECT_TRUE(spy.shown.empty());
}

TEST(CatchPoint, GuardShowsTheErrorAndSkipsTheRest) {
    ErrorBoxSpy spy;
    int steps = 0;
    const bool finished = platform::Guard([&] {
        ++steps;
        throw platform::Exception(platform::Format("Failed to set data for '%s'", "Port"));
        ++steps;  // never reached
    });
    // False tells the caller that the body was cut short; the single step counted shows that the
    // throw ended it.
    EXPECT_FALSE(finished);
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(spy.shown.size(), 1u);
    EXPECT_EQ(spy.shown[0], QStringLiteral("Failed to set data for 'Port'"));
}

TEST(CatchPoint, GuardedHandlerEndsAndProgramGoesOn) {
    ErrorBoxSpy spy;
    QPushButton button;
    int clicks = 0;
    // The exception must be caught inside the wrapped handler, before it can pass into the
    // toolkit's signal code. The second click shows that the connection still works after the
    // first failure.
    QObject::connect(&button, &QPushButton::clicked, platform::Guarded([&](bool) {
        ++clicks;
        throw platform::Exception(QStringLiteral("boom"));
    }));
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(spy.shown.size(), 2u);
    EXPECT_EQ(spy.shown[1], QStringLiteral("boom."));
}

// An object whose event handler raises, as a handler without its own guard would.
class Raiser : public QObject {
public:
    // Only the User event raises; others go to QObject, so its own event handling still works.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw platform::Exception(QStringLiteral("from an event"));
        }
        return QObject::event(e);
    }
};

TEST(CatchPoint, EveryDispatchedEventIsGuarded) {
    ErrorBoxSpy spy;
    Raiser raiser;
    // The queue owns posted events and deletes them, so they have to come from the heap. Nothing
    // in this test catches, so the boxes can come only from the dispatch, and two of them show
    // that the first throw did not stop the second delivery.
    QCoreApplication::postEvent(&raiser, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&raiser, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.shown.size(), 2u);
    EXPECT_EQ(spy.shown[0], QStringLiteral("from an event."));
}

TEST(ToolkitTranslations, TheSaveDialogSpeaksTheUsersLanguage) {
    // Looks the text up anew at each call, as the answer depends on the translators installed at
    // that moment.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    ASSERT_EQ(cancel(), QStringLiteral("Cancel"));
    QTranslator* polish =
        platform::InstallToolkitTranslations(QLocale(QLocale::Polish, QLocale::Poland));
    ASSERT_NE(polish, nullptr) << "qtbase_pl.qm is not installed";
    EXPECT_EQ(cancel(), QStringLiteral("Anuluj"));
    // Installed translators serve the whole process, so this one is taken out before later tests
    // run.
    QCoreApplication::removeTranslator(polish);
    delete polish;
    EXPECT_EQ(platform::InstallToolkitTranslations(QLocale(QLocale::C)), nullptr);
}

TEST(Format, ReplacesThePlaceholder) {
    EXPECT_EQ(platform::Format("Invalid data type for '%s'", QStringLiteral("Port")),
              QStringLiteral("Invalid data type for 'Port'"));
    // A text without a placeholder comes back unchanged and the argument is dropped.
    EXPECT_EQ(platform::Format("no placeholder", QStringLiteral("x")),
              QStringLiteral("no placeholder"));
}

struct ConfigCase {
    const char* own;
    const char* xdg;
    const char* home;
    // Null stands for the default folder under the home folder.
    const char* expected;
};

// The home folder is $HOME, except for root: "sudo -E" and "su" without
// "-" keep the user's HOME, and root's settings must not go there.
QString HomeFolder(const char* home) {
    // The effective user decides, so a run under sudo counts as root.
    if (::geteuid() != 0) {
        return QString::fromUtf8(home);
    }
    const passwd* entry = ::getpwuid(0);
    return entry != nullptr ? QFile::decodeName(entry->pw_dir) : QStringLiteral("/");
}

TEST(ConfigDir, FollowsTheEnvironment) {
    // Built from the same "/home/u" that each case puts into HOME, so one expected value serves
    // them all.
    const QString home = HomeFolder("/home/u") + QStringLiteral("/.config/konsola");
    const ConfigCase cases[] = {
        {"/tmp/own", "/tmp/xdg", "/home/u", "/tmp/own"},
        {"", "/tmp/xdg", "/home/u", "/tmp/xdg/konsola"},
        {"", "", "/home/u", nullptr},
        // The XDG rules: a relative path is not a base folder.
        {"", "xdg", "/home/u", nullptr},
        {"", "./.config", "/home/u", nullptr},
    };
    const QByteArray savedHome = qgetenv("HOME");
    for (const auto& c : cases) {
        qputenv("KONSOLA_CONFIG_DIR", c.own);
        qputenv("XDG_CONFIG_HOME", c.xdg);
        qputenv("HOME", c.home);
        // The program's own variable is taken as the folder itself, while an XDG base gets
        // "/konsola" added: "/tmp/xdg" gives "/tmp/xdg/konsola". An empty variable counts as not
        // set.
        EXPECT_EQ(platform::ConfigDir(), c.expected ? QString::fromUtf8(c.expected) : home)
            << c.own << "|" << c.xdg;
    }
    qunsetenv("KONSOLA_CONFIG_DIR");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", savedHome);
}

}  // namespace
