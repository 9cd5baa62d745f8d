#pragma once
// What a program run without a desktop session needs before its application
// object exists: the offscreen platform unless another is asked for, and a
// private runtime folder when the session has none (Qt warns without one).
#include <QFile>
#include <QTemporaryDir>

namespace headless {

class Session {
public:
    Session() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_.isValid()) {
            QFile::setPermissions(runtime_.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        }
    }

private:
    QTemporaryDir runtime_;
};

}  // namespace headless
