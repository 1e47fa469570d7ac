// The framework's array of narrow strings. Index checks throw the framework's invalid-argument
// exception, as the framework does.
//
// Thread rule: one array is used by one thread at a time.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

#include <stdexcept>
#include <vector>

// Thrown for an index outside an array, a negative size or a null argument that must not be
// null.
class CInvalidArgException : public std::invalid_argument {
public:
    CInvalidArgException() : std::invalid_argument("invalid argument") {}
};

class CStringArray {
public:
    CStringArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(mItems.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return mItems.empty(); }

    // Grows by empty strings or cuts off the end; `growBy` is accepted for the framework's form.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        if (newSize < 0) throw CInvalidArgException();
        mItems.resize(static_cast<std::size_t>(newSize));
    }
    void RemoveAll() { mItems.clear(); }
    void FreeExtra() { mItems.shrink_to_fit(); }

    const CString& GetAt(INT_PTR index) const { return mItems[Checked(index)]; }
    CString& ElementAt(INT_PTR index) { return mItems[Checked(index)]; }
    void SetAt(INT_PTR index, const char* item) { mItems[Checked(index)] = item; }
    void SetAt(INT_PTR index, const CString& item) { mItems[Checked(index)] = item; }
    // Sets an item, growing the array when the index lies behind its end.
    void SetAtGrow(INT_PTR index, const CString& item) {
        if (index < 0) throw CInvalidArgException();
        if (index >= GetSize()) SetSize(index + 1);
        mItems[static_cast<std::size_t>(index)] = item;
    }
    const CString& operator[](INT_PTR index) const { return GetAt(index); }
    CString& operator[](INT_PTR index) { return ElementAt(index); }
    const CString* GetData() const { return mItems.data(); }
    CString* GetData() { return mItems.data(); }

    INT_PTR Add(const CString& item) {
        mItems.push_back(item);
        return GetUpperBound();
    }
    INT_PTR Add(const char* item) { return Add(CString(item)); }
    // Appends the items of another array; answers the index of the first one appended.
    INT_PTR Append(const CStringArray& other) {
        const INT_PTR first = GetSize();
        if (&other == this) {
            const std::vector<CString> copy = other.mItems;
            mItems.insert(mItems.end(), copy.begin(), copy.end());
        } else {
            mItems.insert(mItems.end(), other.mItems.begin(), other.mItems.end());
        }
        return first;
    }
    void Copy(const CStringArray& other) {
        if (&other != this) mItems = other.mItems;
    }

    // Inserts `count` copies of the item before `index`; an index at or behind the end grows
    // the array up to it first.
    void InsertAt(INT_PTR index, const CString& item, INT_PTR count = 1) {
        if (index < 0 || count < 0) throw CInvalidArgException();
        if (index > GetSize()) SetSize(index);
        mItems.insert(mItems.begin() + index, static_cast<std::size_t>(count), item);
    }
    void InsertAt(INT_PTR index, const char* item, INT_PTR count = 1) {
        InsertAt(index, CString(item), count);
    }
    void InsertAt(INT_PTR startIndex, const CStringArray* other) {
        if (!other || startIndex < 0) throw CInvalidArgException();
        const std::vector<CString> copy = other->mItems;
        if (startIndex > GetSize()) SetSize(startIndex);
        mItems.insert(mItems.begin() + startIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (index < 0 || count < 0 || index + count > GetSize()) throw CInvalidArgException();
        mItems.erase(mItems.begin() + index, mItems.begin() + index + count);
    }

private:
    std::size_t Checked(INT_PTR index) const {
        if (index < 0 || index >= GetSize()) throw CInvalidArgException();
        return static_cast<std::size_t>(index);
    }

    std::vector<CString> mItems;
};
