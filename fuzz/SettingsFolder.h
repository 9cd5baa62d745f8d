#pragma once

// What the targets for the settings folder's files share.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"

namespace fuzz {

// Bytes as a finding's message shows them.
inline std::string Show(const QByteArray& bytes) {
    return bytes.toPercentEncoding().toStdString();
}

// A settings folder of the run's own, below TMPDIR, made on the first call.
inline void UseOwnSettingsFolder() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/konsola-fuzz-XXXXXX");
        FUZZ_CHECK(d->isValid(), "cannot make a settings folder");
        qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(d->path()));
        return d;
    }();
}

}  // namespace fuzz
