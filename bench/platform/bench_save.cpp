// The save layer alone (savefile.MBps.200MB): a 200 MB console text in one piece:
// a new file written, flushed to the disk and renamed over the old one.
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "platform/system/Exception.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr qsizetype kSize = 200 * 1000 * 1000;
    QByteArray text;
    text.reserve(kSize);
    for (int i = 0; text.size() < kSize; ++i) {
        text += "Pomiar " + QByteArray::number(i) + ": temperatura 23,5 C, wilgotnosc 40%\r\n";
    }
    text.truncate(kSize);

    // Next to the program, so on the machine's disk rather than in memory.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_save: cannot make a folder\n");
        return 1;
    }
    const QString name = dir.filePath(QStringLiteral("konsola.txt"));
    std::vector<double> rates;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        try {
            platform::SaveFile(name, {QByteArrayView(text)});
        } catch (const platform::Exception& e) {
            std::fprintf(stderr, "bench_save: %s\n", e.what());
            return 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(double(kSize) / 1e6 / took.count());
    }
    std::sort(rates.begin(), rates.end());
    std::printf("savefile.MBps.200MB: %.0f MB/s\n", rates[rates.size() / 2]);
    return 0;
}
