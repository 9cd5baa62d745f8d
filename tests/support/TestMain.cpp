// GoogleTest entry for every test binary: a headless application object
// exists for the whole run, as in the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/Application.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/Headless.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const headless::Session session;
    platform::TApplication app(argc, argv);
    const testsupport::FakeSystem noDevices;  // not this machine's
    app.SetTitle(QStringLiteral("konsolaNERQ"));
    return RUN_ALL_TESTS();
}
