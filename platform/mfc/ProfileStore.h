// Where the application's profile functions keep their values: named integer and text values in
// named sections. A value that is missing, or that holds the other type, is not found, so that
// every reader falls back to its own default.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace mfc {

class TProfileStore {
public:
    virtual ~TProfileStore() = default;
    // An empty section names the profile's root.
    virtual bool GetInt(const CString& section, const CString& entry, DWORD& value) = 0;
    virtual bool GetString(const CString& section, const CString& entry, CString& value) = 0;
    virtual bool WriteInt(const CString& section, const CString& entry, DWORD value) = 0;
    virtual bool WriteString(const CString& section, const CString& entry,
                             const CString& value) = 0;
    // Removes a value; true when it is gone afterwards.
    virtual bool DeleteEntry(const CString& section, const CString& entry) = 0;
};

// Values kept in memory; section and entry names compare without regard to ASCII case.
// Thread-safe.
class TMemoryProfileStore : public TProfileStore {
public:
    bool GetInt(const CString& section, const CString& entry, DWORD& value) override;
    bool GetString(const CString& section, const CString& entry, CString& value) override;
    bool WriteInt(const CString& section, const CString& entry, DWORD value) override;
    bool WriteString(const CString& section, const CString& entry, const CString& value) override;
    bool DeleteEntry(const CString& section, const CString& entry) override;

private:
    struct TValue {
        bool isInt = false;
        DWORD number = 0;
        CString text;
    };
    // std::string keys: a pair of CStrings would compare their pointers under C++20's
    // synthesized three-way comparison (CString converts to const char*).
    using TKey = std::pair<std::string, std::string>;
    static TKey MakeKey(const CString& section, const CString& entry);

    std::mutex mLock;
    std::map<TKey, TValue> mValues;
};

// Values in the current user's registry below "Software\<registry key>\<profile name>", each
// section a subkey: integers as REG_DWORD, texts as REG_SZ in the ANSI code page.
class TRegistryProfileStore : public TProfileStore {
public:
    TRegistryProfileStore(const CString& registryKey, const CString& profileName);
    bool GetInt(const CString& section, const CString& entry, DWORD& value) override;
    bool GetString(const CString& section, const CString& entry, CString& value) override;
    bool WriteInt(const CString& section, const CString& entry, DWORD value) override;
    bool WriteString(const CString& section, const CString& entry, const CString& value) override;
    bool DeleteEntry(const CString& section, const CString& entry) override;

    // "Software\<registry key>\<profile name>[\<section>]".
    CString KeyPath(const CString& section) const;

private:
    CString msRoot;
};

} // namespace mfc
