// GoogleTest entry for the tests of code without windows: a plain core
// application object exists for the whole run, and no widget library is
// linked.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/FakeSystem.h"
#include "tests/support/Headless.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const headless::Session session;
    QCoreApplication app(argc, argv);
    const testsupport::FakeSystem noDevices;  // not this machine's
    return RUN_ALL_TESTS();
}
