// The registry store: hives, handles and the Reg* calls over them.
#include "platform/win/Registry.h"

#include "platform/win/CodePage.h"
#include "platform/win/LastError.h"
#include "platform/win/RegistryFile.h"
#include "platform/win/RegistryTree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace win::registry;

namespace {

// Rights that could change a key. Open refuses a handle asking for any of them on a key that
// Writable rejects, even if the caller never writes through it.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// Longest single path component that SplitSubKey accepts, in UTF-16 units; a component of 256
// units answers ERROR_INVALID_PARAMETER.
constexpr std::size_t kMaxKeyNameLength = 255;
// Set refuses value names longer than this, counted in UTF-16 units.
constexpr std::size_t kMaxValueNameLength = 16383;
// First id NewHandle gives out. Ids then step by 4, and the counter only grows, so a closed id is
// not handed out again.
constexpr ULONG_PTR kFirstHandle = 0x1000;

// The predefined roots the store tells apart, and the key type of mOverrides; None covers every
// handle from mHandles and any unknown value.
enum class TeRoot { ClassesRoot, CurrentUser, LocalMachine, Users, None };

// Matches by exact value. HKEY_CLASSES_ROOT maps to ClassesRoot, for which Resolve sets no hive,
// so it becomes the merged classes view with an empty path.
TeRoot PredefinedOf(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return TeRoot::ClassesRoot;
    if (key == HKEY_CURRENT_USER) return TeRoot::CurrentUser;
    if (key == HKEY_LOCAL_MACHINE) return TeRoot::LocalMachine;
    if (key == HKEY_USERS) return TeRoot::Users;
    return TeRoot::None;
}

// The store has a single view, so the WOW64 bits are dropped. Each generic right is expanded into
// its key rights and then cleared, so later checks test only KEY_* bits. Example: GENERIC_READ |
// KEY_WOW64_64KEY becomes KEY_READ. MAXIMUM_ALLOWED passes through and is handled in Open.
REGSAM NormaliseAccess(REGSAM desired) {
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (access & GENERIC_READ) access |= KEY_READ;
    if (access & GENERIC_WRITE) access |= KEY_WRITE;
    if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
    if (access & GENERIC_ALL) access |= KEY_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// The types whose data the A forms convert between ANSI and UTF-16. Lengths are passed explicitly,
// so the NULs inside REG_MULTI_SZ data are converted like any other character.
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

LONG SplitSubKey(const char16_t* subKey, std::vector<std::u16string>& parts) {
    parts.clear();
    if (!subKey) return ERROR_SUCCESS;
    // Only a backslash in the first position is rejected; doubled backslashes inside the path are
    // tolerated.
    if (*subKey == u'\\') return ERROR_BAD_PATHNAME;
    std::u16string part;
    for (const char16_t* p = subKey;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!part.empty()) {
                // Checked as each component ends, so one overlong component fails the whole path.
                if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
                parts.push_back(std::move(part));
                part.clear();
            }
            if (*p == 0) break;
        } else {
            part.push_back(*p);
        }
    }
    return ERROR_SUCCESS;
}

// Puts data out the way the Reg* calls do: the type always, the size always, the data only when
// it fits (else ERROR_MORE_DATA with the size needed).
LONG CopyOut(const BYTE* src, std::size_t n, DWORD type, DWORD* typeOut, BYTE* data, DWORD* size) {
    // Data without a size to bound it is invalid. A size without data is a plain size query.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (typeOut) *typeOut = type;
    // Without a size only the type is wanted, so nothing is copied.
    if (!size) return ERROR_SUCCESS;
    if (data) {
        // A buffer that is too small is left untouched. Example: a 10-byte value with *size 8 sets
        // *size to 10 and answers ERROR_MORE_DATA.
        if (n > *size) {
            *size = static_cast<DWORD>(n);
            return ERROR_MORE_DATA;
        }
        // Skipped for empty data, where `src` may be the null pointer of an empty vector.
        if (n) std::memcpy(data, src, n);
    }
    *size = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
}

// ---- text conversions of the A forms

std::u16string Widen(const char* text, std::size_t length) {
    // Uses two passes: the first call measures and the second converts. The length excludes any
    // terminator, so the result holds one only if the input did. A failed conversion gives an
    // empty string.
    if (!text || !length) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

// A null pointer becomes an empty string here; callers that must keep null apart from empty use
// TWideArg.
std::u16string Widen(const char* text) {
    return text ? Widen(text, std::strlen(text)) : std::u16string();
}

// Mirrors Widen: it measures, then converts into the active ANSI code page, and a failure gives an
// empty string.
std::string Narrow(const char16_t* text, std::size_t length) {
    if (!text || !length) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// Stored UTF-16 text data as ANSI bytes (an odd last byte is no unit and is dropped).
std::vector<BYTE> DataToAnsi(const std::vector<BYTE>& data) {
    // Integer division drops an odd last byte: 7 bytes give 3 units. Stored terminator units are
    // converted too, so they come out as NUL bytes.
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    const std::string bytes = Narrow(units.data(), units.size());
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The A form's data pointer for a W call: NULL stays NULL, text stays distinct from "no name".
struct TWideArg {
    // mbNull is declared before mText, so it is initialised first. Only a null input gives a null
    // Get(). An empty string stays non-null, which RegCreateKeyExW needs, since it rejects a null
    // subkey but accepts "".
    explicit TWideArg(const char* text) : mbNull(!text), mText(Widen(text)) {}
    const char16_t* Get() const { return mbNull ? nullptr : mText.c_str(); }
    bool mbNull;
    std::u16string mText;
};

// ---- the store

struct THive {
    // With no file name, Load reads nothing and Refresh never checks a file, so HKEY_USERS stays
    // as first built.
    const char* fileName = nullptr; // null: kept in memory only
    const char* relativeTo = "";
    std::shared_ptr<TRegKey> root;
    bool loaded = false;
    // Set by Load. While it is set, Mutate answers ERROR_BADDB before any change, and reads see
    // the empty tree that Load built.
    bool foreignFile = false; // the file is no hive (or unreadable): never overwritten
    // Identity of the file as last read or written; Refresh asks it whether the file on disk
    // differs.
    THiveFileState file;
    // Compared with tnBatch in Refresh, so a hive's file is looked at only once per batch.
    std::uint64_t checkedInBatch = 0; // the read batch that last checked the file, if any
};

// The calling thread's read batch: 0 outside one.
thread_local unsigned tnBatchDepth = 0;
// Id of the outermost batch open on this thread; tnBatchDepth counts nesting.
thread_local std::uint64_t tnBatch = 0;
// Starts at 1 so that 0 can mean no batch. Each batch in any thread gets its own id, so a check
// made in another thread's batch never counts for this one.
std::atomic<std::uint64_t> gnNextBatch{1};

// What a handle refers to.
struct TKeyRef {
    THive* hive = nullptr;            // null: the merged classes view
    std::shared_ptr<TRegKey> key;     // a key of `hive`
    // Path below the user's Software\Classes and the machine's SOFTWARE\Classes; empty means the
    // classes root itself. Each call resolves it again, so user or machine is chosen per call.
    std::vector<std::u16string> path; // merged view: the path below both classes keys
    // Normalised rights that each operation tests; Resolve gives the predefined roots
    // KEY_ALL_ACCESS.
    REGSAM access = 0;
};

// Every member assumes mMutex is held; each exported Reg* call takes it before calling in. Hives
// are loaded lazily, the first time Resolve touches them.
class TStore {
public:
    // The machine hive is writable only when the environment variable is exactly "1". SetFolder
    // with an empty string picks DefaultFolder.
    TStore() {
        mUser.fileName = "user.reg";
        mUser.relativeTo = "\\\\User\\\\S-1-5-21-0-0-0-1000";
        mMachine.fileName = "machine.reg";
        mMachine.relativeTo = "\\\\Machine";
        const char* writable = std::getenv("VARKON_REGISTRY_MACHINE_WRITABLE");
        mbMachineWritable = writable && std::strcmp(writable, "1") == 0;
        SetFolder(std::string());
    }

    std::mutex mMutex;

    // Trailing slashes are trimmed but a lone "/" is kept: "/tmp/reg//" becomes "/tmp/reg". Every
    // handle and override is dropped, each old root is marked deleted, and the hives reload from
    // the new folder on next use.
    void SetFolder(const std::string& folder) {
        mFolder = folder.empty() ? DefaultFolder() : folder;
        while (mFolder.size() > 1 && mFolder.back() == '/')
            mFolder.pop_back();
        // Handles opened before this point now answer ERROR_INVALID_HANDLE.
        mHandles.clear();
        mOverrides.clear();
        for (THive* h : {&mUser, &mMachine, &mUsers}) {
            if (h->root) h->root->MarkDeleted();
            h->root.reset();
            h->loaded = false;
            h->foreignFile = false;
            h->checkedInBatch = 0;
            h->file.Reset();
        }
    }
    const std::string& GetFolder() const { return mFolder; }
    void SetMachineWritable(bool writable) { mbMachineWritable = writable; }

    LONG Open(HKEY base, const char16_t* subKey, REGSAM desired, bool create, DWORD options,
              PHKEY result, DWORD* disposition);
    LONG Close(HKEY key);
    LONG Query(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size, bool ansi);
    LONG Set(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size);
    LONG DeleteValue(HKEY key, std::u16string_view name);
    LONG DeleteKey(HKEY base, const char16_t* subKey);
    // The name of a subkey (`values` false) or of a value, and the value itself.
    LONG EnumName(HKEY key, DWORD index, bool values, std::u16string& name, FILETIME* time);
    LONG EnumValue(HKEY key, DWORD index, std::u16string& name, DWORD* type, BYTE* data,
                   DWORD* size, bool ansi);
    LONG QueryInfo(HKEY key, DWORD* subKeys, DWORD* maxSubKey, DWORD* values, DWORD* maxValueName,
                   DWORD* maxValue, FILETIME* time);
    LONG Override(HKEY key, HKEY newKey);
    // Only resolves the handle: an invalid handle still fails, and Resolve's Refresh takes in
    // other processes' saves. Mutate has already saved every change.
    LONG Flush(HKEY key) {
        TKeyRef ref;
        return Resolve(key, ref);
    }
    LONG SetWritable(HKEY root, const char16_t* subKey, bool writable);

private:
    // Checks in order: an explicit folder variable, then XDG_CONFIG_HOME (only if it is absolute),
    // then HOME or the passwd entry. With none of these the result is empty, and Load then reads
    // no file.
    static std::string DefaultFolder() {
        if (const char* dir = std::getenv("VARKON_REGISTRY_DIR"); dir && *dir) return dir;
        if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
            return std::string(config) + "/varkon";
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        return home && *home ? std::string(home) + "/.config/varkon" : std::string();
    }

    // Needs a file name. Load and Refresh check for one first, and Mutate reaches this only for
    // mUser and mMachine, which both have one.
    std::string PathOf(const THive& h) const { return mFolder + "/" + h.fileName; }
    // The user hive is always writable, the machine hive only when enabled, and HKEY_USERS never.
    bool HiveWritable(const THive& h) const {
        return &h == &mUser || (&h == &mMachine && mbMachineWritable);
    }
    // Adds the per-key flag that gSetRegistryKeyWritable sets.
    bool Writable(const THive& h, const TRegKey& key) const {
        return HiveWritable(h) && key.mbUserWritable;
    }

    // Builds a fresh tree from the file. A parsed hive gives its keys. Text that is not a hive
    // gives an empty foreign tree, and so does a read that fails on an existing file. A missing
    // file, or no folder at all, gives an empty tree that is not foreign.
    void Load(THive& h) {
        auto fresh = std::make_shared<TRegKey>();
        int fd = -1;
        bool foreign = false;
        bool missing = true;
        if (h.fileName && !mFolder.empty()) {
            std::string text;
            missing = false;
            // `missing` is reset first because only gReadHiveFile can say the file is absent.
            if (gReadHiveFile(PathOf(h), text, missing, fd)) {
                if (!gParseHiveText(text, *fresh)) {
                    foreign = true;
                    fresh = std::make_shared<TRegKey>();
                }
            } else {
                foreign = !missing;
            }
        }
        // The machine hive always gets SOFTWARE\Classes, so MachineClasses with depth 0 finds a
        // key and Open's merged create always has a place to start.
        if (&h == &mMachine) {
            TRegKey* software = fresh->FindChild(u"SOFTWARE");
            if (!software) software = fresh->AddChild(u"SOFTWARE");
            if (!software->FindChild(u"Classes")) software->AddChild(u"Classes");
        }
        // Only when no file exists, so a saved profile without these keys is left as saved.
        if (&h == &mUser && missing) {
            // A new profile holds the keys every user's profile has, as a fresh Wine prefix's
            // user.reg does; a user who deletes them later keeps them deleted.
            fresh->AddChild(u"Software")->AddChild(u"Classes");
        }
        h.foreignFile = foreign;
        // Takes ownership of the descriptor, or records -1 when no file was read.
        h.file.Assign(fd);
        // A loaded tree is updated in place through MergeFrom instead of being replaced, so the
        // root object that handles and anchors share stays the same object.
        if (h.root) {
            h.root->MergeFrom(*fresh);
        } else {
            h.root = std::move(fresh);
        }
        h.loaded = true;
    }

    // Takes in what another process saved. A read batch checks each hive's file once; a change
    // (`always`) checks it every time, so that it never saves over another process's save.
    void Refresh(THive& h, bool always = false) {
        // Skips only inside a batch whose id matches and when not forced. Example: in batch 5 the
        // first Query checks the file and records 5, and later calls in batch 5 skip it. Outside a
        // batch tnBatch is 0, so every call checks.
        if (!always && h.loaded && tnBatch != 0 && h.checkedInBatch == tnBatch) return;
        // Reloads when the hive was never loaded, or when its file differs from the one recorded.
        // A hive without a file or folder loads only once.
        if (!h.loaded || (h.fileName && !mFolder.empty() && h.file.HasChanged(PathOf(h)))) Load(h);
        // Recording 0 outside a batch never causes a skip, because the test above requires a
        // nonzero tnBatch.
        h.checkedInBatch = tnBatch;
    }

    // Runs one change of a hive: under the hive's file lock, after taking in what another
    // process saved, and saves the result. A change that cannot be saved is undone. A failure of
    // the files answers ERROR_REGISTRY_IO_FAILED and leaves the system's reason as the thread's
    // last error, for a caller that tells the user.
    template <typename F>
    LONG Mutate(THive& h, F&& apply) {
        // Falls back to EIO when errno is 0, so a failure never leaves a last error of success.
        const auto failed = [] {
            win::gSetLastErrorFromErrno(errno ? errno : EIO);
            return ERROR_REGISTRY_IO_FAILED;
        };
        // Refused before any file work, so HKEY_USERS and a read-only machine hive never create
        // the folder or the lock.
        if (!HiveWritable(h)) return ERROR_ACCESS_DENIED;
        if (!gMakeFolders(mFolder)) return failed();
        // A sibling .lock file serialises changes across processes. It is held until Mutate
        // returns, through the save.
        THiveLock lock(PathOf(h) + ".lock");
        if (!lock.IsHeld()) return failed();
        // Forced under the lock, so `apply` works on the latest saved state; without it this save
        // could drop another process's change.
        Refresh(h, true);
        if (h.foreignFile) return ERROR_BADDB;
        bool changed = false;
        // `apply` sets `changed` only for non-volatile changes. A volatile-only change or a no-op
        // returns here without writing a file.
        const LONG rc = apply(changed);
        if (rc != ERROR_SUCCESS || !changed) return rc;
        // Rewrites the whole hive text and renames it over the file.
        const int fd = gReplaceHiveFile(PathOf(h), gFormatHiveText(*h.root, h.relativeTo));
        if (fd < 0) {
            const LONG answer = failed();
            // The reason is kept because Load's own file calls may replace the thread's last error
            // before it is returned.
            const DWORD reason = GetLastError();
            Load(h);
            SetLastError(reason);
            return answer;
        }
        // Records the file just written, so the next Refresh does not take this process's own save
        // for another's.
        h.file.Assign(fd);
        return ERROR_SUCCESS;
    }

    // A handle comes from one of three places: the handle table, an override of a predefined root,
    // or the root's default key. Every path refreshes the hives it touches; the merged view
    // refreshes both user and machine.
    LONG Resolve(HKEY key, TKeyRef& ref) {
        const TeRoot root = PredefinedOf(key);
        if (root == TeRoot::None) {
            const auto it = mHandles.find(reinterpret_cast<ULONG_PTR>(key));
            if (it == mHandles.end()) return ERROR_INVALID_HANDLE;
            // A copy: the handle's entry keeps its own key pointer and path.
            ref = it->second;
        } else if (const auto it = mOverrides.find(root); it != mOverrides.end()) {
            ref = it->second;
        } else {
            ref = TKeyRef();
            ref.access = KEY_ALL_ACCESS;
            if (root == TeRoot::CurrentUser) ref.hive = &mUser;
            if (root == TeRoot::LocalMachine) ref.hive = &mMachine;
            if (root == TeRoot::Users) ref.hive = &mUsers;
            if (ref.hive) {
                Refresh(*ref.hive);
                ref.key = ref.hive->root;
                return ERROR_SUCCESS;
            }
        }
        if (ref.hive) {
            Refresh(*ref.hive);
        } else {
            Refresh(mUser);
            Refresh(mMachine);
        }
        return ERROR_SUCCESS;
    }

    // Follows the first `count` parts; a missing step gives null, and a count of 0 gives `key`
    // itself.
    static TRegKey* Walk(TRegKey* key, const std::vector<std::u16string>& parts,
                         std::size_t count) {
        for (std::size_t i = 0; key && i < count; ++i)
            key = key->FindChild(parts[i]);
        return key;
    }
    // The user's classes live below Software and the machine's below SOFTWARE; each lookup uses
    // exactly the name shown.
    TRegKey* UserClasses(const std::vector<std::u16string>& path, std::size_t count) const {
        TRegKey* key = mUser.root ? mUser.root->FindChild(u"Software") : nullptr;
        key = key ? key->FindChild(u"Classes") : nullptr;
        return Walk(key, path, count);
    }
    TRegKey* MachineClasses(const std::vector<std::u16string>& path, std::size_t count) const {
        TRegKey* key = mMachine.root ? mMachine.root->FindChild(u"SOFTWARE") : nullptr;
        key = key ? key->FindChild(u"Classes") : nullptr;
        return Walk(key, path, count);
    }

    // The key whose values a handle reads and writes: in the merged view the user's key when
    // it exists, else the machine's.
    bool Effective(const TKeyRef& ref, THive*& hive, TRegKey*& key) const {
        if (ref.hive) {
            hive = ref.hive;
            key = ref.key.get();
            return !key->IsDeleted();
        }
        key = UserClasses(ref.path, ref.path.size());
        // The method is const, but callers need a mutable hive to pass to Mutate.
        hive = const_cast<THive*>(&mUser);
        if (!key) {
            key = MachineClasses(ref.path, ref.path.size());
            hive = const_cast<THive*>(&mMachine);
        }
        return key != nullptr;
    }

    // Stores a copy of the reference; the returned HKEY is just the id cast to a pointer.
    HKEY NewHandle(TKeyRef ref) {
        const ULONG_PTR id = mnNextHandle;
        mnNextHandle += 4;
        mHandles.emplace(id, std::move(ref));
        return reinterpret_cast<HKEY>(id);
    }

    // Creates what is missing of `parts` below `start`; `created` tells whether the last key
    // is new.
    LONG CreatePath(TRegKey* start, const std::vector<std::u16string>& parts, std::size_t from,
                    bool isVolatile, bool& changed, bool& created, TRegKey*& target) {
        TRegKey* key = start;
        created = false;
        std::size_t depth = parts.size() - from;
        for (const TRegKey* up = start; up->GetParent(); up = up->GetParent())
            ++depth;
        if (depth > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        for (std::size_t i = from; i < parts.size(); ++i) {
            TRegKey* child = key->FindChild(parts[i]);
            // Overwritten at each step, so it ends up telling only whether the last component is
            // new.
            created = !child;
            if (!child) {
                if (key->mbVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
                if (!key->mbUserWritable) return ERROR_ACCESS_DENIED;
                child = key->AddChild(parts[i]);
                child->mbVolatile = isVolatile;
                child->mnWriteTime = gNowFileTime();
                // Only non-volatile keys ask for a save; volatile ones live in memory only.
                if (!isVolatile) changed = true;
            }
            key = child;
        }
        target = key;
        return ERROR_SUCCESS;
    }

    // Lists the user's children first, in GetChildren order, then the machine's children the user
    // lacks. Example: user {A, B} and machine {B, C} give A, B, C. The list is rebuilt on every
    // call, so each enumeration step rebuilds it.
    std::vector<std::u16string> MergedChildNames(const TKeyRef& ref) const {
        std::vector<std::u16string> names;
        const TRegKey* user = UserClasses(ref.path, ref.path.size());
        const TRegKey* machine = MachineClasses(ref.path, ref.path.size());
        if (user)
            for (const auto& child : user->GetChildren())
                names.push_back(child->GetName());
        if (machine) {
            for (const auto& child : machine->GetChildren()) {
                if (!user || !user->FindChild(child->GetName())) names.push_back(child->GetName());
            }
        }
        return names;
    }

    THive mUser;
    THive mMachine;
    THive mUsers; // HKEY_USERS: empty and read-only
    std::string mFolder;
    bool mbMachineWritable = false;
    // Maps handle ids to the references they stand for; Close and SetFolder remove entries.
    std::unordered_map<ULONG_PTR, TKeyRef> mHandles;
    // Snapshots that stand in for a predefined root until cleared or until SetFolder.
    std::unordered_map<TeRoot, TKeyRef> mOverrides;
    ULONG_PTR mnNextHandle = kFirstHandle;
};

// Heap-allocated and never freed.
TStore& Store() {
    // Never destroyed: handles may still be closed by other objects' destructors at exit.
    static TStore* store = new TStore;
    return *store;
}

// Steps in order: resolve the base, split the subkey, normalise the rights, then find the key.
// When the key is missing and `create` is set, a place to start is chosen and the missing keys are
// created under Mutate. Last, the rights are checked against writability and a handle is issued.
LONG TStore::Open(HKEY base, const char16_t* subKey, REGSAM desired, bool create, DWORD options,
                  PHKEY result, DWORD* disposition) {
    // Cleared first, so every failure leaves the caller's handle null.
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    TKeyRef ref;
    if (const LONG rc = Resolve(base, ref); rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    if (const LONG rc = SplitSubKey(subKey, parts); rc != ERROR_SUCCESS) return rc;
    REGSAM access = NormaliseAccess(desired);
    // MAXIMUM_ALLOWED is taken out here and replaced below by all or read rights, depending on
    // whether the key is writable.
    const bool maximum = (access & MAXIMUM_ALLOWED) != 0;
    access &= ~MAXIMUM_ALLOWED;
    const bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;

    // The hive and key that a write to the opened key would change, and whether it exists.
    THive* hive = nullptr;
    TRegKey* existing = nullptr;
    TKeyRef opened;
    if (ref.hive) {
        if (ref.key->IsDeleted()) return ERROR_KEY_DELETED;
        hive = ref.hive;
        existing = Walk(ref.key.get(), parts, parts.size());
        opened.hive = hive;
    } else {
        // A merged handle stores the full path, not a key, so later calls resolve user or machine
        // again.
        opened.path = ref.path;
        opened.path.insert(opened.path.end(), parts.begin(), parts.end());
        existing = UserClasses(opened.path, opened.path.size());
        hive = &mUser;
        if (!existing) {
            existing = MachineClasses(opened.path, opened.path.size());
            hive = &mMachine;
        }
    }

    bool created = false;
    if (!existing) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        // Where the new key goes: below the deepest key that exists.
        TRegKey* start = nullptr;
        std::size_t from = 0;
        const std::vector<std::u16string>* path = &parts;
        if (ref.hive) {
            start = ref.key.get();
            // Descends while the next component exists; `from` ends at the first missing one.
            while (from < parts.size() && start->FindChild(parts[from]))
                start = start->FindChild(parts[from++]);
        } else {
            // In the merged view a key goes to the user's classes only below a key that the user
            // has; new keys elsewhere go to the machine's, as the system does.
            path = &opened.path;
            // Shortens the path until either hive has that prefix, preferring the user's. Example:
            // for .abc\shell\open, with the user having .abc and the machine .abc\shell, depth 2
            // exists only in the machine's classes, so open is created there.
            std::size_t depth = opened.path.size();
            while (depth > 0 && !UserClasses(opened.path, depth) &&
                   !MachineClasses(opened.path, depth))
                --depth;
            if (depth > 0 && UserClasses(opened.path, depth)) {
                hive = &mUser;
                start = UserClasses(opened.path, depth);
            } else {
                hive = &mMachine;
                start = MachineClasses(opened.path, depth);
            }
            from = depth;
        }
        // Here a null start means the classes key chosen above is missing from its hive.
        if (!start) return ERROR_KEY_DELETED;
        // Checked before the file lock, so a request bound to fail does no file work; CreatePath
        // checks the same rules again under the lock.
        if (start->mbVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
        if (!Writable(*hive, *start)) return ERROR_ACCESS_DENIED;
        // Keeps the start key alive through Mutate's refresh; the lambda checks whether that
        // refresh deleted it.
        const std::shared_ptr<TRegKey> anchor = start->shared_from_this();
        TRegKey* target = nullptr;
        const LONG rc = Mutate(*hive, [&](bool& changed) -> LONG {
            if (anchor->IsDeleted()) return ERROR_KEY_DELETED;
            return CreatePath(anchor.get(), *path, from, isVolatile, changed, created, target);
        });
        if (rc != ERROR_SUCCESS) return rc;
        existing = target;
    }

    // MAXIMUM_ALLOWED resolves per key: a writable key gets KEY_ALL_ACCESS and any other gets
    // KEY_READ.
    if (maximum) access |= Writable(*hive, *existing) ? KEY_ALL_ACCESS : KEY_READ;
    // Asking for a write right on a key that cannot be written fails, even if no write follows.
    if ((access & kWriteRights) && !Writable(*hive, *existing)) return ERROR_ACCESS_DENIED;
    opened.access = access;
    // Only hive handles hold the key itself; merged handles keep the path set above.
    if (opened.hive) opened.key = existing->shared_from_this();
    // `created` concerns the last component only, so a key whose parents were created but which
    // itself existed reports REG_OPENED_EXISTING_KEY.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(opened));
    return ERROR_SUCCESS;
}

// Predefined roots close successfully without effect and their overrides stay. A handle closed
// twice answers ERROR_INVALID_HANDLE the second time.
LONG TStore::Close(HKEY key) {
    if (PredefinedOf(key) != TeRoot::None) return ERROR_SUCCESS;
    return mHandles.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Reads from the Effective key. For the A forms, string data is converted first, so the size
// reported is the ANSI size: 6 bytes of UTF-16 become 3 bytes when each character takes one ANSI
// byte.
LONG TStore::Query(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size,
                   bool ansi) {
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    const TRegValue* value = node->FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (ansi && IsStringType(value->type)) {
        const std::vector<BYTE> bytes = DataToAnsi(value->data);
        return CopyOut(bytes.data(), bytes.size(), value->type, type, data, size);
    }
    return CopyOut(value->data.data(), value->data.size(), value->type, type, data, size);
}

// The checks made before the lock are repeated inside Mutate, because its refresh may have deleted
// the key or changed its flag. The write time and a save follow only when SetValue answers true.
LONG TStore::Set(HKEY key, std::u16string_view name, DWORD type, const BYTE* data,
                 std::size_t size) {
    // Null data with a size of 0 stores empty data.
    if (name.size() > kMaxValueNameLength || (!data && size)) return ERROR_INVALID_PARAMETER;
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    if (!Writable(*hive, *node)) return ERROR_ACCESS_DENIED;
    const std::shared_ptr<TRegKey> target = node->shared_from_this();
    return Mutate(*hive, [&](bool& changed) -> LONG {
        if (target->IsDeleted()) return ERROR_KEY_DELETED;
        if (!target->mbUserWritable) return ERROR_ACCESS_DENIED;
        if (target->SetValue(name, type, data, size)) {
            target->mnWriteTime = gNowFileTime();
            // A value on a volatile key changes in memory but is never saved.
            changed = !target->mbVolatile;
        }
        return ERROR_SUCCESS;
    });
}

// A missing value answers ERROR_FILE_NOT_FOUND before any lock. The test is repeated under the
// lock, since another process may have removed the value meanwhile.
LONG TStore::DeleteValue(HKEY key, std::u16string_view name) {
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    if (!node->FindValue(name)) return ERROR_FILE_NOT_FOUND;
    if (!Writable(*hive, *node)) return ERROR_ACCESS_DENIED;
    const std::shared_ptr<TRegKey> target = node->shared_from_this();
    return Mutate(*hive, [&](bool& changed) -> LONG {
        if (target->IsDeleted()) return ERROR_KEY_DELETED;
        if (!target->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
        target->mnWriteTime = gNowFileTime();
        changed = !target->mbVolatile;
        return ERROR_SUCCESS;
    });
}

// A null subkey is invalid, but an empty one deletes the base key itself, because Walk with no
// parts returns the base. In the merged view the user's copy is deleted when it exists, and the
// machine's key of the same name then shows through.
LONG TStore::DeleteKey(HKEY base, const char16_t* subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    TKeyRef ref;
    if (const LONG rc = Resolve(base, ref); rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    if (const LONG rc = SplitSubKey(subKey, parts); rc != ERROR_SUCCESS) return rc;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (ref.hive) {
        if (ref.key->IsDeleted()) return ERROR_KEY_DELETED;
        hive = ref.hive;
        node = Walk(ref.key.get(), parts, parts.size());
    } else {
        std::vector<std::u16string> path = ref.path;
        path.insert(path.end(), parts.begin(), parts.end());
        // The classes keys themselves are roots of the merged view.
        if (path.empty()) return ERROR_ACCESS_DENIED;
        node = UserClasses(path, path.size());
        hive = &mUser;
        if (!node) {
            node = MachineClasses(path, path.size());
            hive = &mMachine;
        }
    }
    if (!node) return ERROR_FILE_NOT_FOUND;
    // A hive's root is never deleted, and a key with subkeys only as a whole tree.
    if (!node->GetParent() || !node->GetChildren().empty()) return ERROR_ACCESS_DENIED;
    if (!Writable(*hive, *node)) return ERROR_ACCESS_DENIED;
    const std::shared_ptr<TRegKey> target = node->shared_from_this();
    return Mutate(*hive, [&](bool& changed) -> LONG {
        if (target->IsDeleted()) return ERROR_FILE_NOT_FOUND;
        if (!target->GetChildren().empty()) return ERROR_ACCESS_DENIED;
        TRegKey* parent = target->GetParent();
        // Read before RemoveChild, while the key is still whole; deleting a volatile key is not
        // saved.
        changed = !target->mbVolatile;
        parent->RemoveChild(target.get());
        parent->mnWriteTime = gNowFileTime();
        return ERROR_SUCCESS;
    });
}

// `values` selects value names, which need KEY_QUERY_VALUE, or subkeys, which need
// KEY_ENUMERATE_SUB_KEYS. Indexes follow GetChildren or GetValues order. In the merged view the
// time comes from the user's copy when it exists.
LONG TStore::EnumName(HKEY key, DWORD index, bool values, std::u16string& name, FILETIME* time) {
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & (values ? KEY_QUERY_VALUE : KEY_ENUMERATE_SUB_KEYS)))
        return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    if (values) {
        if (index >= node->GetValues().size()) return ERROR_NO_MORE_ITEMS;
        name = node->GetValues()[index].name;
        return ERROR_SUCCESS;
    }
    const TRegKey* child = nullptr;
    if (ref.hive) {
        if (index >= node->GetChildren().size()) return ERROR_NO_MORE_ITEMS;
        child = node->GetChildren()[index].get();
    } else {
        const std::vector<std::u16string> names = MergedChildNames(ref);
        if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
        std::vector<std::u16string> path = ref.path;
        path.push_back(names[index]);
        child = UserClasses(path, path.size());
        if (!child) child = MachineClasses(path, path.size());
    }
    name = child->GetName();
    if (time) {
        // The 64-bit write time is split into its low and high 32 bits.
        time->dwLowDateTime = static_cast<DWORD>(child->mnWriteTime);
        time->dwHighDateTime = static_cast<DWORD>(child->mnWriteTime >> 32);
    }
    return ERROR_SUCCESS;
}

// Values are never merged: the merged view lists only the Effective key's values, unlike its
// subkeys.
LONG TStore::EnumValue(HKEY key, DWORD index, std::u16string& name, DWORD* type, BYTE* data,
                       DWORD* size, bool ansi) {
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    if (index >= node->GetValues().size()) return ERROR_NO_MORE_ITEMS;
    const TRegValue& value = node->GetValues()[index];
    name = value.name;
    if (ansi && IsStringType(value.type)) {
        const std::vector<BYTE> bytes = DataToAnsi(value.data);
        return CopyOut(bytes.data(), bytes.size(), value.type, type, data, size);
    }
    return CopyOut(value.data.data(), value.data.size(), value.type, type, data, size);
}

// Subkeys count the merged names; value counts and sizes come from the Effective key alone. Name
// lengths are in UTF-16 units, and the largest value size is in stored bytes, which for strings
// means UTF-16 bytes.
LONG TStore::QueryInfo(HKEY key, DWORD* subKeys, DWORD* maxSubKey, DWORD* values,
                       DWORD* maxValueName, DWORD* maxValue, FILETIME* time) {
    TKeyRef ref;
    if (const LONG rc = Resolve(key, ref); rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    THive* hive = nullptr;
    TRegKey* node = nullptr;
    if (!Effective(ref, hive, node)) return ERROR_KEY_DELETED;
    std::vector<std::u16string> names;
    if (ref.hive) {
        for (const auto& child : node->GetChildren())
            names.push_back(child->GetName());
    } else {
        names = MergedChildNames(ref);
    }
    std::size_t longestKey = 0, longestName = 0, largest = 0;
    for (const auto& n : names)
        longestKey = std::max(longestKey, n.size());
    for (const TRegValue& v : node->GetValues()) {
        longestName = std::max(longestName, v.name.size());
        largest = std::max(largest, v.data.size());
    }
    if (subKeys) *subKeys = static_cast<DWORD>(names.size());
    if (maxSubKey) *maxSubKey = static_cast<DWORD>(longestKey);
    if (values) *values = static_cast<DWORD>(node->GetValues().size());
    if (maxValueName) *maxValueName = static_cast<DWORD>(longestName);
    if (maxValue) *maxValue = static_cast<DWORD>(largest);
    if (time) {
        time->dwLowDateTime = static_cast<DWORD>(node->mnWriteTime);
        time->dwHighDateTime = static_cast<DWORD>(node->mnWriteTime >> 32);
    }
    return ERROR_SUCCESS;
}

// Only predefined roots can be overridden, and a null newKey removes the override. Otherwise the
// resolved reference is copied, so closing newKey later leaves the override in place. Overrides
// apply to every thread.
LONG TStore::Override(HKEY key, HKEY newKey) {
    const TeRoot root = PredefinedOf(key);
    if (root == TeRoot::None) return ERROR_INVALID_HANDLE;
    if (!newKey) {
        mOverrides.erase(root);
        return ERROR_SUCCESS;
    }
    TKeyRef ref;
    if (const LONG rc = Resolve(newKey, ref); rc != ERROR_SUCCESS) return rc;
    mOverrides[root] = std::move(ref);
    return ERROR_SUCCESS;
}

// Changes only the flag on the key object, without the file lock or a save. Writable reads this
// flag from then on; a missing or deleted key answers ERROR_FILE_NOT_FOUND.
LONG TStore::SetWritable(HKEY root, const char16_t* subKey, bool writable) {
    TKeyRef ref;
    if (const LONG rc = Resolve(root, ref); rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    if (const LONG rc = SplitSubKey(subKey, parts); rc != ERROR_SUCCESS) return rc;
    TRegKey* node = nullptr;
    if (ref.hive) {
        node = Walk(ref.key.get(), parts, parts.size());
    } else {
        std::vector<std::u16string> path = ref.path;
        path.insert(path.end(), parts.begin(), parts.end());
        node = UserClasses(path, path.size());
        if (!node) node = MachineClasses(path, path.size());
    }
    if (!node || node->IsDeleted()) return ERROR_FILE_NOT_FOUND;
    node->mbUserWritable = writable;
    return ERROR_SUCCESS;
}

// Gives a name out the way the enumerations do: counts in characters, the terminator included
// in the room but not in the answer.
template <typename C>
LONG NameOut(const std::basic_string<C>& name, C* buffer, DWORD* count) {
    if (name.size() + 1 > *count) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size() * sizeof(C));
    buffer[name.size()] = C(0);
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

// Passes create as false, so a missing key answers ERROR_FILE_NOT_FOUND; `options` matters only
// when creating.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Open(key, subKey, desired, false, options, result, nullptr);
}

// Converts, then calls the W form, which takes the lock itself; TWideArg keeps a null subkey null.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    const TWideArg wide(subKey);
    return RegOpenKeyExW(key, wide.Get(), options, desired, result);
}

// Unlike the open call, a null subkey is invalid here. The class and security attributes are
// ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                        SECURITY_ATTRIBUTES*, PHKEY result, DWORD* disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Open(key, subKey, desired, true, options, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options,
                        REGSAM desired, SECURITY_ATTRIBUTES* security, PHKEY result,
                        DWORD* disposition) {
    const TWideArg wide(subKey);
    return RegCreateKeyExW(key, wide.Get(), reserved, nullptr, options, desired, security, result,
                           disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Close(key);
}

namespace win {

// Only the outermost batch on a thread draws a new id; nested batches share it, and a batch covers
// only the thread that opened it.
TRegistryReadBatch::TRegistryReadBatch() {
    if (tnBatchDepth++ == 0) tnBatch = gnNextBatch.fetch_add(1, std::memory_order_relaxed);
}

// The id returns to 0 only when the outermost batch ends, so later calls check files again.
TRegistryReadBatch::~TRegistryReadBatch() {
    if (--tnBatchDepth == 0) tnBatch = 0;
}

} // namespace win

LSTATUS RegFlushKey(HKEY key) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Flush(key); // every change is saved when it is made
}

// A null name becomes an empty view, which names the default value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Query(key, valueName ? std::u16string_view(valueName) : std::u16string_view(),
                       type, data, size, false);
}

// The name is widened before the lock; Query's ansi flag converts string data on the way out.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    const std::u16string name = Widen(valueName);
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Query(key, name, type, data, size, true);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Set(key, valueName ? std::u16string_view(valueName) : std::u16string_view(), type,
                     data, size);
}

// String data is widened with its explicit size and stored as UTF-16, which doubles the byte
// count: "ab" plus NUL, 3 bytes, becomes 6. Other types are stored byte for byte. Conversion
// happens before the lock is taken.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    const std::u16string name = Widen(valueName);
    if (IsStringType(type)) {
        const std::u16string text = Widen(reinterpret_cast<const char*>(data), size);
        TStore& store = Store();
        std::lock_guard lock(store.mMutex);
        return store.Set(key, name, type, reinterpret_cast<const BYTE*>(text.data()),
                         text.size() * 2);
    }
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Set(key, name, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.DeleteValue(key,
                             valueName ? std::u16string_view(valueName) : std::u16string_view());
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    const std::u16string name = Widen(valueName);
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.DeleteValue(key, name);
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.DeleteKey(key, subKey);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    const TWideArg wide(subKey);
    return RegDeleteKeyW(key, wide.Get());
}

// The name is copied out after the lock is released, from a local copy. The class is always
// reported as empty, with a terminator written only if there is room.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameCount, DWORD* reserved,
                      LPWSTR className, DWORD* classCount, FILETIME* lastWriteTime) {
    if (!name || !nameCount || reserved) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    {
        TStore& store = Store();
        std::lock_guard lock(store.mMutex);
        if (const LONG rc = store.EnumName(key, index, false, found, lastWriteTime);
            rc != ERROR_SUCCESS)
            return rc;
    }
    if (className && classCount && *classCount) *className = 0;
    if (classCount) *classCount = 0;
    return NameOut(found, name, nameCount);
}

// The name is narrowed after lookup, so the counts are in ANSI bytes.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameCount, DWORD* reserved,
                      LPSTR className, DWORD* classCount, FILETIME* lastWriteTime) {
    if (!name || !nameCount || reserved) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    {
        TStore& store = Store();
        std::lock_guard lock(store.mMutex);
        if (const LONG rc = store.EnumName(key, index, false, found, lastWriteTime);
            rc != ERROR_SUCCESS)
            return rc;
    }
    if (className && classCount && *classCount) *className = 0;
    if (classCount) *classCount = 0;
    return NameOut(Narrow(found.data(), found.size()), name, nameCount);
}

// A data ERROR_MORE_DATA still copies the name; a name that does not fit takes precedence in the
// answer.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameCount,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    if (!valueName || !valueNameCount || reserved) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    const LONG rc = store.EnumValue(key, index, found, type, data, size, false);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
    const LONG named = NameOut(found, valueName, valueNameCount);
    return named != ERROR_SUCCESS ? named : rc;
}

// Holds the lock only for the lookup; the narrowed name is copied afterwards.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameCount,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    if (!valueName || !valueNameCount || reserved) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    LONG rc;
    {
        TStore& store = Store();
        std::lock_guard lock(store.mMutex);
        rc = store.EnumValue(key, index, found, type, data, size, true);
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
    const LONG named = NameOut(Narrow(found.data(), found.size()), valueName, valueNameCount);
    return named != ERROR_SUCCESS ? named : rc;
}

// The class length, the largest class and the security descriptor size are always reported as 0.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, DWORD* classCount, DWORD* reserved,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                         DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorSize, FILETIME* lastWriteTime) {
    if (reserved || (className && !classCount)) return ERROR_INVALID_PARAMETER;
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    const LONG rc = store.QueryInfo(key, subKeys, maxSubKeyLength, values, maxValueNameLength,
                                    maxValueLength, lastWriteTime);
    if (rc != ERROR_SUCCESS) return rc;
    if (className && *classCount) *className = 0;
    if (classCount) *classCount = 0;
    if (maxClassLength) *maxClassLength = 0;
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.Override(key, newKey);
}

namespace win {

// An empty string restores the default folder. Every open handle becomes invalid.
void gSetRegistryFolder(const std::string& folder) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    store.SetFolder(folder);
}

std::string gGetRegistryFolder() {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.GetFolder();
}

void gSetMachineRegistryWritable(bool writable) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    store.SetMachineWritable(writable);
}

// Works by path from `root` through SetWritable, under the store's lock.
LSTATUS gSetRegistryKeyWritable(HKEY root, LPCWSTR subKey, bool writable) {
    TStore& store = Store();
    std::lock_guard lock(store.mMutex);
    return store.SetWritable(root, subKey, writable);
}

} // namespace win
