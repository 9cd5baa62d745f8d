#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "platform/system/RegFile.h"
#include "platform/system/SmallFile.h"
#include "platform/system/WinTypes.h"

// The settings store in the shape of the registry accessor: a root, an open
// key, typed values. The store is the file registry.reg in ConfigDir(), a
// REGEDIT4 export standing for the machine's registry.
//
// Reading never changes the file. Every write rewrites the whole file
// atomically (a temporary file, flushed, renamed over the old one), under the
// folder's writers' lock (FolderLock) so that writers in this and other
// processes take turns and none loses another's keys; a write that cannot
// have the lock within two seconds fails and leaves the file as it was. A file that cannot be read
// or parsed reads as an empty store. The first write after that moves a file that cannot be parsed
// (or is too large to be a settings file) aside, whole, as registry.reg.bad and starts a fresh one;
// a file that cannot be read at all (not a regular file, unreadable, changing while it is read) is
// not written over.
namespace platform {

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

class TRegistry {
public:
    // access: the rights every OpenKey asks for. Rights that write
    // (KEY_SET_VALUE, KEY_CREATE_SUB_KEY) need a writable store.
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    void SetRootKey(HKEY root);

    // Opens a key. A leading backslash makes the path absolute from the root;
    // otherwise it is relative to the open key. A trailing backslash is
    // allowed. With canCreate a missing key is created, with every missing
    // key above it. False when the key does not exist (and is not to be
    // created), the store cannot be read, or the access asked for includes
    // writing and the store is not writable; then no key is open.
    bool OpenKey(const QByteArray& key, bool canCreate);
    void CloseKey();

    // The named value of the open key. With data null, *size receives the
    // data's size. With data, *size gives the buffer's size and receives the
    // size copied; a buffer too small gives ERROR_MORE_DATA. type, when not
    // null, receives the value's type.
    LONG QueryValueEx(const QByteArray& name, DWORD* type, BYTE* data, DWORD* size) const;

    // Sets the named value of the open key and writes the store.
    LONG SetValueEx(const QByteArray& name, DWORD type, const BYTE* data, DWORD size);

    // Where the store lives: ConfigDir()/registry.reg.
    static QString StorePath();
    // Why the store is not the user's to use, in words, when it is not: the
    // settings folder or the file is another user's (ConfigDirProblem,
    // SmallFile::NotOwn), or the file is no regular file. Empty otherwise
    // (also for a store that is missing, damaged or unreadable).
    static QString StoreProblem();
    // The same, of the file alone: for a caller that has asked
    // ConfigDirProblem already.
    static QString StoreFileProblem();

private:
    REGSAM access_;
    HKEY root_ = HKEY_CURRENT_USER;
    bool open_ = false;
    QByteArray path_;   // the open key's full path, root name first
    RegFile snapshot_;  // the store as this accessor last read or wrote it
    std::optional<FileIdentity> snapshotIdentity_;  // the file it was, if any
};

}  // namespace platform
