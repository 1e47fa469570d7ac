#include "app/TextFileIO.h"

#include "foundation/ErrorText.h"
#include "foundation/TTextFile.h"
#include "platform/qedit/EditDocument.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"
#include "platform/win/ReplacementFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

using qedit::TeEncoding;
using qedit::TEditTextBuffer;

constexpr UINT kReadFlags = CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary;
// Binary: the buffer's own line ends are written, not the text file's CR LF.
constexpr UINT kWriteFlags = CFile::modeWrite | CFile::shareDenyRead | CFile::typeBinary;
constexpr UINT kReadChunk = 4u << 20;

// ---------------------------------------------------------------- texts

std::string Ansi(const CStringU& text) {
    const CString ansi = text.ToAnsi();
    return std::string(ansi.GetString(), static_cast<std::size_t>(ansi.GetLength()));
}

// The system's text for an error code, without its closing line break.
std::string SystemText(DWORD code) {
    std::string text = Ansi(gErrorText(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string ReasonOf(int error) {
    const std::string text = SystemText(win::gSetLastErrorFromErrno(error));
    return text.empty() ? "Error " + std::to_string(error) + "." : text;
}

std::string ReasonOf(const CFileException& e) {
    const std::string text = e.m_lOsError > 0 ? SystemText(static_cast<DWORD>(e.m_lOsError)) : std::string();
    return text.empty() ? Ansi(gFileExceptionText(e.m_cause)) : text;
}

// ---------------------------------------------------------------- UTF-8 and UTF-16

void AppendUtf8(std::string& out, std::uint32_t cp) {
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

// A lone surrogate keeps its own three bytes, so that a broken UTF-16 file writes back as it was.
std::string Utf16ToUtf8(const char16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count + count / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            AppendUtf8(out, 0x10000u + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

// The code point at `i` (advanced past it); a byte that starts no valid sequence gives
// `invalid` and is passed by itself. Surrogates in three bytes are taken, as Utf16ToUtf8 makes them.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i, std::uint32_t invalid) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    }
    bool valid = length > 0 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        valid = (b & 0xC0) == 0x80;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (valid) valid = !((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) ||
                         (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)));
    if (!valid) {
        ++i;
        return invalid;
    }
    i += length;
    return cp;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::uint32_t cp = NextCodePoint(s, i, 0xFFFD);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The index of the first byte at or after `i` that is not ASCII, eight bytes at a time.
std::size_t SkipAscii(std::string_view s, std::size_t i) {
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

bool IsUtf8(std::string_view s) {
    for (std::size_t i = SkipAscii(s, 0); i < s.size(); i = SkipAscii(s, i)) {
        const std::size_t at = i;
        if (NextCodePoint(s, i, 0x110000) == 0x110000) return false;
        // Surrogates are no characters of a UTF-8 file.
        if (i - at == 3 && static_cast<unsigned char>(s[at]) == 0xED && static_cast<unsigned char>(s[at + 1]) >= 0xA0)
            return false;
    }
    return true;
}

bool IsAscii(std::string_view s) {
    return SkipAscii(s, 0) == s.size();
}

// ---------------------------------------------------------------- the ANSI code page

std::u16string AnsiToUtf16(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int n = MultiByteToWideChar(GetACP(), 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(GetACP(), 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return wide;
}

// Characters the code page cannot hold become "?".
std::string Utf16ToAnsi(const std::u16string& wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int count = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(GetACP(), 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string(wide.size(), '?');
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(GetACP(), 0, wide.data(), count, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// ---------------------------------------------------------------- decoding and encoding

std::string DecodeUtf16(const std::string& bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : a | (b << 8));
    }
    // Half a unit at the end decodes to nothing; it shows as the replacement character.
    if (bytes.size() % 2) units.push_back(u'\xFFFD');
    return Utf16ToUtf8(units.data(), units.size());
}

// Text without a mark: ANSI, unless it is UTF-8 with more than ASCII in it, or bytes the ANSI
// code page cannot read back as they are (then Latin-1, which keeps every byte).
TeEncoding DecodeUnmarked(std::string& bytes) {
    if (IsAscii(bytes)) return TeEncoding::Ansi;
    if (IsUtf8(bytes)) return TeEncoding::Utf8;
    if (GetACP() != CP_UTF8) {
        const std::u16string wide = AnsiToUtf16(bytes);
        if (!wide.empty() && Utf16ToAnsi(wide) == bytes) {
            bytes = Utf16ToUtf8(wide.data(), wide.size());
            return TeEncoding::Ansi;
        }
    }
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes)
        AppendUtf8(utf8, static_cast<unsigned char>(c));
    bytes.swap(utf8);
    return TeEncoding::Latin1;
}

// Turns the bytes after the mark into UTF-8 and says what the buffer keeps as its encoding.
TeEncoding Decode(TeTextEncoding found, std::string& bytes) {
    switch (found) {
    case TextEncodingUtf8Bom:
        return TeEncoding::Utf8Bom;
    case TextEncodingUtf16LEBom:
    case TextEncodingUtf16BEBom:
        bytes = DecodeUtf16(bytes, found == TextEncodingUtf16BEBom);
        return found == TextEncodingUtf16BEBom ? TeEncoding::Utf16BE : TeEncoding::Utf16LE;
    case TextEncodingUtf16LE:
    case TextEncodingUtf16BE:
        // Found by a zero byte alone; an odd length says it is no UTF-16 after all.
        if (bytes.size() % 2) return DecodeUnmarked(bytes);
        bytes = DecodeUtf16(bytes, found == TextEncodingUtf16BE);
        return found == TextEncodingUtf16BE ? TeEncoding::Utf16BENoMark : TeEncoding::Utf16LENoMark;
    default:
        return DecodeUnmarked(bytes);
    }
}

TeTextEncoding FileEncodingOf(TeEncoding encoding) {
    switch (encoding) {
    case TeEncoding::Utf8: return TextEncodingUtf8;
    case TeEncoding::Utf8Bom: return TextEncodingUtf8Bom;
    case TeEncoding::Utf16LE: return TextEncodingUtf16LEBom;
    case TeEncoding::Utf16BE: return TextEncodingUtf16BEBom;
    case TeEncoding::Utf16LENoMark: return TextEncodingUtf16LE;
    case TeEncoding::Utf16BENoMark: return TextEncodingUtf16BE;
    case TeEncoding::Latin1:
    case TeEncoding::Ansi: break;
    }
    return TextEncodingAnsi;
}

// The bytes of a piece of UTF-8 text in the file's encoding; the mark is the text file's.
void Encode(std::string_view utf8, TeEncoding encoding, std::string& out) {
    out.clear();
    switch (encoding) {
    case TeEncoding::Utf8:
    case TeEncoding::Utf8Bom:
        out.assign(utf8);
        return;
    case TeEncoding::Ansi:
        if (GetACP() == CP_UTF8) out.assign(utf8);
        else out = Utf16ToAnsi(Utf8ToUtf16(utf8));
        return;
    case TeEncoding::Latin1:
        for (std::size_t i = 0; i < utf8.size();) {
            const std::uint32_t cp = NextCodePoint(utf8, i, '?');
            out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
        }
        return;
    case TeEncoding::Utf16LE:
    case TeEncoding::Utf16BE:
    case TeEncoding::Utf16LENoMark:
    case TeEncoding::Utf16BENoMark: {
        const bool big = encoding == TeEncoding::Utf16BE || encoding == TeEncoding::Utf16BENoMark;
        for (const char16_t u : Utf8ToUtf16(utf8)) {
            const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
            out.push_back(big ? high : low);
            out.push_back(big ? low : high);
        }
        return;
    }
    }
}

// ---------------------------------------------------------------- host files

// The host file of an ANSI path, mapped as the framework's file maps it.
std::optional<std::string> HostPathOf(const char* ansiPath) {
    const std::u16string wide = AnsiToUtf16(ansiPath);
    if (wide.empty()) return std::nullopt;
    return win::gHostPath(wide);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the new text goes: through a link to its target, in a folder named without links.
bool ResolveTarget(const char* path, std::string& target, std::string& error) {
    const auto host = HostPathOf(path);
    if (!host || host->empty() || host->back() == '/') {
        error = "The file name is not valid.";
        return false;
    }
    std::string named = *host;
    struct stat status {};
    if (::lstat(named.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* real = ::realpath(named.c_str(), nullptr)) {
            named = real;
            std::free(real);
        }
    }
    char* folder = ::realpath(FolderOf(named).c_str(), nullptr);
    if (!folder) {
        error = "Can't find folder \"" + FolderOf(named) + "\": " + ReasonOf(errno);
        return false;
    }
    const std::string base = named.substr(named.find_last_of('/') + 1);
    target = std::string(folder) + (std::string(folder) == "/" ? "" : "/") + base;
    std::free(folder);
    return true;
}

// A new, empty file in the folder, made for this save alone and owned and moded as the old one;
// it stays locked as the save's own while `sibling` holds it.
bool CreateSibling(const std::string& target, std::unique_ptr<win::TSaveTemporary>& sibling,
                   std::string& error) {
    struct stat old {};
    const bool replaces = ::stat(target.c_str(), &old) == 0;
    if (replaces && !S_ISREG(old.st_mode)) {
        error = "\"" + target + "\" is not a regular file.";
        return false;
    }
    if (replaces && ::euidaccess(target.c_str(), W_OK) != 0) {
        error = ReasonOf(errno);
        return false;
    }
    const std::string folder = FolderOf(target);
    // Hidden, and named for the workbench rather than the document: one sweep of the folder finds
    // what a killed save left.
    sibling = std::make_unique<win::TSaveTemporary>((folder == "/" ? "" : folder) + "/.vk", 0666);
    if (!sibling->IsOpen()) {
        error = "Can't create a file in folder \"" + folder + "\": " +
                (errno == EEXIST ? std::string("too many files in the way.") : ReasonOf(errno));
        return false;
    }
    if (replaces) {
        const int fd = sibling->Fd();
        // Only the owner or the superuser may give the file away; otherwise it stays ours.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    sibling->Close();
    return true;
}

bool WriteLines(TTextFile& file, const TEditTextBuffer& buffer, std::string& error) {
    const TeEncoding encoding = buffer.GetEncoding();
    const int style = buffer.GetCRLFMode();
    const char* eol = style == qedit::CRLF_STYLE_UNIX ? "\n" : style == qedit::CRLF_STYLE_MAC ? "\r" : "\r\n";
    std::string line, bytes;
    try {
        for (int i = 0; i < buffer.GetLineCount(); ++i) {
            line.assign(buffer.GetLineUtf8(i));
            if (i + 1 < buffer.GetLineCount()) line += eol;
            Encode(line, encoding, bytes);
            if (bytes.size() > UINT_MAX) {
                error = "A line is too long to be written.";
                return false;
            }
            file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        }
        // On disk before it takes the old file's place.
        file.Flush();
        file.Close();
    } catch (const CFileException& e) {
        error = "Error writing the file: " + ReasonOf(e);
        return false;
    }
    if (!file.GetErrorText().IsEmpty()) {
        error = Ansi(file.GetErrorText());
        return false;
    }
    return true;
}

} // namespace

bool gLoadTextFile(TEditTextBuffer& buffer, const char* path, std::string& error) {
    if (!path || !*path) {
        error = "No file name.";
        return false;
    }
    TTextFile file(CStringU(path), kReadFlags);
    if (!file.IsOpen()) {
        error = Ansi(file.GetErrorText());
        if (error.empty()) error = "Can't open file \"" + std::string(path) + "\".";
        return false;
    }
    std::string bytes;
    try {
        const ULONGLONG length = file.GetLength();
        if (length > bytes.max_size() / 2) {
            error = "The file \"" + std::string(path) + "\" is too large to edit.";
            return false;
        }
        bytes.resize(static_cast<std::size_t>(length));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const UINT want = static_cast<UINT>(std::min<std::size_t>(kReadChunk, bytes.size() - got));
            const UINT n = file.Read(bytes.data() + got, want);
            if (n == 0) break;
            got += n;
        }
        if (got < bytes.size()) {
            error = "Error reading file \"" + std::string(path) + "\": it ended early.";
            return false;
        }
        file.Close();
    } catch (const CFileException& e) {
        error = "Error reading file \"" + std::string(path) + "\": " + ReasonOf(e);
        return false;
    }
    const TeEncoding encoding = Decode(file.GetEncoding(), bytes);
    buffer.LoadFromText(bytes, encoding);
    return true;
}

bool gSaveTextFile(TEditTextBuffer& buffer, const char* path, std::string& error) {
    if (!path || !*path) {
        error = "No file name.";
        return false;
    }
    std::string target;
    std::unique_ptr<win::TSaveTemporary> sibling;
    if (!ResolveTarget(path, target, error) || !CreateSibling(target, sibling, error)) return false;
    bool saved = false;
    {
        TTextFile file;
        CFileException opening;
        // The new file is named by its host path; the framework maps such a name to itself.
        const auto mapped = HostPathOf(sibling->Name().c_str());
        if (!mapped || *mapped != sibling->Name()) {
            error = "The folder \"" + FolderOf(target) + "\" cannot be named in the ANSI code page.";
        } else if (!file.Open(CStringU(sibling->Name().c_str()),
                              FileEncodingOf(buffer.GetEncoding()), kWriteFlags, &opening)) {
            error = Ansi(file.GetErrorText());
        } else {
            saved = WriteLines(file, buffer, error);
        }
    }
    if (saved && !sibling->RenameOver(target)) {
        error = "Can't replace \"" + target + "\": " + ReasonOf(errno);
        saved = false;
    }
    // A failed save's new file goes with its holder; the user knows the file by its own name.
    if (!saved) {
        for (std::size_t at = error.find(sibling->Name()); at != std::string::npos;
             at = error.find(sibling->Name(), at + target.size()))
            error.replace(at, sibling->Name().size(), target);
        return false;
    }
    // The rename itself survives a crash only once the folder is on disk.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    buffer.SetModified(false);
    return true;
}

void gInstallTextFileIO() {
    qedit::gSetTextFileIO({gLoadTextFile, gSaveTextFile});
}

} // namespace app
