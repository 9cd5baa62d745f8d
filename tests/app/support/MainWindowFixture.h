#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/main1.h"
#include "tests/app/support/AppTesting.h"
#include "tests/app/support/ModalDriver.h"

namespace apptest {

// A main window built as the program builds it, in a configuration folder of
// the test's own.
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

    // Builds the window (and runs its start-up sequence).
    TForm1& Open() {
        form_ = std::make_unique<TForm1>();
        return *form_;
    }
    TForm1& Form() { return *form_; }
    QString ConfigPath(const QString& name) const { return config_.filePath(name); }

    ModalDriver driver_;
    QTemporaryDir config_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace apptest
