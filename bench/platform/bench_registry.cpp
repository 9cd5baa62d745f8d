// Reading the settings store at its largest (registry.read_ms.1MiB): a
// registry.reg just under the 1 MiB a store may have, in two shapes that
// stress the lookups of the parser: many short sections, and many values in
// one key. Each is read by platform::RegFile::Parse alone and by a TRegistry opening
// the last key and reading its last value from a settings folder of its own.
// The figure is the worst of these, each the median of its runs.
// registry.write_ms.1MiB: the same TRegistry opening that key to write and
// setting that value (the store is read once, and written and flushed).
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/system/RegFile.h"
#include "platform/system/Registry.h"

namespace {

constexpr qsizetype kStoreBytes = 1 << 20;

struct Store {
    const char* shape;
    QByteArray text;
    QByteArray lastKey;    // below HKEY_CURRENT_USER
    QByteArray lastValue;  // its name
};

// Sections "[HKEY_CURRENT_USER\N]" up to the size, the last with a value.
Store ManySections() {
    const QByteArray value = "\"v\"=\"x\"\r\n";
    Store s{"sections", "REGEDIT4\r\n", {}, "v"};
    for (int i = 0;; ++i) {
        const QByteArray key = QByteArray::number(i);
        const QByteArray section = "[HKEY_CURRENT_USER\\" + key + "]\r\n";
        if (s.text.size() + section.size() + value.size() > kStoreBytes) {
            s.text += value;
            return s;
        }
        s.text += section;
        s.lastKey = key;
    }
}

// One key with values "vN"=dword:N up to the size.
Store ManyValues() {
    Store s{"values",
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Konsola]\r\n",
            "Software\\Konsola",
            {}};
    for (int i = 0;; ++i) {
        const QByteArray name = "v" + QByteArray::number(i);
        const QByteArray line =
            "\"" + name + "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\r\n";
        if (s.text.size() + line.size() > kStoreBytes) {
            return s;
        }
        s.text += line;
        s.lastValue = name;
    }
}

double MedianMs(int runs, const std::function<bool()>& read) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!read()) {
            return -1;
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_registry: cannot make a folder\n");
        return 1;
    }
    qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(dir.path()));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    double worst = 0;
    double worstWrite = 0;
    for (const Store& store : {ManySections(), ManyValues()}) {
        const double parse =
            MedianMs(runs, [&] { return platform::RegFile::Parse(store.text).has_value(); });

        QFile file(platform::TRegistry::StorePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(store.text) != store.text.size()) {
            std::fprintf(stderr, "bench_registry: cannot write the store\n");
            return 1;
        }
        file.close();
        const double registry = MedianMs(runs, [&] {
            platform::TRegistry reg(platform::KEY_READ);
            reg.SetRootKey(platform::HKEY_CURRENT_USER);
            platform::DWORD size = 0;
            return reg.OpenKey(store.lastKey, false) &&
                   reg.QueryValueEx(store.lastValue, nullptr, nullptr, &size) ==
                       platform::ERROR_SUCCESS;
        });
        const double write = MedianMs(runs, [&] {
            platform::TRegistry reg(platform::KEY_ALL_ACCESS);
            reg.SetRootKey(platform::HKEY_CURRENT_USER);
            const QByteArray data = "y";
            return reg.OpenKey(store.lastKey, true) &&
                   reg.SetValueEx(store.lastValue, platform::REG_SZ,
                                  reinterpret_cast<const platform::BYTE*>(data.constData()),
                                  platform::DWORD(data.size() + 1)) == platform::ERROR_SUCCESS;
        });
        if (parse < 0 || registry < 0 || write < 0) {
            std::fprintf(stderr, "bench_registry: the %s store did not read\n", store.shape);
            return 1;
        }
        std::fprintf(stderr,
                     "bench_registry: %s, %lld bytes: Parse %.2f ms, TRegistry %.2f ms, "
                     "write %.2f ms\n",
                     store.shape, static_cast<long long>(store.text.size()), parse, registry,
                     write);
        worst = std::max({worst, parse, registry});
        worstWrite = std::max(worstWrite, write);
    }
    std::printf("registry.read_ms.1MiB: %.2f ms\n", worst);
    std::printf("registry.write_ms.1MiB: %.2f ms\n", worstWrite);
    return 0;
}
