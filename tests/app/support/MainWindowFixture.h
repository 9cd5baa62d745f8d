#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/main1.h"
#include "serial/PortConnection.h"
#include "tests/app/support/AppTesting.h"
#include "tests/app/support/ModalDriver.h"

namespace apptest {

// The store's text with "Port" set by one value line, e.g. "\"Port\"=\"COM1\"".
inline QByteArray Registry(const QByteArray& valueLine) {
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n" + valueLine +
           "\r\n";
}

// A main window built as the program builds it, in a settings folder of the
// test's own. Nothing is answered for the start-up dialogs unless the test
// queues it; Open() does for the usual case.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(config_.path()));
    }
    void TearDown() override {
        form_.reset();
        qunsetenv("KONSOLA_CONFIG_DIR");
    }

    QString ConfigPath(const QString& name) const { return config_.filePath(name); }
    // The remembered port, as a value line of the store.
    void Store(const QByteArray& valueLine) {
        ASSERT_TRUE(WriteFile(ConfigPath(QStringLiteral("registry.reg")), Registry(valueLine)));
    }
    // The device each port name opens, one "COM1=/dev/..." a line.
    void MapPorts(const QByteArray& lines) {
        ASSERT_TRUE(WriteFile(ConfigPath(QStringLiteral("ports")), lines));
    }

    // Queued answers to the start-up dialogs.
    void CloseAbout() {
        driver_.Then([](QWidget* modal) {
            ASSERT_STREQ(modal->metaObject()->className(), "TForm2");
            modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        });
    }
    // The user types name into the port settings dialog and confirms it, or
    // cancels it (confirm false).
    void AnswerPortSettings(const QString& name, bool confirm = true) {
        driver_.Then([name, confirm](QWidget* modal) {
            ASSERT_STREQ(modal->metaObject()->className(), "TCommSet");
            modal->findChild<QComboBox*>(QStringLiteral("PortBox"))->setEditText(name);
            const char* button = confirm ? "Button1" : "Button2";
            modal->findChild<QPushButton*>(QLatin1String(button))->click();
        });
    }

    // Builds the window; its construction runs the start-up sequence with
    // whatever answers are queued, and the port given on the command line.
    // Then serves events until the port's open has answered (a device is
    // opened away from the UI thread).
    TForm1& Build(std::optional<QByteArray> givenPort = std::nullopt) {
        form_ = std::make_unique<TForm1>(nullptr, std::move(givenPort));
        EXPECT_TRUE(WaitFor([&] { return !form_->Port().Opening(); })) << "the open did not answer";
        return *form_;
    }
    // The usual start: a port is remembered that names no device (so no
    // settings dialog), and the About dialog is closed.
    TForm1& Open() {
        Store("\"Port\"=\"COM9\"");
        CloseAbout();
        return Build();
    }
    TForm1& Form() { return *form_; }

    ModalDriver driver_;
    QTemporaryDir config_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace apptest
