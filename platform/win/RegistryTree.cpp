/*
 * Implements the in-memory registry key tree, in which names are equal when they match after each
 * UTF-16 unit is folded to upper case. Small keys find children and values by a linear scan;
 * larger ones use a hash index from folded name to position, built on first lookup. Appends extend
 * a valid index in place, while erasing drops it because later positions shift. Removal and merge
 * detach subtrees and mark them deleted, and shared ownership keeps those objects alive for anyone
 * still holding them.
 */
#include "platform/win/RegistryTree.h"

#include "platform/win/CharCase.h"

#include <chrono>
#include <cstring>

namespace win::registry {

namespace {
// The largest size_t value, which no vector position can reach, so it can mark a failed lookup.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
}

// Folding maps one unit to one unit, so the length is kept and the result matches gNamesEqual,
// which keeps index keys and linear scans in agreement.
std::u16string gFoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = win::gCharUpperUnit(c);
    return folded;
}

bool gNamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Identical units skip the folding call; only differing units are compared in folded form.
        if (a[i] != b[i] && win::gCharUpperUnit(a[i]) != win::gCharUpperUnit(b[i])) return false;
    }
    return true;
}

std::uint64_t gNowFileTime() {
    constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // The epoch duration in nanoseconds divided by 100 gives FILETIME ticks; for example, one
    // second past the epoch adds 10,000,000 ticks to the offset.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ticks);
}

std::size_t TRegKey::FindChildIndex(std::u16string_view name) const {
    // With up to 8 children the scan is used; from 9 on, the index is (re)built lazily. For
    // duplicate folded names, emplace keeps the first position, as the scan would.
    if (mChildren.size() <= kIndexFrom) {
        for (std::size_t i = 0; i < mChildren.size(); ++i) {
            if (gNamesEqual(mChildren[i]->mName, name)) return i;
        }
        return kNotFound;
    }
    if (!mbChildIndexValid) {
        mChildIndex.clear();
        mChildIndex.reserve(mChildren.size());
        for (std::size_t i = 0; i < mChildren.size(); ++i)
            mChildIndex.emplace(gFoldName(mChildren[i]->mName), i);
        mbChildIndexValid = true;
    }
    const auto it = mChildIndex.find(gFoldName(name));
    return it == mChildIndex.end() ? kNotFound : it->second;
}

std::size_t TRegKey::FindValueIndex(std::u16string_view name) const {
    if (mValues.size() <= kIndexFrom) {
        for (std::size_t i = 0; i < mValues.size(); ++i) {
            if (gNamesEqual(mValues[i].name, name)) return i;
        }
        return kNotFound;
    }
    if (!mbValueIndexValid) {
        mValueIndex.clear();
        mValueIndex.reserve(mValues.size());
        for (std::size_t i = 0; i < mValues.size(); ++i)
            mValueIndex.emplace(gFoldName(mValues[i].name), i);
        mbValueIndexValid = true;
    }
    const auto it = mValueIndex.find(gFoldName(name));
    return it == mValueIndex.end() ? kNotFound : it->second;
}

TRegKey* TRegKey::FindChild(std::u16string_view name) const {
    const std::size_t i = FindChildIndex(name);
    return i == kNotFound ? nullptr : mChildren[i].get();
}

TRegKey* TRegKey::AddChild(std::u16string name) {
    auto child = std::make_shared<TRegKey>(std::move(name));
    child->mpParent = this;
    // The new child's position is the size before the push; an invalid index is left for the next
    // lookup to rebuild.
    if (mbChildIndexValid) mChildIndex.emplace(gFoldName(child->mName), mChildren.size());
    mChildren.push_back(std::move(child));
    return mChildren.back().get();
}

void TRegKey::RemoveChild(TRegKey* child) {
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i].get() != child) continue;
        // The copy keeps the child alive past the erase so MarkDeleted can still run on it.
        std::shared_ptr<TRegKey> keep = mChildren[i]; // open handles may hold it on
        mChildren.erase(mChildren.begin() + static_cast<std::ptrdiff_t>(i));
        // Erasing shifts every later child down one place, so stored positions are stale.
        mbChildIndexValid = false;
        keep->MarkDeleted();
        return;
    }
}

const TRegValue* TRegKey::FindValue(std::u16string_view name) const {
    const std::size_t i = FindValueIndex(name);
    return i == kNotFound ? nullptr : &mValues[i];
}

bool TRegKey::SetValue(std::u16string_view name, DWORD type, const BYTE* data, std::size_t size) {
    const std::size_t i = FindValueIndex(name);
    if (i != kNotFound) {
        TRegValue& v = mValues[i];
        if (v.type == type && v.data.size() == size &&
            (size == 0 || std::memcmp(v.data.data(), data, size) == 0))
            return false;
        v.type = type;
        v.data.assign(data, data + size);
        return true;
    }
    TRegValue v;
    v.name.assign(name);
    v.type = type;
    v.data.assign(data, data + size);
    if (mbValueIndexValid) mValueIndex.emplace(gFoldName(v.name), mValues.size());
    mValues.push_back(std::move(v));
    return true;
}

void TRegKey::PutValue(TRegValue value) {
    const std::size_t i = FindValueIndex(value.name);
    if (i != kNotFound) {
        mValues[i] = std::move(value);
        return;
    }
    if (mbValueIndexValid) mValueIndex.emplace(gFoldName(value.name), mValues.size());
    mValues.push_back(std::move(value));
}

bool TRegKey::DeleteValue(std::u16string_view name) {
    const std::size_t i = FindValueIndex(name);
    if (i == kNotFound) return false;
    mValues.erase(mValues.begin() + static_cast<std::ptrdiff_t>(i));
    // Same reason as for children: positions after i have shifted.
    mbValueIndexValid = false;
    return true;
}

void TRegKey::MergeFrom(TRegKey& loaded) {
    // A volatile key keeps its own values and write time and takes only the loaded children.
    if (!mbVolatile) {
        mValues = std::move(loaded.mValues);
        mbValueIndexValid = false;
        mnWriteTime = loaded.mnWriteTime;
        msUnreadLines = std::move(loaded.msUnreadLines);
    }
    std::vector<std::shared_ptr<TRegKey>> merged;
    merged.reserve(loaded.mChildren.size());
    // Marks existing children already matched, so a second incoming child with the same folded
    // name is skipped rather than merged twice. Lookups here stay valid because mChildren is not
    // changed until the end.
    std::vector<bool> kept(mChildren.size(), false);
    for (auto& incoming : loaded.mChildren) {
        const std::size_t i = FindChildIndex(incoming->mName);
        if (i != kNotFound && !kept[i]) {
            kept[i] = true;
            mChildren[i]->MergeFrom(*incoming);
            merged.push_back(mChildren[i]);
        } else if (i == kNotFound) {
            incoming->mpParent = this;
            merged.push_back(std::move(incoming));
        }
    }
    // Unmatched existing children survive only if volatile, appended after the loaded order; the
    // rest are detached and deleted.
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        if (kept[i]) continue;
        if (mChildren[i]->mbVolatile) {
            merged.push_back(mChildren[i]);
        } else {
            mChildren[i]->MarkDeleted();
        }
    }
    mChildren = std::move(merged);
    mbChildIndexValid = false;
}

void TRegKey::MarkDeleted() {
    mbDeleted = true;
    mpParent = nullptr;
    for (auto& child : mChildren)
        child->MarkDeleted();
    // Clearing after the recursion releases this key's hold on its subtree; children held
    // elsewhere remain, detached and marked deleted.
    mChildren.clear();
    mValues.clear();
    msUnreadLines.clear();
    mbChildIndexValid = mbValueIndexValid = false;
}

} // namespace win::registry
