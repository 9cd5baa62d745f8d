/*
 * Keeps registry-style keys and values in one text file in the configuration folder and serves
 * them through calls shaped like the Windows registry's. Opening a key loads the whole store into
 * a snapshot held by the object, and queries are answered from that snapshot, so another process's
 * later change stays unseen until the key is opened again or this object writes. Creating a key or
 * setting a value goes through one update step: lock the folder, take the current content, change
 * it, replace the file, then refresh the snapshot. SetRootKey comes first, then OpenKey, then the
 * value calls.
 */
#include "platform/system/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/system/AtomicFile.h"
#include "platform/system/ConfigDir.h"
#include "platform/system/FolderLock.h"
#include "platform/system/SmallFile.h"

namespace platform {

namespace {

// A store larger than this is not a settings file.
constexpr qint64 kMaxStoreSize = 1 << 20;

// Corrupt and Unreadable part ways at the next write: a corrupt store is moved aside and replaced,
// an unreadable one makes the write fail and stays as it is.
enum class StoreState { Missing, Ok, Corrupt, Unreadable };

struct Loaded {
    StoreState state = StoreState::Missing;
    RegFile file;
    std::optional<FileIdentity> identity;  // of the file read, when Ok
};

// Empty for any other root, which makes OpenKey fail.
QByteArray RootName(HKEY root) {
    switch (root) {
        case HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        default:
            return {};
    }
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// The file is parsed only when it was read whole; in every other state the result has an empty
// RegFile and no identity, so a later update has to load the store again.
Loaded LoadStore(const QByteArray& path) {
    Loaded out;
    const SmallFile read = ReadSmallFile(QFile::decodeName(path), kMaxStoreSize);
    switch (read.state) {
        case SmallFile::State::Read:
            break;
        case SmallFile::State::Missing:
            out.state = StoreState::Missing;
            return out;
        // Counts as corrupt, not unreadable: the next update renames the big file to .bad and
        // starts a new store.
        case SmallFile::State::TooLarge:
            out.state = StoreState::Corrupt;
            return out;
        case SmallFile::State::NotRegular:
        case SmallFile::State::Changing:
        case SmallFile::State::NotOwn:
        case SmallFile::State::Unreadable:
            out.state = StoreState::Unreadable;
            return out;
    }
    auto file = RegFile::Parse(read.bytes);
    if (!file) {
        out.state = StoreState::Corrupt;
        return out;
    }
    out.state = StoreState::Ok;
    out.file = std::move(*file);
    out.identity = read.identity;
    return out;
}

// Replaces the file at path with bytes, atomically.
bool WriteAtomically(const QByteArray& path, const QByteArray& bytes) {
    return ReplaceFile(QFile::decodeName(path), {QByteArrayView(bytes)}) == ReplaceResult::Done;
}

// Asks with the effective user's rights. The folder must be writable too, since setting a corrupt
// store aside renames it there. A store that does not exist yet (ENOENT) passes, as the first
// write creates it.
bool Writable(const QByteArray& dir, const QByteArray& file) {
    if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    return ::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

// Runs change on the store's current content and writes the result, with
// the folder locked against other writers. file and identity hold what the
// caller last read or wrote: while the store is still that file, it is not
// read again. They receive what was written.
bool UpdateStore(const std::function<void(RegFile&)>& change, RegFile& file,
                 std::optional<FileIdentity>& identity) {
    const QByteArray path = Native(TRegistry::StorePath());
    const FolderLock lock(ConfigDir());
    if (!lock.Held()) {
        return false;
    }
    Loaded loaded;
    // The has_value test matters: without an earlier read there is nothing to compare, and the
    // store must be loaded. When the identities match, the caller's copy stands in for the file;
    // when another writer has replaced it, the change is applied to the new content and that
    // writer's values are kept.
    if (identity.has_value() && IdentityOf(QFile::decodeName(path)) == identity) {
        loaded.state = StoreState::Ok;
        loaded.file = file;
    } else {
        loaded = LoadStore(path);
    }
    bool ok = true;
    switch (loaded.state) {
        case StoreState::Unreadable:
            return false;  // writing would lose what cannot be read
        case StoreState::Corrupt:
            // Keep the whole unparsable file for the user; start afresh.
            ok = ::rename(path.constData(), (path + ".bad").constData()) == 0;
            loaded.file = RegFile();
            break;
        case StoreState::Missing:
        case StoreState::Ok:
            break;
    }
    if (ok) {
        change(loaded.file);
        ok = WriteAtomically(path, loaded.file.Serialize());
    }
    // The caller's copy changes only after the write succeeded, so a failed update leaves its
    // snapshot as it was. The identity is taken with the folder still locked, to match what was
    // just written.
    if (ok) {
        file = std::move(loaded.file);
        identity = IdentityOf(QFile::decodeName(path));
    }
    return ok;
}

}  // namespace

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() {
    CloseKey();
}

QString TRegistry::StorePath() {
    return ConfigDir() + QLatin1String("/registry.reg");
}

QString TRegistry::StoreProblem() {
    const QString folder = ConfigDirProblem(ConfigDir());
    return folder.isEmpty() ? StoreFileProblem() : folder;
}

QString TRegistry::StoreFileProblem() {
    const QString path = StorePath();
    // Asked at every port open, where only whose the file is and what it is
    // matter: with no bytes allowed, ReadSmallFile tells them and reads
    // nothing (a store with anything in it is TooLarge, which says nothing
    // here).
    const SmallFile read = ReadSmallFile(path, 0);
    if (read.state != SmallFile::State::NotOwn && read.state != SmallFile::State::NotRegular) {
        return {};
    }
    return QCoreApplication::translate("platform::TRegistry", "%1 is not used: %2")
        .arg(path, read.Problem());
}

// An open path begins with its root's name, so a change of root closes the key; setting the same
// root again leaves it open.
void TRegistry::SetRootKey(HKEY root) {
    if (root != root_) {
        CloseKey();
        root_ = root;
    }
}

void TRegistry::CloseKey() {
    open_ = false;
    path_.clear();
    snapshot_ = RegFile();
    snapshotIdentity_.reset();
}

// Any failure leaves no key open, even if one was open before.
bool TRegistry::OpenKey(const QByteArray& key, bool canCreate) {
    const QByteArray rootName = RootName(root_);
    if (rootName.isEmpty()) {
        CloseKey();
        return false;
    }
    QByteArray relative = key;
    const bool absolute = relative.startsWith('\\');
    if (absolute) {
        relative.remove(0, 1);
    }
    while (relative.endsWith('\\')) {
        relative.chop(1);
    }
    // Worked out before CloseKey clears path_. With HKEY_CURRENT_USER\A open, "B\" leads to
    // HKEY_CURRENT_USER\A\B, while "\B" starts from the root and leads to HKEY_CURRENT_USER\B.
    QByteArray full = absolute || !open_ ? rootName : path_;
    if (!relative.isEmpty()) {
        full += '\\' + relative;
    }
    CloseKey();
    if (!RegFile::IsValidKeyPath(full)) {
        return false;
    }

    const bool writes = (access_ & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    const QByteArray dir = Native(ConfigDir());
    const QByteArray file = Native(StorePath());
    if (writes) {
        // The folder has to be made before Writable, which fails on a missing one.
        if (canCreate) {
            MakeConfigDir(ConfigDir());
        }
        if (!Writable(dir, file)) {
            return false;
        }
    }
    Loaded loaded = LoadStore(file);
    if (loaded.state == StoreState::Unreadable) {
        return false;
    }
    // The root itself needs no section, only a store that parses; with a missing or corrupt store
    // even the root must be created.
    const bool exists =
        loaded.state == StoreState::Ok && (full == rootName || loaded.file.HasKey(full));
    // Set before the key is created, because UpdateStore compares this identity with the file and
    // can then skip a second read.
    snapshot_ = std::move(loaded.file);
    snapshotIdentity_ = loaded.identity;
    if (!exists) {
        // canCreate has no effect without write access.
        if (!canCreate || !writes) {
            CloseKey();
            return false;
        }
        if (!UpdateStore([&](RegFile& f) { f.AddKey(full); }, snapshot_, snapshotIdentity_)) {
            CloseKey();
            return false;
        }
    }
    open_ = true;
    path_ = full;
    return true;
}

// With null data and null size only the value's existence and type are told. The type is stored
// even when the buffer proves too small.
LONG TRegistry::QueryValueEx(const QByteArray& name, DWORD* type, BYTE* data, DWORD* size) const {
    if (!open_) {
        return ERROR_INVALID_HANDLE;
    }
    if ((access_ & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const RegFile::Value* v = snapshot_.FindValue(path_, name);
    if (v == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = v->type;
    }
    const auto needed = DWORD(v->data.size());
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // For "COM1", stored as 5 bytes with its zero, a buffer of 4 gets ERROR_MORE_DATA, size
    // becomes 5 and no data is copied.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed > 0) {
        std::memcpy(data, v->data.constData(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// Null data is accepted with size 0 and stores an empty value. After a failed write the key stays
// open and queries still give the old value.
LONG TRegistry::SetValueEx(const QByteArray& name, DWORD type, const BYTE* data, DWORD size) {
    if (!open_) {
        return ERROR_INVALID_HANDLE;
    }
    if ((access_ & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (!RegFile::IsValidValueName(name) || (data == nullptr && size > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray path = path_;
    if (!UpdateStore([&](RegFile& f) { f.SetValue(path, name, type, bytes); }, snapshot_,
                     snapshotIdentity_)) {
        return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace platform
