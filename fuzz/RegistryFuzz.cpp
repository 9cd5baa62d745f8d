// The settings store, registry.reg. The input is the file's bytes:
//   * as a REGEDIT4 text it parses or not; what parses writes out as a text
//     that reads back the same and writes out the same again, and the key and
//     value lookups find every key and value it holds;
//   * put in a settings folder, it reads as the remembered port's value or as
//     nothing remembered (or, for a value of another type, the error the
//     reading raises);
//   * as a value, written as the remembered port, it reads back unchanged,
//     and written into the parsed store with a name taken from its bytes, it
//     reads back unchanged with every other value as it was.
#include <QByteArray>
#include <QFile>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "fuzz/SettingsFolder.h"
#include "platform/system/Exception.h"
#include "platform/system/RegFile.h"
#include "platform/system/Registry.h"
#include "serial/PortSetting.h"

namespace {

using fuzz::Show;
using fuzz::UseOwnSettingsFolder;

using platform::RegFile;

const QByteArray kKey = "HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO";

void PutStore(const QByteArray& text) {
    QFile file(platform::TRegistry::StorePath());
    FUZZ_CHECK(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size(),
        "cannot write the store");
}

// Every key and value of a parsed store is found by its own name.
void CheckLookups(const RegFile& file) {
    for (const RegFile::Key& key : file.Keys()) {
        FUZZ_CHECK(file.HasKey(key.path), Show(key.path));
        for (const RegFile::Value& v : key.values) {
            FUZZ_CHECK(file.FindValue(key.path, v.name) == &v, Show(key.path) + " " + Show(v.name));
        }
    }
}

// Every value of a is in b, alike, but for the one b was given afterwards.
void CheckSameValues(const RegFile& a, const RegFile& b, const RegFile::Value* except = nullptr) {
    for (const RegFile::Key& key : a.Keys()) {
        for (const RegFile::Value& v : key.values) {
            const RegFile::Value* w = b.FindValue(key.path, v.name);
            if (w != nullptr && w == except) {
                continue;
            }
            FUZZ_CHECK(w != nullptr && w->type == v.type && w->data == v.data,
                       Show(key.path) + " " + Show(v.name));
        }
    }
}

// What reading the remembered port gives for the store text.
struct PortRead {
    bool raised = false;
    QByteArray value;
};

PortRead ReadPort() {
    PortRead r;
    try {
        r.value = serial::ReadPortSetting("Port");
    } catch (const platform::Exception&) {
        r.raised = true;
    }
    return r;
}

PortRead ExpectedPort(const std::optional<RegFile>& file) {
    PortRead r;
    const RegFile::Value* v = file ? file->FindValue(kKey, "Port") : nullptr;
    if (v == nullptr || v->data.isEmpty()) {
        return r;
    }
    if (v->type != platform::REG_SZ && v->type != platform::REG_EXPAND_SZ) {
        r.raised = true;
        return r;
    }
    const qsizetype zero = v->data.indexOf('\0');
    r.value = zero < 0 ? v->data : v->data.left(zero);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseOwnSettingsFolder();
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));

    // The text itself.
    const std::optional<RegFile> parsed = RegFile::Parse(text);
    if (parsed) {
        CheckLookups(*parsed);
        const QByteArray written = parsed->Serialize();
        const std::optional<RegFile> again = RegFile::Parse(written);
        FUZZ_CHECK(again.has_value(), Show(written));
        FUZZ_CHECK(again->Serialize() == written, Show(written));
        CheckSameValues(*parsed, *again);
    }

    // The store in its folder, read as the program reads it.
    PutStore(text);
    const PortRead read = ReadPort();
    const PortRead expected = ExpectedPort(parsed);
    FUZZ_CHECK(read.raised == expected.raised && read.value == expected.value,
               Show(read.value) + " instead of " + Show(expected.value));

    // The bytes as a value.
    serial::WritePortSetting(text);
    const PortRead back = ReadPort();
    const qsizetype zero = text.indexOf('\0');
    FUZZ_CHECK(!back.raised && back.value == (zero < 0 ? text : text.left(zero)), Show(back.value));

    // Into the parsed store (or an empty one), under a name made of the
    // first bytes that a name can hold.
    RegFile file = parsed.value_or(RegFile());
    QByteArray name;
    for (char c : text.left(32)) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            name.append(c);
        }
    }
    // A string with its zero byte (the quoted form where it holds), one
    // without, or binary data.
    const platform::DWORD type = size % 3 == 2 ? platform::REG_BINARY : platform::REG_SZ;
    const QByteArray value = size % 3 == 0 ? text + '\0' : text;
    file.SetValue(kKey, name, type, value);
    const std::optional<RegFile> stored = RegFile::Parse(file.Serialize());
    FUZZ_CHECK(stored.has_value(), Show(file.Serialize()));
    const RegFile::Value* v = stored->FindValue(kKey, name);
    FUZZ_CHECK(v != nullptr && v->type == type && v->data == value, Show(name));
    if (parsed) {
        CheckSameValues(*parsed, *stored, v);
    }
    return 0;
}
