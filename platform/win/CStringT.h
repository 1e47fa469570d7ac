// The framework's reference-counted string: one pointer wide, copies share the buffer until one
// of them changes (copy on write). `CString` holds narrow text, `CStringW` UTF-16 units.
//
// Thread rule: one object is used by one thread at a time; copies of a shared buffer may live on
// different threads because the reference count is atomic.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace win::detail {

// A null pointer counts as length 0, so building from or appending a null pointer makes or leaves
// the text empty.
template <typename T>
inline std::size_t gStrLen(const T* s) noexcept {
    if (!s) return 0;
    return std::char_traits<T>::length(s);
}

// Storage for a string buffer, released with std::free; null when there is no memory.
void* gAllocateStringStorage(std::size_t bytes) noexcept;

} // namespace win::detail

// The only member is mpData, and null stands for the empty string. Members that write characters
// first call GetBuffer or Assign, which unshare the buffer. ReleaseBuffer expects the caller to
// have done so.
template <typename T>
class CStringT {
public:
    using XCHAR = T;
    using PXSTR = T*;
    using PCXSTR = const T*;

    CStringT() noexcept = default;
    CStringT(const T* text) { Assign(text, static_cast<int>(win::detail::gStrLen(text))); }
    CStringT(const T* text, int length) { Assign(text, length); }
    // A repeat of zero or less leaves the string null, with no allocation.
    CStringT(T c, int repeat = 1) {
        if (repeat <= 0) return;
        T* p = GetBuffer(repeat);
        std::fill(p, p + repeat, c);
        ReleaseBuffer(repeat);
    }
    explicit CStringT(std::basic_string_view<T> text) {
        Assign(text.data(), static_cast<int>(text.size()));
    }
    // A copy only bumps the count. Relaxed order is enough because the source already holds a
    // reference. Release's acq_rel makes the last owner see every write before freeing.
    CStringT(const CStringT& other) noexcept : mpData(other.mpData) {
        if (mpData) mpData->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CStringT(CStringT&& other) noexcept : mpData(other.mpData) { other.mpData = nullptr; }
    ~CStringT() { Release(mpData); }

    // Adding the new reference before releasing the old keeps the buffer alive when both point to
    // the same data.
    CStringT& operator=(const CStringT& other) noexcept {
        if (other.mpData != mpData) {
            if (other.mpData) other.mpData->refs.fetch_add(1, std::memory_order_relaxed);
            Release(mpData);
            mpData = other.mpData;
        }
        return *this;
    }
    // The moved-from object is left null, which reads as empty.
    CStringT& operator=(CStringT&& other) noexcept {
        if (this != &other) {
            Release(mpData);
            mpData = other.mpData;
            other.mpData = nullptr;
        }
        return *this;
    }
    CStringT& operator=(const T* text) {
        Assign(text, static_cast<int>(win::detail::gStrLen(text)));
        return *this;
    }

    int GetLength() const noexcept { return mpData ? mpData->length : 0; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    void Empty() noexcept {
        Release(mpData);
        mpData = nullptr;
    }
    // A null buffer reads as the shared static zero, so GetString never returns null.
    const T* GetString() const noexcept { return mpData ? mpData->Chars() : EmptyText(); }
    operator const T*() const noexcept { return GetString(); }
    std::basic_string_view<T> View() const noexcept {
        return {GetString(), static_cast<std::size_t>(GetLength())};
    }

    // An index equal to GetLength reads the terminator.
    T GetAt(int index) const noexcept { return GetString()[index]; }
    T operator[](int index) const noexcept { return GetString()[index]; }
    void SetAt(int index, T c) { GetBuffer()[index] = c; }

    // Writable buffer of at least `minLength` characters plus terminator, unshared.
    T* GetBuffer(int minLength = 0) {
        // Even an empty string gets a buffer here: MakeUnique allocates capacity 0, which is one
        // unit for the terminator.
        const int length = GetLength();
        MakeUnique(std::max(minLength, length));
        return mpData->Chars();
    }
    T* GetBufferSetLength(int length) {
        T* p = GetBuffer(length);
        ReleaseBuffer(length);
        return p;
    }
    // -1 takes the length up to the first zero.
    void ReleaseBuffer(int newLength = -1) {
        if (!mpData) return;
        if (newLength < 0) newLength = static_cast<int>(win::detail::gStrLen(mpData->Chars()));
        // Clamping to capacity keeps the terminator write inside the capacity+1 units Allocate
        // made.
        newLength = std::min(newLength, mpData->capacity);
        mpData->length = newLength;
        mpData->Chars()[newLength] = T(0);
    }
    void Preallocate(int length) { GetBuffer(length); }
    // A negative length truncates to empty. GetBuffer first unshares, so other copies keep the
    // full text.
    void Truncate(int length) {
        if (length < GetLength()) {
            GetBuffer();
            ReleaseBuffer(std::max(length, 0));
        }
    }

    CStringT& Append(const T* text, int length) {
        if (length <= 0) return *this;
        const int old = GetLength();
        // The range includes the terminator's slot. The source is copied first because GetBuffer
        // may move to a new buffer and release the old one while text still points into it.
        if (mpData && text >= mpData->Chars() && text <= mpData->Chars() + old) {
            CStringT copy(text, length); // appending part of ourselves
            return Append(copy.GetString(), length);
        }
        // Growth follows MakeUnique's half-again rule, so repeated AppendChar calls reallocate
        // only now and then.
        T* p = GetBuffer(old + length);
        std::memcpy(p + old, text, sizeof(T) * static_cast<std::size_t>(length));
        ReleaseBuffer(old + length);
        return *this;
    }
    CStringT& AppendChar(T c) { return Append(&c, 1); }
    CStringT& operator+=(const CStringT& other) { return Append(other.GetString(), other.GetLength()); }
    CStringT& operator+=(const T* text) {
        return Append(text, static_cast<int>(win::detail::gStrLen(text)));
    }
    CStringT& operator+=(T c) { return AppendChar(c); }

    CStringT Left(int count) const {
        count = std::clamp(count, 0, GetLength());
        // Asking for the whole length returns a shared copy without allocating.
        return count == GetLength() ? *this : CStringT(GetString(), count);
    }
    CStringT Right(int count) const {
        count = std::clamp(count, 0, GetLength());
        // Tracing "hello" with count 2: the text starts at offset 3, giving "lo".
        return count == GetLength() ? *this : CStringT(GetString() + GetLength() - count, count);
    }
    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    CStringT Mid(int first, int count) const {
        first = std::clamp(first, 0, GetLength());
        count = std::clamp(count, 0, GetLength() - first);
        if (first == 0 && count == GetLength()) return *this;
        return CStringT(GetString() + first, count);
    }

    int Find(T c, int start = 0) const noexcept {
        // For a character, a start equal to the length finds nothing. The substring Find below
        // accepts it, so an empty substring is found at the end.
        if (start < 0 || start >= GetLength()) return -1;
        const T* p = std::char_traits<T>::find(GetString() + start, GetLength() - start, c);
        return p ? static_cast<int>(p - GetString()) : -1;
    }
    int Find(const T* sub, int start = 0) const noexcept {
        if (start < 0 || start > GetLength()) return -1;
        auto pos = View().find(std::basic_string_view<T>(sub ? sub : EmptyText()), start);
        return pos == std::basic_string_view<T>::npos ? -1 : static_cast<int>(pos);
    }
    int ReverseFind(T c) const noexcept {
        auto pos = View().rfind(c);
        return pos == std::basic_string_view<T>::npos ? -1 : static_cast<int>(pos);
    }
    int Replace(T oldChar, T newChar) {
        int count = 0;
        // Equal characters return 0 without unsharing the buffer.
        if (oldChar == newChar) return 0;
        for (int i = 0; i < GetLength(); ++i) {
            if (GetString()[i] == oldChar) {
                // Only the first hit unshares. Later GetBuffer calls return at once, since the
                // buffer is then unique and large enough.
                GetBuffer()[i] = newChar;
                ++count;
            }
        }
        return count;
    }
    int Replace(const T* oldText, const T* newText) {
        const std::size_t oldLen = win::detail::gStrLen(oldText);
        // An empty pattern would match at every position without advancing, so it replaces
        // nothing.
        if (oldLen == 0) return 0;
        std::basic_string<T> out;
        const std::basic_string_view<T> src = View();
        const std::basic_string_view<T> rep(newText ? newText : EmptyText());
        int count = 0;
        std::size_t at = 0;
        for (;;) {
            std::size_t hit = src.find(std::basic_string_view<T>(oldText, oldLen), at);
            if (hit == std::basic_string_view<T>::npos) break;
            out.append(src.substr(at, hit - at));
            out.append(rep);
            at = hit + oldLen;
            ++count;
        }
        // With no match the buffer stays as it is, and stays shared.
        if (count) {
            out.append(src.substr(at));
            Assign(out.data(), static_cast<int>(out.size()));
        }
        return count;
    }
    // The text is rebuilt in a std::basic_string and assigned back. Assign reuses the buffer in
    // place when it is unique and large enough.
    int Remove(T c) {
        std::basic_string<T> s(View());
        const auto before = s.size();
        s.erase(std::remove(s.begin(), s.end(), c), s.end());
        if (s.size() != before) Assign(s.data(), static_cast<int>(s.size()));
        return static_cast<int>(before - s.size());
    }
    // The index is clamped into 0..length. A null text inserts nothing but still reassigns.
    int Insert(int index, const T* text) {
        std::basic_string<T> s(View());
        index = std::clamp(index, 0, GetLength());
        s.insert(static_cast<std::size_t>(index), text ? text : EmptyText());
        Assign(s.data(), static_cast<int>(s.size()));
        return GetLength();
    }
    int Delete(int index, int count = 1) {
        if (index < 0 || index >= GetLength() || count <= 0) return GetLength();
        std::basic_string<T> s(View());
        // erase shortens a count that runs past the end to the remainder, so Delete(2, 100) on
        // "hello" leaves "he".
        s.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
        Assign(s.data(), static_cast<int>(s.size()));
        return GetLength();
    }

    // ASCII case changes; other characters are left as they are.
    CStringT& MakeUpper() {
        for (int i = 0; i < GetLength(); ++i) {
            T c = GetString()[i];
            // The buffer is unshared only when a letter actually changes, so text with no
            // lowercase letters stays shared.
            if (c >= T('a') && c <= T('z')) GetBuffer()[i] = T(c - 0x20);
        }
        return *this;
    }
    CStringT& MakeLower() {
        for (int i = 0; i < GetLength(); ++i) {
            T c = GetString()[i];
            if (c >= T('A') && c <= T('Z')) GetBuffer()[i] = T(c + 0x20);
        }
        return *this;
    }
    CStringT& TrimRight() {
        int n = GetLength();
        while (n > 0 && IsSpace(GetString()[n - 1])) --n;
        Truncate(n);
        return *this;
    }
    CStringT& TrimLeft() {
        int i = 0;
        while (i < GetLength() && IsSpace(GetString()[i])) ++i;
        // The trimmed text comes from Mid, so it is a fresh buffer. An all-space string becomes
        // null.
        if (i) *this = Mid(i);
        return *this;
    }
    CStringT& Trim() { return TrimRight().TrimLeft(); }

    int Compare(const T* other) const noexcept {
        const int r = View().compare(std::basic_string_view<T>(other ? other : EmptyText()));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }

    friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.View() == b.View(); }
    friend bool operator==(const CStringT& a, const T* b) noexcept {
        return a.View() == std::basic_string_view<T>(b ? b : EmptyText());
    }
    friend bool operator==(const T* a, const CStringT& b) noexcept { return b == a; }
    friend bool operator!=(const CStringT& a, const CStringT& b) noexcept { return !(a == b); }
    friend bool operator!=(const CStringT& a, const T* b) noexcept { return !(a == b); }
    friend bool operator!=(const T* a, const CStringT& b) noexcept { return !(b == a); }
    friend bool operator<(const CStringT& a, const CStringT& b) noexcept { return a.View() < b.View(); }

    friend CStringT operator+(const CStringT& a, const CStringT& b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, const T* b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const T* a, const CStringT& b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, T b) {
        CStringT r(a);
        r += b;
        return r;
    }

protected:
    // Null or non-positive lengths empty the string. Otherwise the text is copied in, through one
    // of three paths in the order below.
    void Assign(const T* text, int length) {
        if (!text || length <= 0) {
            Empty();
            return;
        }
        // Text pointing into our own buffer, as in s = s.GetString() + 2, is copied out first.
        // That way the source stays readable whichever path follows.
        if (mpData && text >= mpData->Chars() && text <= mpData->Chars() + mpData->length) {
            CStringT copy(text, length); // assigning part of ourselves
            *this = std::move(copy);
            return;
        }
        // The buffer is reused in place only when no other copy holds it and it is large enough.
        // memmove allows the source and target to overlap.
        if (mpData && mpData->refs.load(std::memory_order_acquire) == 1 &&
            mpData->capacity >= length) {
            std::memmove(mpData->Chars(), text, sizeof(T) * static_cast<std::size_t>(length));
            mpData->length = length;
            mpData->Chars()[length] = T(0);
            return;
        }
        // A new buffer is sized to the exact length, with no growth reserve.
        Data* d = Data::Allocate(length);
#pragma GCC diagnostic push
// g++ 12 misjudges lengths clamped in inlined callers as running past literals.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
        std::memcpy(d->Chars(), text, sizeof(T) * static_cast<std::size_t>(length));
#pragma GCC diagnostic pop
        d->length = length;
        d->Chars()[length] = T(0);
        Release(mpData);
        mpData = d;
    }

private:
    // The header sits directly before the characters in one allocation. refs counts the CStringT
    // objects sharing it, and capacity excludes the terminator.
    struct Data {
        std::atomic<int> refs;
        int length;
        int capacity;
        T* Chars() noexcept { return reinterpret_cast<T*>(this + 1); }
        // Allocates room for capacity+1 units, the extra one for the terminator. A null result
        // becomes std::bad_alloc.
        static Data* Allocate(int capacity) {
            void* raw = win::detail::gAllocateStringStorage(
                sizeof(Data) + sizeof(T) * (static_cast<std::size_t>(capacity) + 1));
            if (!raw) throw std::bad_alloc();
            Data* d = new (raw) Data;
            d->refs.store(1, std::memory_order_relaxed);
            d->length = 0;
            d->capacity = capacity;
            d->Chars()[0] = T(0);
            return d;
        }
    };

    static const T* EmptyText() noexcept {
        static const T zero = T(0);
        return &zero;
    }
    static bool IsSpace(T c) noexcept { return c == T(' ') || (c >= T(9) && c <= T(13)); }
    static void Release(Data* d) noexcept {
        // fetch_sub returns the count before the decrement, so 1 means this was the last owner and
        // frees the block.
        if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            d->~Data();
            std::free(d);
        }
    }
    void MakeUnique(int minCapacity) {
        // A buffer that is unique and already large enough is kept as it is.
        if (mpData && mpData->refs.load(std::memory_order_acquire) == 1 &&
            mpData->capacity >= minCapacity)
            return;
        int capacity = minCapacity;
        // Tracing capacity 100 with an append needing 101: the new capacity is 150.
        if (mpData && minCapacity > mpData->capacity) // amortise repeated appends
            capacity = std::max(minCapacity, mpData->capacity + mpData->capacity / 2);
        Data* d = Data::Allocate(capacity);
        if (mpData) {
            // Copying length+1 units carries the terminator across.
            std::memcpy(d->Chars(), mpData->Chars(), sizeof(T) * (static_cast<std::size_t>(mpData->length) + 1));
            d->length = mpData->length;
        }
        Release(mpData);
        mpData = d;
    }

    Data* mpData = nullptr;
};

using CString = CStringT<char>;
using CStringA = CStringT<char>;
using CStringW = CStringT<char16_t>;
