/*
 * Converts text between byte code pages and UTF-16 in the manner of MultiByteToWideChar and
 * WideCharToMultiByte. UTF-8 is coded by hand, single-byte pages use two tables built once through
 * iconv, and multi-byte pages stream through per-thread iconv handles. FindCodePage builds each
 * page on first use into a map that never shrinks, with a thread-local copy of the last lookup.
 * CP_ACP is resolved on every call against an atomic ANSI page, UTF-8 until gSetAnsiCodePage
 * changes it. Both conversions follow the same sizing rule: a zero output count asks for the
 * needed size, and an output that is too small gives 0 with nothing written.
 */
#include "CodePage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Relaxed atomic: only this value is shared, with no data published alongside it.
std::atomic<UINT> sAnsiCodePage{CP_UTF8};

enum class TeKind { Utf8, SingleByte, MultiByte };

// Per code page: single-byte pages get two tables so that converting never calls iconv; the
// multi-byte ones go through iconv with per-thread handles.
struct TCodePage {
    TeKind kind = TeKind::Utf8;
    bool bAsciiKept = true; // bytes below 0x80 are the same units, both ways
    std::string iconvName;
    // Unit for each byte; 0xFFFD where iconv gives no single unit.
    char16_t toWide[256] = {};
    // 64K entries of 16 bits, about 128 KiB per single-byte page, so a byte value 0..255 fits
    // beside the 0xFFFF marker.
    std::unique_ptr<std::uint16_t[]> fromWide; // 0xFFFF: not in the page
};

// Pages with multi-byte characters cannot be described by per-byte tables and take the iconv path.
bool IsMultiByte(UINT cp) {
    switch (cp) {
    case 932: case 936: case 949: case 950: case 1361: case 54936: return true;
    default: return false;
    }
}

// For example, 1252 gives "CP1252"; 54936 is the only page with its own name.
std::string IconvName(UINT cp) {
    if (cp == 54936) return "GB18030";
    return "CP" + std::to_string(cp);
}

// Returns null when iconv does not know the page. For a multi-byte page the handle is opened only
// to prove that it exists.
std::unique_ptr<TCodePage> BuildCodePage(UINT cp) {
    auto page = std::make_unique<TCodePage>();
    if (cp == CP_UTF8) return page;
    page->iconvName = IconvName(cp);
    iconv_t cd = iconv_open("UTF-16LE", page->iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    if (IsMultiByte(cp)) {
        iconv_close(cd);
        page->kind = TeKind::MultiByte;
        page->bAsciiKept = false; // not every one keeps it (0x5C in some), so always the converter
        return page;
    }
    page->kind = TeKind::SingleByte;
    page->fromWide.reset(new std::uint16_t[0x10000]);
    std::fill(page->fromWide.get(), page->fromWide.get() + 0x10000, std::uint16_t(0xFFFF));
    // Descending order lets a lower byte overwrite a higher one. If 0xC1 and 0x41 both gave
    // U+0041, 0xC1 is written first and 0x41 replaces it.
    for (int b = 255; b >= 0; --b) {
        char in = static_cast<char>(b);
        char16_t out[2] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t il = 1, ol = sizeof(out);
        // Each byte is converted from a reset state, so no shift state carries over between bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char16_t unit = 0xFFFD;
        // Only exactly one output unit counts: ol must drop by 2, otherwise the byte stays 0xFFFD.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && ol == sizeof(out) - 2)
            unit = out[0];
        page->toWide[b] = unit;
        // Lower bytes win when two map to the same unit, so ASCII stays ASCII.
        if (unit != 0xFFFD) page->fromWide[unit] = static_cast<std::uint16_t>(b);
    }
    iconv_close(cd);
    // The ASCII fast paths rely on this: it holds only if all 128 low bytes map to the same unit
    // and back.
    for (char16_t b = 0; b < 0x80; ++b)
        page->bAsciiKept = page->bAsciiKept && page->toWide[b] == b && page->fromWide[b] == b;
    return page;
}

const TCodePage* FindCodePage(UINT cp) {
    // Resolved before the cache check, so a change of ANSI page is seen on the next call.
    if (cp == CP_ACP) cp = GetACP();
    thread_local UINT tlCp = 0;
    thread_local const TCodePage* tlPage = nullptr;
    // A thread reconverting with one page skips the mutex. tlPage starts null, so the first call
    // always reaches the map.
    if (tlPage && tlCp == cp) return tlPage;
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<TCodePage>> pages; // never shrinks: pointers stay valid
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pages.find(cp);
    if (it == pages.end()) {
        auto page = BuildCodePage(cp);
        // Failures are not stored, so an unsupported page retries iconv_open on every call.
        if (!page) return nullptr;
        it = pages.emplace(cp, std::move(page)).first;
    }
    tlCp = cp;
    tlPage = it->second.get();
    return tlPage;
}

// The value iconv_open returns on failure.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
// Live handles across all threads, reported by gOpenCodePageHandles.
std::atomic<long> sOpenHandles{0};

// One iconv handle per thread, direction and code page, closed when the thread ends (each
// holds tens of kilobytes, and worker threads come and go).
class TThreadHandles {
public:
    // Runs at thread exit; handles that failed to open were never counted and are skipped.
    ~TThreadHandles() {
        for (auto& entry : mHandles) {
            if (entry.second == kNoHandle) continue;
            iconv_close(entry.second);
            sOpenHandles.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    iconv_t Get(const TCodePage& page, bool toWide) {
        // Keyed by page address, which stays valid because the page map never erases.
        const auto key = std::make_pair(&page, toWide);
        auto it = mHandles.find(key);
        if (it != mHandles.end()) return it->second;
        iconv_t cd = toWide ? iconv_open("UTF-16LE", page.iconvName.c_str())
                            : iconv_open(page.iconvName.c_str(), "UTF-16LE");
        if (cd != kNoHandle) sOpenHandles.fetch_add(1, std::memory_order_relaxed);
        // A failed open is also remembered, so this thread does not retry it.
        mHandles.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<const TCodePage*, bool>, iconv_t> mHandles;
};

iconv_t ThreadHandle(const TCodePage& page, bool toWide) {
    thread_local TThreadHandles handles;
    return handles.Get(page, toWide);
}

// Rejects overlong forms (C0, C1 and the min checks), values above U+10FFFF and encoded
// surrogates. Each bad lead byte becomes one U+FFFD, and decoding resumes at the next byte. For
// example, E2 82 AC gives 2, then 0x82, then 0x20AC. F0 9F 98 80 gives 0x1F600, written as D83D
// DE00.
void DecodeUtf8(const unsigned char* s, std::size_t n, std::u16string& out) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; min = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; min = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            // i + k >= n catches a sequence cut off at the end of the input.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
}

// For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes F0
// 9F 98 80.
void EncodeUtf8(const char16_t* w, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

void IconvToWide(const TCodePage& page, const char* s, std::size_t n, std::u16string& out) {
    iconv_t cd = ThreadHandle(page, true);
    // Resets the thread's reused handle, whose shift state may remain from an earlier call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(s);
    std::size_t il = n;
    char16_t buf[256];
    while (il > 0) {
        char* op = reinterpret_cast<char*>(buf);
        std::size_t ol = sizeof(buf);
        const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        // Output made before an error is kept.
        out.append(buf, (sizeof(buf) - ol) / sizeof(char16_t));
        if (r != static_cast<std::size_t>(-1)) break;
        // E2BIG only means buf is full; the loop drains it and continues where iconv stopped.
        if (errno == E2BIG) continue;
        // An undecodable or cut-off sequence: one replacement unit per byte skipped.
        out.push_back(0xFFFD);
        // Skipping one byte always makes progress, so the loop ends.
        ++ip;
        --il;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

void IconvFromWide(const TCodePage& page, const char16_t* w, std::size_t n, char defaultChar,
                   std::string& out, bool& usedDefault) {
    iconv_t cd = ThreadHandle(page, false);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(w));
    // The input is counted in bytes, two per unit.
    std::size_t il = n * sizeof(char16_t);
    char buf[512];
    while (il > 0) {
        char* op = buf;
        std::size_t ol = sizeof(buf);
        const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, sizeof(buf) - ol);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // Not in the page (or a broken surrogate): the default character, never a look-alike.
        const char16_t unit = *reinterpret_cast<const char16_t*>(ip);
        std::size_t skip = sizeof(char16_t);
        // il >= 4 makes sure the following unit is inside the input before it is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && il >= 4) {
            const char16_t next = *reinterpret_cast<const char16_t*>(ip + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) skip = 2 * sizeof(char16_t);
        }
        out.push_back(defaultChar);
        usedDefault = true;
        // Clamped so il cannot wrap below zero.
        ip += std::min(skip, il);
        il -= std::min(skip, il);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace

UINT GetACP() { return sAnsiCodePage.load(std::memory_order_relaxed); }

int MultiByteToWideChar(UINT codePage, DWORD, const char* text, int length, char16_t* wide,
                        int wideCount) {
    if (!text || length == 0 || length < -1 || wideCount < 0) return 0;
    const TCodePage* page = FindCodePage(codePage);
    if (!page) return 0;
    // With -1 the terminator is counted: "abc" gives n = 4, and a size query answers 4.
    const std::size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    // Plain ASCII, most of what passes here, needs neither table nor decoder.
    if (page->bAsciiKept && std::all_of(text, text + n, [](char c) { return (c & 0x80) == 0; })) {
        if (wideCount == 0) return static_cast<int>(n);
        if (n > static_cast<std::size_t>(wideCount)) return 0;
        std::copy(text, text + n, wide);
        return static_cast<int>(n);
    }
    std::u16string out;
    out.reserve(n);
    switch (page->kind) {
    case TeKind::Utf8:
        DecodeUtf8(reinterpret_cast<const unsigned char*>(text), n, out);
        break;
    case TeKind::SingleByte:
        // Bytes without a unit become 0xFFFD.
        for (std::size_t i = 0; i < n; ++i) out.push_back(page->toWide[static_cast<unsigned char>(text[i])]);
        break;
    case TeKind::MultiByte:
        IconvToWide(*page, text, n, out);
        break;
    }
    if (wideCount == 0) return static_cast<int>(out.size());
    // Too small gives 0 and leaves wide untouched.
    if (out.size() > static_cast<std::size_t>(wideCount)) return 0;
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* wide, int wideCount, char* text,
                        int length, const char* defaultChar, BOOL* usedDefault) {
    // Cleared first so that every early return also reports FALSE.
    if (usedDefault) *usedDefault = FALSE;
    if (!wide || wideCount == 0 || wideCount < -1 || length < 0) return 0;
    const TCodePage* page = FindCodePage(codePage);
    if (!page) return 0;
    std::size_t n = 0;
    if (wideCount == -1) {
        while (wide[n]) ++n;
        ++n;
    } else {
        n = static_cast<std::size_t>(wideCount);
    }
    if (page->bAsciiKept && std::all_of(wide, wide + n, [](char16_t c) { return c < 0x80; })) {
        if (length == 0) return static_cast<int>(n);
        if (n > static_cast<std::size_t>(length)) return 0;
        std::copy(wide, wide + n, text);
        return static_cast<int>(n);
    }
    // A null or empty defaultChar falls back to '?'. UTF-8 never uses it, since it writes U+FFFD
    // instead.
    const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
    bool used = false;
    std::string out;
    out.reserve(n);
    switch (page->kind) {
    case TeKind::Utf8:
        EncodeUtf8(wide, n, out);
        break;
    case TeKind::SingleByte:
        for (std::size_t i = 0; i < n; ++i) {
            // Every char16_t indexes inside the 0x10000-entry table.
            const std::uint16_t b = page->fromWide[wide[i]];
            if (b == 0xFFFF) {
                out.push_back(fallback);
                used = true;
                // A surrogate pair is one character: one default character for both units.
                if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 &&
                    wide[i + 1] <= 0xDFFF)
                    ++i;
            } else {
                out.push_back(static_cast<char>(b));
            }
        }
        break;
    case TeKind::MultiByte:
        IconvFromWide(*page, wide, n, fallback, out, used);
        break;
    }
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
    if (length == 0) return static_cast<int>(out.size());
    // Too small gives 0, though usedDefault has already been set.
    if (out.size() > static_cast<std::size_t>(length)) return 0;
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

namespace win {

// Asking also builds and caches the page, so a true answer leaves it ready.
bool gIsCodePageSupported(UINT codePage) { return FindCodePage(codePage) != nullptr; }

bool gSetAnsiCodePage(UINT codePage) {
    // CP_ACP is refused because it would resolve to itself. Checking support first means the page
    // is built before any thread sees it as the ANSI page.
    if (codePage == CP_ACP || !gIsCodePageSupported(codePage)) return false;
    sAnsiCodePage.store(codePage, std::memory_order_relaxed);
    return true;
}

long gOpenCodePageHandles() { return sOpenHandles.load(std::memory_order_relaxed); }

} // namespace win
