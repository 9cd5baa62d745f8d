#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/system/WinTypes.h"

namespace platform {

// Value types of the settings store.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// A registry export in the REGEDIT4 text form, held in memory:
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\Software\Orvexsoft\VIMO]
//     "Port"="COM1"
//
// Values are typed: "…" is a string (REG_SZ, stored with its zero byte),
// dword:0000002a a number, hex:… binary, hex(N):… any type N as bytes (string
// data that the quoted form cannot hold, such as an inner zero byte, is
// written as hex(1):…). Key paths start with the root's name; key and value
// names compare without regard to ASCII case. Texts are bytes (Windows-1250).
//
// Keys keep the order and the spelling of their first section; a key's
// values keep the order and the spelling of their first line, and the data of
// their last. Keys and values are found through hash indexes, so reading a
// store takes time in proportion to its size.
class RegFile {
public:
    struct Value {
        QByteArray name;  // empty for the key's default value ("@")
        DWORD type = REG_NONE;
        QByteArray data;
    };
    struct Key {
        QByteArray path;
        std::vector<Value> values;
    };

    // The file's content, or nothing when the text is not a well-formed export.
    static std::optional<RegFile> Parse(QByteArrayView text);
    QByteArray Serialize() const;

    // A key exists when it has a section or a key below it has one.
    bool HasKey(QByteArrayView path) const;
    void AddKey(QByteArrayView path);
    const Value* FindValue(QByteArrayView keyPath, QByteArrayView name) const;
    // Adds the key when it is missing.
    void SetValue(QByteArrayView keyPath, QByteArrayView name, DWORD type, const QByteArray& data);

    const std::vector<Key>& Keys() const { return keys_; }

    // Whether a key path ("ROOT\a\b") or a value name can be written to the file.
    static bool IsValidKeyPath(QByteArrayView path);
    static bool IsValidValueName(QByteArrayView name);

private:
    // Key paths and value names, hashed and compared without regard to ASCII
    // case. A value's name goes with its key's position in keys_.
    struct NameRef {
        std::size_t key;
        QByteArrayView name;
    };
    struct StoredName {
        std::size_t key;
        QByteArray name;
        operator NameRef() const { return {key, name}; }
    };
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(QByteArrayView name) const;
        std::size_t operator()(NameRef name) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(QByteArrayView a, QByteArrayView b) const;
        bool operator()(NameRef a, NameRef b) const;
    };

    const Key* FindKey(QByteArrayView path) const;
    // The key's position in keys_; a missing key is added.
    std::size_t KeyAt(QByteArrayView path);
    void SetValueAt(std::size_t key, QByteArray name, DWORD type, QByteArray data);

    std::vector<Key> keys_;
    // Path to position in keys_; (key, name) to position in the key's values.
    std::unordered_map<QByteArray, std::size_t, FoldedHash, FoldedEqual> keyIndex_;
    std::unordered_map<StoredName, std::size_t, FoldedHash, FoldedEqual> valueIndex_;
};

}  // namespace platform
