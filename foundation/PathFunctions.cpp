/*
 * Parses, joins, normalises and tests Windows-style paths held as CStringU, working internally on
 * UTF-16 copies. Normalize is the core. It collapses "." and ".." under a drive or share head,
 * expands environment references and, under Wine, turns non-drive paths to "/".
 * gExpandEnvironmentReferences and gIsAbsolutePath call each other through it, and a per-thread
 * depth count stops that recursion. The make-absolute, make-relative and extension helpers build
 * on this normal form. The folder and file tests, directory creation and temp and module lookups
 * call the Win32 file API directly, and gAbbreviatePath shortens ANSI text in place.
 */
#include "PathFunctions.h"

#include "foundation/ErrorText.h"
#include "platform/qcore/Wine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using U16 = std::u16string;

U16 ToU16(const CStringU& s) { return s.ToStdWString(); }
CStringU FromU16(const U16& w) { return CStringU().FromUtf16(w.c_str(), w.size()); }

// IsSplitChar also counts ":", so "C:name" splits between the drive and "name", while IsSep only
// accepts the two slash characters.
bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsSplitChar(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

// A drive only roots the path when a separator follows the colon: "C:\x" is rooted, "C:x" is not.
bool IsDriveRooted(const U16& w) { return w.size() >= 3 && w[1] == u':' && IsSep(w[2]); }
bool IsUncRooted(const U16& w) { return w.size() >= 2 && IsSep(w[0]) && IsSep(w[1]); }

// Expanding a reference tests its value for absoluteness, which normalises and so expands the
// value again; a variable that refers to itself would never end. Beyond this depth references
// are left as they stand.
constexpr int kMaxExpansionDepth = 8;
// Per thread, so expansions running on other threads never eat into this thread's depth.
thread_local int tlExpansionDepth = 0;

// Raises the depth for exactly the span of one nested expansion and lowers it again when that call
// returns.
struct TDepthGuard {
    TDepthGuard() { ++tlExpansionDepth; }
    ~TDepthGuard() { --tlExpansionDepth; }
};

// Works on "/" throughout and converts back to "\" at the end, so both separator styles collapse
// the same way.
U16 Normalize(const CStringU& path) {
    U16 w = ToU16(path);
    std::replace(w.begin(), w.end(), u'\\', u'/');
    U16 head, rest;
    // A share head keeps "//host/share" intact so ".." can never climb above the share; with no
    // slash after the share the whole text is head and nothing is collapsed.
    if (w.size() >= 2 && w[0] == u'/' && w[1] == u'/') {
        const std::size_t hostEnd = w.find(u'/', 2);
        const std::size_t shareEnd = hostEnd == U16::npos ? U16::npos : w.find(u'/', hostEnd + 1);
        if (shareEnd == U16::npos) {
            head = w;
        } else {
            head = w.substr(0, shareEnd);
            rest = w.substr(shareEnd);
        }
    } else if (w.size() >= 2 && w[1] == u':') {
        head = w.substr(0, 2);
        rest = w.substr(2);
    } else {
        rest = w;
    }
    // Only a rooted rest may drop a leading "..": "/../x" becomes "/x", while "../x" keeps its
    // "..".
    const bool rooted = !rest.empty() && rest[0] == u'/';
    std::vector<U16> kept;
    // Counts the real names in kept, so a ".." knows whether it can cancel a name or must be kept.
    // For example, "a/../../b" keeps "a", cancels it, keeps "..", then keeps "b", giving "..\b".
    int named = 0;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(u'/', start);
        if (end == U16::npos) end = rest.size();
        const U16 part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (!rooted && named == 0) {
                kept.push_back(part);
            } else if (!kept.empty()) {
                // A stored ".." is popped only when named is above zero, which means a name
                // follows it; it is not a name, so the count drops only for real names.
                if (kept.back() != u"..") --named;
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(part);
        ++named;
    }
    U16 out = head;
    if (rooted) out += u'/';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += u'/';
        out += kept[i];
    }
    std::replace(out.begin(), out.end(), u'/', u'\\');
    // References are expanded after collapsing, so ".." inside a variable's value is not collapsed
    // here. The depth test lets the gIsAbsolutePath call inside the expansion still normalise
    // without looping.
    if (tlExpansionDepth < kMaxExpansionDepth) {
        TDepthGuard guard;
        const CStringW expanded = gExpandEnvironmentReferences(CStringW(out.c_str(), static_cast<int>(out.size())));
        out.assign(expanded.GetString(), static_cast<std::size_t>(expanded.GetLength()));
    }
    // Under Wine a path that is neither drive-rooted nor a share is taken as a host path and gets
    // "/" separators.
    if (qcore::gIsWine() && !IsDriveRooted(out) && !IsUncRooted(out)) std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

// Expects Normalize output: a share, a drive with a separator, or, under Wine only, any single
// leading separator.
bool IsAbsoluteNormalized(const U16& w) {
    if (w.size() >= 2 && IsSep(w[0]) && IsSep(w[1])) return true;
    if (!w.empty() && IsSep(w[0]) && qcore::gIsWine()) return true;
    return w.size() >= 3 && w[1] == u':' && IsSep(w[2]);
}

// The range test keeps values above ASCII away from std::isalnum, which only accepts unsigned char
// values.
bool IsNameChar(char16_t c) { return c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == u'_'); }

// The last "\", "/" or ":" of the path, as an index into its UTF-16 text.
std::size_t LastSplit(const U16& w) {
    for (std::size_t i = w.size(); i-- > 0;)
        if (IsSplitChar(w[i])) return i;
    return U16::npos;
}

// The index of the dot that starts the extension, or npos.
std::size_t ExtensionDot(const U16& w) {
    // A dot counts only if no separator or colon follows it. "dir.v2\file" has no extension, while
    // ".cfg" gives the extension "cfg".
    const std::size_t dot = w.rfind(u'.');
    if (dot == U16::npos) return U16::npos;
    for (std::size_t i = dot + 1; i < w.size(); ++i)
        if (IsSplitChar(w[i])) return U16::npos;
    return dot;
}

CStringU::const_iterator IteratorAt(const CStringU& path, std::size_t unitIndex) {
    // UTF-16 units and code points correspond one to one in this string type.
    CStringU::const_iterator p = path.begin();
    CStringU::Advance(p, static_cast<std::uint64_t>(unitIndex));
    return p;
}

// True when the pattern matches at least one entry; the find handle is closed at once.
bool ListingFinds(const U16& pattern) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// Mode 0 only tests presence, so files and folders both count.
bool Exists(const U16& w) { return _waccess(w.c_str(), 0) == 0; }

} // namespace

// Accepts ${NAME}, $NAME (ASCII letters, digits and "_") and %NAME%. Each reference is replaced
// once, and scanning resumes after the inserted value, so values are never expanded again.
CStringW gExpandEnvironmentReferences(const CStringW& path) {
    U16 w(path.GetString(), static_cast<std::size_t>(path.GetLength()));
    // A reference needs at least two characters, so shorter text is returned as it is.
    if (w.size() < 2) return path;
    std::size_t i = 0;
    while (i + 1 < w.size()) {
        std::size_t refEnd = U16::npos; // one past the reference
        U16 name;
        if (w[i] == u'$' && w[i + 1] == u'{') {
            const std::size_t close = w.find(u'}', i + 2);
            if (close != U16::npos) {
                name = w.substr(i + 2, close - i - 2);
                refEnd = close + 1;
            }
        } else if (w[i] == u'$') {
            std::size_t j = i + 1;
            while (j < w.size() && IsNameChar(w[j])) ++j;
            if (j > i + 1) {
                name = w.substr(i + 1, j - i - 1);
                refEnd = j;
            }
        } else if (w[i] == u'%') {
            const std::size_t close = w.find(u'%', i + 1);
            if (close != U16::npos) {
                name = w.substr(i + 1, close - i - 1);
                refEnd = close + 1;
            }
        }
        // An empty name such as "%%" or "${}" is no reference, and the scan moves on by one
        // character.
        if (refEnd != U16::npos && !name.empty()) {
            const char16_t* value = _wgetenv(name.c_str());
            // An unset variable's reference stays in the text unchanged.
            if (!value) {
                i = refEnd;
                continue;
            }
            const U16 v(value);
            // An absolute value throws away everything before the reference: with X set to
            // "C:\tools", "D:\a\$X\b" becomes "C:\tools\b".
            if (gIsAbsolutePath(FromU16(v))) {
                w = v + w.substr(refEnd);
                i = v.size();
            } else {
                w = w.substr(0, i) + v + w.substr(refEnd);
                i += v.size();
            }
            continue;
        }
        ++i;
    }
    return CStringW(w.c_str(), static_cast<int>(w.size()));
}

CStringU gNormalizePath(const CStringU& path) { return FromU16(Normalize(path)); }

bool gIsAbsolutePath(const CStringU& path) { return IsAbsoluteNormalized(Normalize(path)); }

// Unix style means a leading "/", "../" or "./", tested again inside one pair of matching quotes
// when the text has at least three characters.
bool gIsUnixStylePath(const CStringU& path) {
    const U16 w = ToU16(path);
    if (w.compare(0, 1, u"/") == 0 || w.compare(0, 3, u"../") == 0 || w.compare(0, 2, u"./") == 0) return true;
    if (w.size() >= 3 && ((w.front() == u'"' && w.back() == u'"') || (w.front() == u'\'' && w.back() == u'\'')))
        return gIsUnixStylePath(FromU16(w.substr(1, w.size() - 2)));
    return false;
}

// An empty base or an absolute path is only normalised; an empty path gives the normalised base.
CStringU gMakeAbsolutePath(const CStringU& baseDirectory, const CStringU& path) {
    if (baseDirectory.IsEmpty() || gIsAbsolutePath(path)) return gNormalizePath(path);
    const U16 base = ToU16(baseDirectory);
    const U16 p = ToU16(path);
    if (p.empty()) return gNormalizePath(baseDirectory);
    U16 b = base;
    // A path starting with a separator keeps only the base's root: base "C:\work", path "\lib\a.h"
    // gives "C:\lib\a.h". For a share the root is "\\host\share". A base without drive or share
    // only loses a trailing separator.
    if (IsSep(p[0])) {
        if (base.size() >= 2 && IsSep(base[0]) && IsSep(base[1])) {
            const std::size_t hostEnd = base.find_first_of(u"\\/", 2);
            const std::size_t shareEnd = hostEnd == U16::npos ? U16::npos : base.find_first_of(u"\\/", hostEnd + 1);
            if (hostEnd != U16::npos && shareEnd != U16::npos) b = base.substr(0, shareEnd);
        } else if (base.size() >= 2 && base[1] == u':') {
            b = base.substr(0, 2);
        } else if (!base.empty() && IsSep(base.back())) {
            b = base.substr(0, base.size() - 1);
        }
    } else if (!IsSplitChar(base.back())) {
        b += u'\\';
    }
    return gNormalizePath(FromU16(b + p));
}

CStringU gResolvePath(const CStringU& baseDirectory, const CStringU& path) {
    return gIsAbsolutePath(path) ? gNormalizePath(path) : gMakeAbsolutePath(baseDirectory, path);
}

// Returns the path unchanged (with "/" under Wine) when it cannot be made relative: it is relative
// already, the base is empty, or the two share no drive, share or Wine root.
CStringU gMakeRelativePath(const CStringU& baseDirectory, const CStringU& path) {
    const U16 b = ToU16(baseDirectory);
    const U16 p = ToU16(path);
    const bool wine = qcore::gIsWine();
    auto finish = [wine](U16 r) {
        if (wine) std::replace(r.begin(), r.end(), u'\\', u'/');
        return FromU16(r);
    };
    if (b.empty() || !gIsAbsolutePath(path)) return finish(p);
    // Compares case-insensitively for ASCII letters only; other characters must match exactly.
    auto upper = [](char16_t c) { return c < 0x80 ? static_cast<char16_t>(std::toupper(c)) : c; };
    std::size_t i = 0;
    std::ptrdiff_t lastSep = -1;
    int seps = 0;
    while (i < b.size() && i < p.size() && upper(b[i]) == upper(p[i])) {
        if (IsSep(b[i])) {
            lastSep = static_cast<std::ptrdiff_t>(i);
            ++seps;
        }
        ++i;
    }
    // The whole base matched. This path is taken only when the next path character is a separator,
    // so base "C:\ab" does not swallow "C:\abc\x", which falls through to the general case and
    // gives "..\abc\x".
    if (i == b.size()) {
        if (IsSep(b.back())) return finish(p.substr(i));
        if (i < p.size() && IsSep(p[i])) return finish(p.substr(i + 1));
    }
    // Tests for a common root. s >= 2 means the match got past "C:\". s >= 5 with four separators
    // means the common part runs past "\\host\share\".
    const std::ptrdiff_t s = lastSep;
    const bool sameDrive = s >= 2 && b.size() >= 2 && b[1] == u':';
    const bool sameUnixRoot = s >= 2 && wine && gIsUnixStylePath(path);
    const bool sameShare = s >= 5 && seps >= 4 && b.size() >= 2 && IsSep(b[0]) && IsSep(b[1]);
    if (!sameDrive && !sameUnixRoot && !sameShare) return finish(p);
    U16 r = p.substr(static_cast<std::size_t>(s + 1));
    const U16 up = wine ? U16(u"../") : U16(u"..\\");
    // Adds one ".." per base component after the last common separator. With base "C:\a\b" and
    // path "C:\a\c\f.txt", r starts as "c\f.txt" and the end of "b" adds one, giving "..\c\f.txt".
    for (std::size_t j = static_cast<std::size_t>(s + 1); j <= b.size(); ++j) {
        if ((j < b.size() && IsSep(b[j])) || (j == b.size() && !IsSep(b[j - 1]))) r = up + r;
    }
    return finish(r);
}

CStringU gToBackslashes(const CStringU& path) {
    U16 w = ToU16(path);
    std::replace(w.begin(), w.end(), u'/', u'\\');
    return FromU16(w);
}

// With no separator or colon the whole path is the file name.
CStringU gGetPathFileName(const CStringU& path) {
    const U16 w = ToU16(path);
    const std::size_t k = LastSplit(w);
    return k == U16::npos ? path : FromU16(w.substr(k + 1));
}

// A colon at or just before the split is kept: "C:\file" gives "C:\" and "C:file" gives "C:".
// Otherwise the separator is dropped, and a path whose only split is at index 0 gives an empty
// result.
CStringU gGetPathDirectory(const CStringU& path) {
    const U16 w = ToU16(path);
    const std::size_t k = LastSplit(w);
    if (k == U16::npos || k == 0) return CStringU();
    if (w[k] == u':' || w[k - 1] == u':') return FromU16(w.substr(0, k + 1));
    return FromU16(w.substr(0, k));
}

CStringU gGetPathExtension(const CStringU& path) {
    const U16 w = ToU16(path);
    const std::size_t dot = ExtensionDot(w);
    return dot == U16::npos ? CStringU() : FromU16(w.substr(dot + 1));
}

bool gHasPathExtension(const CStringU& path) {
    const U16 w = ToU16(path);
    return !w.empty() && ExtensionDot(w) != U16::npos;
}

// With no extension a dot and the extension are appended. An empty extension keeps the dot, so
// "a.txt" becomes "a.".
CStringU gChangePathExtension(const CStringU& path, const CStringU& extension) {
    const U16 w = ToU16(path);
    const U16 e = ToU16(extension);
    const std::size_t dot = ExtensionDot(w);
    if (w.empty() || dot == U16::npos) return FromU16(w + u"." + e);
    return FromU16(w.substr(0, dot + 1) + e);
}

// Compares case-insensitively, and a different extension is kept in front: "a.txt" with "cpp"
// gives "a.txt.cpp".
CStringU gEnsurePathExtension(const CStringU& path, const CStringU& extension) {
    if (gGetPathExtension(path).CompareNoCase(extension) == 0) return path;
    return path + CStringU(".") + extension;
}

// Changing to an empty extension always leaves a trailing dot, which is then removed:
// "report.v1.txt" becomes "report.v1", and "README" becomes "README." then "README".
CStringU gGetPathFileTitle(const CStringU& path) {
    U16 t = ToU16(gChangePathExtension(gGetPathFileName(path), CStringU()));
    if (!t.empty()) t.pop_back();
    return FromU16(t);
}

// Going through gMakeAbsolutePath also normalises and expands the result, and a path without a
// directory gives the normalised title alone.
CStringU gRemovePathExtension(const CStringU& path) {
    return gMakeAbsolutePath(gGetPathDirectory(path), gGetPathFileTitle(path));
}

// ":" counts as a separator here too, matching LastSplit.
CStringU::const_iterator gFindFirstPathSeparator(const CStringU& path, CStringU::const_iterator from) {
    return gFindFirstOf(path, u"\\/:", from);
}

CStringU::const_iterator gFindLastPathSeparator(const CStringU& path) {
    const std::size_t k = LastSplit(ToU16(path));
    return k == U16::npos ? path.end() : IteratorAt(path, k);
}

// A null character set matches nothing, so the result is path.end().
CStringU::const_iterator gFindFirstOf(const CStringU& path, const char16_t* characters, CStringU::const_iterator from) {
    const U16 set = characters ? U16(characters) : U16();
    for (CStringU::const_iterator p = from; p != path.end(); ++p)
        if (set.find(*p) != U16::npos) return p;
    return path.end();
}

// ---------------------------------------------------------------- folders

CStringU gGetTempDirectory() {
    // When the first call reports a larger size, it is the size needed, and the second call gets a
    // buffer that big. A result of 0, or one still too big, gives an empty text.
    std::vector<char16_t> buffer(261);
    DWORD n = GetTempPathW(260, buffer.data());
    if (n > 260) {
        buffer.assign(n + 1, 0);
        n = GetTempPathW(n, buffer.data());
    }
    if (n == 0 || n >= buffer.size()) return CStringU();
    return FromU16(U16(buffer.data(), n));
}

CStringU gGetTempFileName(const CStringU& prefix) {
    const CStringU folder = gGetTempDirectory();
    if (folder.IsEmpty()) return CStringU();
    char16_t name[2097] = {};
    // With 0 as the unique number the system picks the name and creates the empty file itself.
    if (GetTempFileNameW(ToU16(folder).c_str(), ToU16(prefix).c_str(), 0, name) == 0) return CStringU();
    return FromU16(name);
}

CStringU gGetExecutablePath() {
    char16_t buffer[2096];
    // A null module handle names the running executable; 0 means failure and gives an empty text.
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 2096);
    return n ? FromU16(U16(buffer, std::min<DWORD>(n, 2095))) : CStringU();
}

// The program is one module: the framework's current module is the program itself.
CStringU gGetModulePath() { return gGetExecutablePath(); }
CStringU gGetExecutableDirectory() { return gGetPathDirectory(gGetExecutablePath()); }
CStringU gGetModuleDirectory() { return gGetPathDirectory(gGetModulePath()); }

CStringU gGetUserDataDirectory(CStringU* pError) {
    char16_t folder[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE has the shell create the per-user application data folder if it is
    // missing.
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) {
        if (pError)
            *pError = CStringU("The per-user data folder cannot be found: ") +
                      gErrorText(GetLastError()).TrimRight();
        return CStringU();
    }
    const CStringU dataFolder = gMakeAbsolutePath(FromU16(folder), CStringU(qcore::gIsWine() ? "Quorin_EDA" : "Quorin EDA"));
    // Only the last level is created, since the parent came from the shell.
    if (!gDirectoryExists(dataFolder)) CreateDirectoryW(ToU16(dataFolder).c_str(), nullptr);
    return dataFolder;
}

// ---------------------------------------------------------------- tests

bool gDirectoryExists(const CStringU& path) {
    U16 w = ToU16(path);
    // A trailing "\" is removed so FindFirstFileW looks up the folder's own entry.
    if (!w.empty() && w.back() == u'\\') w.pop_back();
    auto separators = [&w](std::size_t from) {
        return std::count_if(w.begin() + static_cast<std::ptrdiff_t>(std::min(from, w.size())), w.end(), IsSep);
    };
    bool probe = false;
    // Paths at most one level below a drive root, a share host or a Wine root are probed by
    // listing "*.*" inside them, since such roots have no entry of their own to find. For example,
    // "C:\tools" and "\\host\share" are listed, while "C:\tools\bin" is looked up directly.
    if (qcore::gIsWine() && !w.empty() && IsSep(w[0])) probe = separators(0) <= 1;
    else if ((w.size() > 2 && w[1] == u':' && IsSep(w[2])) || IsUncRooted(w)) probe = separators(2) <= 1;
    if (probe) return ListingFinds(ToU16(gMakeAbsolutePath(path, CStringU("*.*"))));
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(w.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool gDirectoryExistsRelativeTo(const CStringU& path, const CStringU& baseDirectory) {
    // Only "..\", "../" and "./" prefixes are joined to the base; any other path is tested as it
    // stands, against the current folder when relative.
    if (path.StartsWith("..\\") || path.StartsWith("../") || path.StartsWith("./"))
        return gDirectoryExists(baseDirectory + CStringU(qcore::gIsWine() ? "/" : "\\") + path);
    return gDirectoryExists(path);
}

bool gFileExists(const CStringU& path) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(ToU16(path).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    // Folders and devices do not count; a wildcard path tests its first match.
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool gIsDirectoryEmpty(const CStringU& directory) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(ToU16(gMakeAbsolutePath(directory, CStringU("*.*"))).c_str(), &data);
    // A folder that cannot be listed, for example a missing one, reports false, not empty.
    if (h == INVALID_HANDLE_VALUE) return false;
    bool empty = true;
    do {
        const U16 name(data.cFileName);
        // "." and ".." are skipped, so the first other entry ends the listing.
        if (name != u"." && name != u"..") {
            empty = false;
            break;
        }
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return empty;
}

std::int64_t gGetFileSize(const CStringU& path) {
    TStat64 status;
    // The path goes through ANSI text for gStat64; -1 means its status could not be read.
    if (gStat64(path.ToAnsi().GetString(), &status) != 0) return -1;
    return status.size;
}

std::uint64_t gGetFileWriteTime(const CStringU& path) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(ToU16(path).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    // The two halves of the FILETIME form one 64-bit count of 100-nanosecond intervals; 0 means
    // the file was not found.
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// ---------------------------------------------------------------- creating, shortening, checking

bool gCreateDirectoryTree(const CStringU& path, CStringU* error) {
    const U16 w = ToU16(path);
    auto alreadyFile = [](const U16& prefix) {
        return CStringU("\nFile with the name \"") + FromU16(prefix) + CStringU("\" already exists.\n");
    };
    // Newlines become spaces so the reported error fits on one line.
    auto report = [error](CStringU text) {
        text.Replace(u'\n', u' ');
        text.Replace(u'\r', u' ');
        if (error) *error = text;
    };
    // A file standing at the path is no folder: the tree was not created.
    if (Exists(w)) {
        if (gDirectoryExists(path)) return true;
        report(alreadyFile(w));
        return false;
    }
    // s is where the first component to create begins. It comes after "\\host\share\" or "C:\";
    // for a share with no part after the host, the loop is skipped and only the final test
    // decides.
    std::size_t s = 0;
    if (IsUncRooted(w)) {
        const std::size_t hostEnd = w.find_first_of(u"\\/", 3);
        const std::size_t shareEnd = hostEnd == U16::npos ? U16::npos : w.find_first_of(u"\\/", hostEnd + 1);
        s = (hostEnd == U16::npos || shareEnd == U16::npos) ? w.size() : shareEnd + 1;
    } else if (IsDriveRooted(w)) {
        s = 3;
    }
    // Walks every prefix ending at a separator, for example "C:\a" then "C:\a\b". Existing folders
    // are passed, and the first file in the way or failed create stops the walk.
    while (s < w.size()) {
        std::size_t e = w.find_first_of(u"\\/", s);
        if (e == U16::npos) e = w.size();
        const U16 prefix = w.substr(0, e);
        CStringU text;
        if (!prefix.empty()) {
            if (Exists(prefix)) {
                if (!gDirectoryExists(FromU16(prefix))) text = alreadyFile(prefix);
            } else if (!CreateDirectoryW(prefix.c_str(), nullptr)) {
                text = gErrorText(GetLastError());
                // Falls back to the bare error number when the system gives no text for it.
                if (text.IsEmpty()) text = CStringU("Error ") + CStringU(std::to_string(GetLastError()));
            }
        }
        if (!text.IsEmpty()) {
            report(text);
            break;
        }
        if (e == w.size()) break;
        s = e + 1;
    }
    // The result comes from the final test, not from the loop, so a folder created meanwhile by
    // someone else still counts.
    return gDirectoryExists(path);
}

namespace {

// One character forward in ANSI text: multi-byte sequences of the code page are never split.
std::size_t NextChar(const char* s, std::size_t i) {
    // At the terminator the index does not move, so callers must bound their loops by the length.
    // In UTF-8 the lead byte gives the sequence length; in the listed code pages a byte from 0x81
    // to 0xFE starts a two-byte character.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0) return i;
    std::size_t step = 1;
    const UINT cp = GetACP();
    if (cp == CP_UTF8) {
        if (b >= 0xF0) step = 4;
        else if (b >= 0xE0) step = 3;
        else if (b >= 0xC0) step = 2;
    } else if ((cp == 932 || cp == 936 || cp == 949 || cp == 950) && b >= 0x81 && b <= 0xFE) {
        step = 2;
    }
    for (std::size_t k = 0; k < step && s[i]; ++k) ++i;
    return i;
}

bool IsSepByte(char c) { return c == '\\' || c == '/'; }

} // namespace

// Shortens the text in place and never makes it longer, so the caller's buffer only needs to hold
// the original text. The result keeps the head, "\..." and the tail, or only the file name.
void gAbbreviatePath(char* path, int maxLength, bool keepFileName) {
    if (!path || maxLength < 0) return;
    const std::size_t L = std::strlen(path);
    const bool unixStyle = gIsUnixStylePath(CStringU(path));
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < L; i = NextChar(path, i))
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') nameStart = i + 1;
    const std::size_t N = L - nameStart;
    const std::size_t max = static_cast<std::size_t>(maxLength);
    // Text that already fits is left alone, and a negative length leaves the text untouched too.
    if (max >= L) return;
    // If even the file name is too long, only the name is kept, or nothing when keepFileName is
    // false.
    if (max < N) {
        if (keepFileName) std::memmove(path, path + nameStart, N + 1);
        else path[0] = 0;
        return;
    }
    // v marks the end of the head that is kept. It starts after "C:", or at 0 for Unix style, and
    // for "\\host" it runs on to the separator after the host.
    std::size_t v = unixStyle ? 0 : std::min<std::size_t>(2, L);
    if (L >= 2 && path[0] == '\\' && path[1] == '\\' && path[v] != '\\') {
        while (v < L && path[v] != '\\') v = NextChar(path, v);
    }
    // When the directory part is longer than three characters, one more component joins the head:
    // "C:\one" from "C:\one\two\three\file.txt", or "\\host\share".
    if (L - N > 3) {
        v = NextChar(path, v);
        while (v < L && !IsSepByte(path[v])) v = NextChar(path, v);
    }
    // Even head, "\..." and the name together are too long, so the file name alone is kept,
    // whatever keepFileName says.
    if (max < v + 5 + N) {
        std::memmove(path, path + nameStart, N + 1);
        return;
    }
    // Drops whole components after the head until head + 4 + tail fits. With max 20,
    // "C:\one\two\three\file.txt" (25) becomes "C:\one\...\file.txt" (19).
    std::size_t q = v;
    do {
        q = NextChar(path, q);
        while (q < L && !IsSepByte(path[q])) q = NextChar(path, q);
    } while (q < L && v + 4 + (L - q) > max);
    const std::string result = std::string(path, v) + (unixStyle ? "/..." : "\\...") + std::string(path + q);
    std::memcpy(path, result.c_str(), result.size() + 1);
}

CStringU gGetAbbreviatedPath(const CStringU& path, int maxLength, bool keepFileName) {
    CString ansi = path.ToAnsi();
    const int length = ansi.GetLength();
    char* buffer = ansi.GetBuffer(length);
    gAbbreviatePath(buffer, maxLength, keepFileName);
    // ReleaseBuffer without a length takes the new length from the terminator the abbreviation
    // wrote.
    ansi.ReleaseBuffer();
    return CStringU().FromAnsi(ansi);
}

bool gIsValidPath(const CString& ansiPath) {
    const std::string path = ansiPath.GetString();
    const bool wine = qcore::gIsWine();
    std::string copy = path;
    if (!wine) std::replace(copy.begin(), copy.end(), '\\', '/');
    // The search starts at 1 so a leading "\\" of a share passes; a doubled separator anywhere
    // else fails. Under Wine only "//" is tested, since "\" is not converted.
    if (copy.find("//", 1) != std::string::npos) return false;
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // Splitting skips empty parts, so text made only of separators has no components and fails.
    if (components.empty()) return false;
    static const char* const kForbidden = "\"*?<>|:";
    // Outside Wine a non-Unix path must be a drive path with a two-character first component whose
    // first character is a letter, or start with "\\" and have a host name without forbidden
    // characters; a relative Windows path fails.
    if (!wine && !gIsUnixStylePath(CStringU(path.c_str()))) {
        if (path.size() >= 2 && path[1] == ':') {
            const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(components[0][0])));
            if (components[0].size() != 2 || drive < 'A' || drive > 'Z') return false;
        } else {
            if (path.compare(0, 2, "\\\\") != 0) return false;
            if (components[0].find_first_of(kForbidden) != std::string::npos) return false;
        }
    }
    // Every component after the first must be free of forbidden characters, ":" included:
    // "C:\a\b?c" fails.
    for (std::size_t i = 1; i < components.size(); ++i)
        if (components[i].find_first_of(kForbidden) != std::string::npos) return false;
    return true;
}
