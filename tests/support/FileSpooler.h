#pragma once
// A spooler that needs no spooler program: the thread sanitizer's build
// must start no other program while threads run, so its prints go to a
// file instead.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <mutex>

#include "platform/print/Spool.h"
#include "platform/print/SpoolTesting.h"

namespace testsupport {

// One printer, "konsola-file", the default, whose paper the sink does not
// tell (as a raw queue's); each job it takes is written to `path` whole.
class FileSpooler final : public platform::SpoolSink {
public:
    explicit FileSpooler(QString path) : path_(std::move(path)) {}

    static QString PrinterName() { return QStringLiteral("konsola-file"); }

    platform::SpoolOutcome Printers(const platform::SpoolerTiming&, const platform::Abandon&,
                                    platform::SpoolerPrinters& printers, QString&) override {
        printers.installed = QStringList{PrinterName()};
        printers.defaultName = PrinterName();
        return platform::SpoolOutcome::Done;
    }
    platform::SpoolOutcome Paper(const QString& name, const platform::SpoolerTiming&,
                                 const platform::Abandon&, platform::SpoolerPaper& paper) override {
        paper.printerFound = name == PrinterName();
        return platform::SpoolOutcome::Done;
    }
    platform::SpoolOutcome Take(const QString& printer, const QString& title, int fd,
                                const platform::SpoolerTiming&, const platform::Abandon&,
                                QString& error) override {
        QByteArray pdf;
        char buffer[64 * 1024];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
            if (n < 0) {
                error = QStringLiteral("cannot read the job");
                return platform::SpoolOutcome::Failed;
            }
            if (n == 0) {
                break;
            }
            pdf.append(buffer, n);
            at += n;
        }
        QFile out(path_);
        if (printer != PrinterName() || !out.open(QIODevice::WriteOnly) ||
            out.write(pdf) != pdf.size()) {
            error = QStringLiteral("cannot write %1").arg(path_);
            return platform::SpoolOutcome::Failed;
        }
        const std::lock_guard lock(m_);
        titles_ << title;
        return platform::SpoolOutcome::Done;
    }

    // The titles of the jobs taken, oldest first.
    QStringList Titles() const {
        const std::lock_guard lock(m_);
        return titles_;
    }

private:
    const QString path_;
    mutable std::mutex m_;
    QStringList titles_;  // by m_
};

// While an instance lives, the program's spooler (platform::Spooler()) is a
// FileSpooler of its own that writes each job to path.
class PrintToFile {
public:
    explicit PrintToFile(const QString& path)
        : sink_(std::make_shared<FileSpooler>(path)),
          scope_(platform::spoolerStandIn, [sink = sink_] { return sink; }) {}

    FileSpooler& Sink() const { return *sink_; }

private:
    const std::shared_ptr<FileSpooler> sink_;
    platform::Hook<std::shared_ptr<platform::SpoolSink>()>::Scope scope_;
};

// A printout without its time of making, so that two printouts of the same
// lines compare equal.
inline QByteArray WithoutDates(const QByteArray& pdf) {
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    return QString::fromLatin1(pdf).remove(date).toLatin1();
}

}  // namespace testsupport
