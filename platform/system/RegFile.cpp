/*
 * Reads and writes registry exports in the REGEDIT4 text form and keeps their keys and values in
 * memory. Parse joins continued lines, checks each logical line and stores it through KeyAt and
 * SetValueAt, the same two that AddKey and SetValue use. Keys and values stay in the order they
 * were first added, which is the order Serialize writes. Two hash indexes map names, without
 * regard to ASCII case, to positions in those lists, so whatever reorders or removes entries must
 * update the indexes too.
 */
#include "platform/system/RegFile.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Folds ASCII letters only, whatever the locale: bytes from 0x80 up pass unchanged, so names that
// differ in the case of other letters stay different.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only narrows the view. A carriage return is not blank here, so Parse has to take it off first.
QByteArrayView Trim(QByteArrayView s) {
    while (!s.isEmpty() && IsBlank(s.front())) {
        s = s.sliced(1);
    }
    while (!s.isEmpty() && IsBlank(s.back())) {
        s.chop(1);
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// 1 to maxDigits hex digits, nothing else.
std::optional<std::uint32_t> ParseHex(QByteArrayView s, int maxDigits) {
    if (s.isEmpty() || s.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        // Cannot overflow with the limits used here: at most 8 digits, and ffffffff just fills 32
        // bits.
        v = v * 16 + std::uint32_t(d);
    }
    return v;
}

// A quoted text at the start of s with the escapes \\ and \"; returns the text
// and moves s past the closing quote.
std::optional<QByteArray> ParseQuoted(QByteArrayView& s) {
    if (s.isEmpty() || s.front() != '"') {
        return std::nullopt;
    }
    QByteArray out;
    qsizetype i = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // s moves only on success; after a failure it still stands at the opening quote.
            s = s.sliced(i + 1);
            return out;
        }
        if (c == '\\') {
            // A backslash before any other character, or as the last one, makes the whole text
            // invalid instead of being kept as it is.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                return std::nullopt;
            }
            out.append(s[++i]);
            continue;
        }
        out.append(c);
    }
    return std::nullopt;  // no closing quote
}

// Bytes of one or two hex digits with commas between them, blanks allowed around each: "0a, ff"
// gives two bytes. Nothing at all is valid empty data, but an empty item is not, so "01,,02" and a
// trailing comma fail.
std::optional<QByteArray> ParseHexList(QByteArrayView s) {
    QByteArray out;
    s = Trim(s);
    if (s.isEmpty()) {
        return out;
    }
    for (;;) {
        const qsizetype comma = s.indexOf(',');
        const QByteArrayView item = Trim(comma < 0 ? s : s.first(comma));
        const auto byte = ParseHex(item, 2);
        if (!byte) {
            return std::nullopt;
        }
        out.append(char(*byte));
        if (comma < 0) {
            return out;
        }
        s = s.sliced(comma + 1);
    }
}

// A value's type and its raw bytes, whichever text form they were written in.
struct ParsedData {
    DWORD type;
    QByteArray data;
};

std::optional<ParsedData> ParseData(QByteArrayView s) {
    s = Trim(s);
    if (s.startsWith('"')) {
        auto text = ParseQuoted(s);
        // ParseQuoted has moved s past the closing quote, so anything but blanks left in it is
        // text that does not belong there.
        if (!text || !Trim(s).isEmpty()) {
            return std::nullopt;
        }
        // The data of a string includes its closing zero: "ab" is stored as three bytes. Serialize
        // takes that byte off again.
        text->append('\0');
        return ParsedData{REG_SZ, *text};
    }
    const qsizetype colon = s.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    const QByteArrayView kind = s.first(colon);
    const QByteArrayView rest = s.sliced(colon + 1);
    if (SameName(kind, "dword")) {
        const auto v = ParseHex(Trim(rest), 8);
        if (!v) {
            return std::nullopt;
        }
        QByteArray data(4, '\0');
        // Lowest byte first, on any machine: dword:00000102 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i) {
            data[i] = char((*v >> (8 * i)) & 0xFF);
        }
        return ParsedData{REG_DWORD, data};
    }
    DWORD type = REG_BINARY;
    if (!SameName(kind, "hex")) {
        // The shortest name that passes is "hex()", whose missing digits ParseHex then refuses.
        // For "hex(7)", 6 characters long, the slice starts at 4 and takes 6 - 5 = 1 character,
        // the 7.
        if (kind.size() < 5 || !SameName(kind.first(4), "hex(") || !kind.endsWith(')')) {
            return std::nullopt;
        }
        const auto t = ParseHex(kind.sliced(4, kind.size() - 5), 8);
        if (!t) {
            return std::nullopt;
        }
        type = *t;
    }
    auto bytes = ParseHexList(rest);
    if (!bytes) {
        return std::nullopt;
    }
    return ParsedData{type, *bytes};
}

void AppendQuoted(QByteArray& out, QByteArrayView text) {
    out.append('"');
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.append('\\');
        }
        out.append(c);
    }
    out.append('"');
}

// Data that the quoted string form holds exactly: text of no control bytes
// followed by its one zero byte.
bool QuotedFormHolds(const RegFile::Value& v) {
    if (v.type != REG_SZ || v.data.isEmpty() || v.data.back() != '\0') {
        return false;
    }
    // The last byte is left out, being the closing zero. A zero before it counts as a control
    // byte, so data with several strings, or with a line break, is written as hex.
    for (qsizetype i = 0; i + 1 < v.data.size(); ++i) {
        if (static_cast<unsigned char>(v.data[i]) < 0x20) {
            return false;
        }
    }
    return true;
}

void AppendHexList(QByteArray& out, const QByteArray& data) {
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        const auto b = static_cast<unsigned char>(data[i]);
        out.append(digits[b >> 4]);
        out.append(digits[b & 0xF]);
    }
}

}  // namespace

bool RegFile::IsValidKeyPath(QByteArrayView path) {
    if (path.isEmpty()) {
        return false;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        // The end of the path counts as a separator too, so the last component gets the same
        // check: both "A\\B" with a doubled backslash and a path ending in one are refused.
        if (i == path.size() || path[i] == '\\') {
            if (i == start) {
                return false;  // empty component
            }
            start = i + 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == ']') {
            return false;
        }
    }
    // A leading '-' would make the section line read as a deletion.
    return !path.startsWith('-');
}

// An empty name is valid: it is the key's default value, written as '@'. Quotes and backslashes
// are fine as well, since AppendQuoted escapes them.
bool RegFile::IsValidValueName(QByteArrayView name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

std::optional<RegFile> RegFile::Parse(QByteArrayView text) {
    RegFile file;
    // Every section has a '[' and every value an '=': sized for that many,
    // the indexes never grow on the way.
    file.keyIndex_.reserve(std::size_t(text.count('[')));
    file.valueIndex_.reserve(std::size_t(text.count('=')));
    bool header = false;
    // The section that values now go to, as a position in keys_, which stays right while more keys
    // are added.
    std::optional<std::size_t> key;
    // One logical line, trimmed; false when it does not belong in an export.
    auto take = [&](QByteArrayView line) -> bool {
        if (line.isEmpty()) {
            return true;
        }
        // The first line that is not empty must be the header, in exactly this case. As this comes
        // before the test for comments, a comment above the header fails the parse.
        if (!header) {
            header = line == "REGEDIT4";
            return header;
        }
        if (line.startsWith(';')) {
            return true;  // comment
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) {
                return false;
            }
            QByteArrayView path = line.sliced(1, line.size() - 2);
            while (path.endsWith('\\')) {
                path.chop(1);
            }
            if (!IsValidKeyPath(path)) {
                return false;  // also "[-key]", a deletion: not part of an export
            }
            // A section that appears again goes on filling the key it made the first time.
            key = file.KeyAt(path);
            return true;
        }
        if (!key) {
            return false;  // a value before any key
        }
        QByteArrayView rest = line;
        QByteArray name;
        // '@' leaves the name empty, so it means the same value as a quoted empty name.
        if (rest.startsWith('@')) {
            rest = rest.sliced(1);
        } else {
            auto quoted = ParseQuoted(rest);
            if (!quoted) {
                return false;
            }
            name = std::move(*quoted);
        }
        rest = Trim(rest);
        if (!rest.startsWith('=')) {
            return false;
        }
        auto data = ParseData(rest.sliced(1));
        if (!data) {
            return false;  // also "-", a deletion
        }
        file.SetValueAt(*key, std::move(name), data->type, std::move(data->data));
        return true;
    };

    // Logical lines: CR LF or LF ends a line; a line ending in a backslash
    // goes on in the next one (long hex lists).
    QByteArray pending;
    bool continuing = false;
    qsizetype pos = 0;
    // The position may equal the size, so that a last line without a line end is still taken;
    // after a final line end this pass just sees an empty line.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0) {
            end = text.size();
        }
        QByteArrayView line = text.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        line = Trim(line);
        const bool joined = continuing;
        if (joined) {
            pending.append(line);
            // From here line looks into pending, so pending must not change until line has been
            // used.
            line = pending;
        }
        continuing = line.endsWith('\\');
        if (continuing) {
            // When joined, pending already holds the text and line is a view of it. Only the
            // backslash goes: "hex:01,\" followed by an indented "02" becomes "hex:01,02".
            if (!joined) {
                pending = line.toByteArray();
            }
            pending.chop(1);
            continue;
        }
        if (!take(line)) {
            return std::nullopt;
        }
    }
    if (continuing || !header) {
        return std::nullopt;
    }
    return file;
}

QByteArray RegFile::Serialize() const {
    QByteArray out("REGEDIT4\r\n");
    for (const Key& key : keys_) {
        out.append("\r\n[");
        out.append(key.path);
        out.append("]\r\n");
        for (const Value& v : key.values) {
            if (v.name.isEmpty()) {
                out.append('@');
            } else {
                AppendQuoted(out, v.name);
            }
            out.append('=');
            // The quoted and dword forms are used only where they give back the same bytes. A
            // REG_DWORD whose size is not 4 falls through to hex(4), which keeps its odd length.
            if (QuotedFormHolds(v)) {
                AppendQuoted(out, QByteArrayView(v.data).chopped(1));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                std::uint32_t n = 0;
                // From the highest byte down, the reverse of ParseData: 02 01 00 00 gives 0x102,
                // padded to 00000102.
                for (int i = 3; i >= 0; --i) {
                    n = n * 256 + static_cast<unsigned char>(v.data[i]);
                }
                out.append("dword:");
                out.append(QByteArray::number(n, 16).rightJustified(8, '0'));
            } else if (v.type == REG_BINARY) {
                out.append("hex:");
                AppendHexList(out, v.data);
            } else {
                out.append("hex(");
                out.append(QByteArray::number(v.type, 16));
                out.append("):");
                AppendHexList(out, v.data);
            }
            out.append("\r\n");
        }
    }
    out.append("\r\n");
    return out;
}

// Has to fold just as SameName does, or names that count as equal would hash apart and not be
// found.
std::size_t RegFile::FoldedHash::operator()(QByteArrayView name) const {
    // FNV-1a over the lower-case bytes.
    std::uint64_t h = 14695981039346656037u;
    for (char c : name) {
        h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211u;
    }
    return static_cast<std::size_t>(h);
}

std::size_t RegFile::FoldedHash::operator()(NameRef name) const {
    // The key's position is mixed in so that a name used under many keys, such as the empty one,
    // does not give the same hash each time.
    return (*this)(name.name) ^ (name.key * 0x9e3779b97f4a7c15u);
}

bool RegFile::FoldedEqual::operator()(QByteArrayView a, QByteArrayView b) const {
    return SameName(a, b);
}

bool RegFile::FoldedEqual::operator()(NameRef a, NameRef b) const {
    return a.key == b.key && SameName(a.name, b.name);
}

const RegFile::Key* RegFile::FindKey(QByteArrayView path) const {
    const auto it = keyIndex_.find(path);
    return it == keyIndex_.end() ? nullptr : &keys_[it->second];
}

std::size_t RegFile::KeyAt(QByteArrayView path) {
    const auto it = keyIndex_.find(path);
    if (it != keyIndex_.end()) {
        return it->second;
    }
    keys_.push_back(Key{path.toByteArray(), {}});
    keyIndex_.emplace(keys_.back().path, keys_.size() - 1);
    return keys_.size() - 1;
}

bool RegFile::HasKey(QByteArrayView path) const {
    if (FindKey(path) != nullptr) {
        return true;
    }
    // A key also exists when only something below it was stored: "A\B\C" makes "A\B" present. The
    // backslash test keeps "A\BC" from counting for "A\B". This walks all keys, unlike the indexed
    // FindKey.
    for (const Key& k : keys_) {
        if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
            SameName(QByteArrayView(k.path).first(path.size()), path)) {
            return true;
        }
    }
    return false;
}

void RegFile::AddKey(QByteArrayView path) {
    KeyAt(path);
}

const RegFile::Value* RegFile::FindValue(QByteArrayView keyPath, QByteArrayView name) const {
    const auto key = keyIndex_.find(keyPath);
    if (key == keyIndex_.end()) {
        return nullptr;
    }
    const auto it = valueIndex_.find(NameRef{key->second, name});
    // The pointer leads into the key's vector of values, so adding a value to that key may leave
    // it dangling.
    return it == valueIndex_.end() ? nullptr : &keys_[key->second].values[it->second];
}

void RegFile::SetValue(QByteArrayView keyPath, QByteArrayView name, DWORD type,
                       const QByteArray& data) {
    SetValueAt(KeyAt(keyPath), name.toByteArray(), type, data);
}

// key must be a position that KeyAt gave. A value already there keeps its place and the spelling
// of its name; only type and data are replaced, so the last of several equal names wins.
void RegFile::SetValueAt(std::size_t key, QByteArray name, DWORD type, QByteArray data) {
    std::vector<Value>& values = keys_[key].values;
    const auto it = valueIndex_.find(NameRef{key, name});
    if (it != valueIndex_.end()) {
        values[it->second].type = type;
        values[it->second].data = std::move(data);
        return;
    }
    values.push_back(Value{std::move(name), type, std::move(data)});
    // The name is read back from the stored value, as the parameter was moved from above.
    valueIndex_.emplace(StoredName{key, values.back().name}, values.size() - 1);
}

}  // namespace platform
