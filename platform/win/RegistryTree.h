// The in-memory form of a registry hive: keys with typed values, both in creation order, names
// compared without case as the system compares them. Used by the store under its mutex only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win::registry {

// The form of a name in which names that differ only by case are equal.
std::u16string gFoldName(std::u16string_view name);
bool gNamesEqual(std::u16string_view a, std::u16string_view b);

// FILETIME ticks (100 ns since 1601) of the current time.
std::uint64_t gNowFileTime();

// Keys nest at most this deep below a hive's root, as on the system. The bound keeps every walk
// over a tree shallow and the hive text (a full path per key) of sensible size.
constexpr std::size_t kMaxKeyDepth = 512;

struct TRegValue {
    std::u16string name; // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

class TRegKey : public std::enable_shared_from_this<TRegKey> {
public:
    explicit TRegKey(std::u16string name = {}) : mName(std::move(name)) {}
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    const std::u16string& GetName() const { return mName; }
    TRegKey* GetParent() const { return mpParent; }
    bool IsDeleted() const { return mbDeleted; }

    TRegKey* FindChild(std::u16string_view name) const;
    // Appends a new child; the caller made sure that no child of that name exists.
    TRegKey* AddChild(std::u16string name);
    // Removes a child (and marks it and everything below it as deleted).
    void RemoveChild(TRegKey* child);
    const std::vector<std::shared_ptr<TRegKey>>& GetChildren() const { return mChildren; }

    const TRegValue* FindValue(std::u16string_view name) const;
    // Sets or appends a value; answers whether anything changed.
    bool SetValue(std::u16string_view name, DWORD type, const BYTE* data, std::size_t size);
    // Replaces the value of that name or appends it (loading).
    void PutValue(TRegValue value);
    bool DeleteValue(std::u16string_view name);
    const std::vector<TRegValue>& GetValues() const { return mValues; }

    // Takes the saved content of `loaded` (a fresh load of the same key) while keeping this
    // object, so that open handles stay valid: values and children follow `loaded`, children
    // that are gone are marked deleted, volatile children and the writable marks are kept.
    void MergeFrom(TRegKey& loaded);
    // Marks this key and everything below it as deleted.
    void MarkDeleted();

    std::uint64_t mnWriteTime = 0; // FILETIME ticks of the last change
    // Lines of the hive file that were not understood, each ended by "\n": written back as read,
    // so that a damaged or newer file loses nothing.
    std::string msUnreadLines;
    bool mbVolatile = false;       // never saved
    bool mbUserWritable = true;    // false: the user may read the key but not change it

private:
    // Lookups use a hash index once a key has more than this many entries.
    static constexpr std::size_t kIndexFrom = 8;

    std::size_t FindChildIndex(std::u16string_view name) const;
    std::size_t FindValueIndex(std::u16string_view name) const;

    std::u16string mName;
    TRegKey* mpParent = nullptr;
    bool mbDeleted = false;
    std::vector<std::shared_ptr<TRegKey>> mChildren;
    std::vector<TRegValue> mValues;
    // Folded name -> position; built on demand and dropped when positions shift.
    mutable std::unordered_map<std::u16string, std::size_t> mChildIndex;
    mutable std::unordered_map<std::u16string, std::size_t> mValueIndex;
    mutable bool mbChildIndexValid = false;
    mutable bool mbValueIndexValid = false;
};

} // namespace win::registry
