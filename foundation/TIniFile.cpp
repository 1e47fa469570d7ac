/*
 * Keeps an INI file in memory as an array of lines, mLines. Load reads the file through
 * TLineReader, trims each line and stops at a size cap. A key is found by locating the "[name]"
 * header line and scanning the lines after it up to the next header. Setters format "key = value"
 * and either replace the key's line or insert a new one just after the header. Getters parse the
 * text after "=" with helpers that clamp integers and read numbers in the "C" locale. Save joins
 * the lines with msSeparator, then either replaces a regular file as a whole or writes a device or
 * pipe in place.
 */
#include "foundation/TIniFile.h"

#include "platform/win/ReplacementFile.h"

#include "foundation/CStringU.h"
#include "foundation/Format.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LastError.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ReadLine ends a line once it holds 1022 characters.
constexpr int kLineBufferSize = 1023; // at most 1022 characters of a line are taken
// Load stops after the running total exceeds this. The line that crosses the limit is still kept.
constexpr long kMaxLoadedCharacters = 16384;

// The path is converted from ANSI to UTF-16 and then to a host path. A null, empty or
// unconvertible path gives no value; n <= 1 means only the terminator was counted.
std::optional<std::string> HostPath(const char* ansiPath) {
    if (!ansiPath || !*ansiPath) return std::nullopt;
    const int n = MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, nullptr, 0);
    if (n <= 1) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return win::gHostPath(wide);
}

// Reads lines as a text-mode stream's line reader does: CR LF arrives as LF, a line stops at
// LF or after 1022 characters.
class TLineReader {
public:
    enum TeEnd { Line, EndOfFile, TooLong };

    // On success, fdopen makes the stream own fd, and fclose later closes it. On failure, fd is
    // closed here so it is not left open.
    explicit TLineReader(int fd) : mpFile(fdopen(fd, "rb")) {
        if (!mpFile) ::close(fd);
    }
    ~TLineReader() {
        if (mpFile) std::fclose(mpFile);
    }
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    bool IsOpen() const { return mpFile != nullptr; }

    // The end tells whether the stream is still good after this line.
    TeEnd ReadLine(std::string& line) {
        line.clear();
        for (;;) {
            const int c = Next();
            if (c == EOF) return EndOfFile;
            if (c == '\n') return Line;
            // At 1022 characters, the next byte is held in mnPending and starts the following
            // read, and TooLong is returned.
            if (line.size() == kLineBufferSize - 1) {
                mnPending = c;
                return TooLong;
            }
            line += static_cast<char>(c);
        }
    }

private:
    // A held byte is returned first. CR LF becomes LF, and a lone CR is returned as it is, with
    // the byte after it pushed back.
    int Next() {
        if (mnPending != EOF) {
            const int c = mnPending;
            mnPending = EOF;
            return c;
        }
        const int c = std::getc(mpFile);
        if (c != '\r') return c;
        const int next = std::getc(mpFile);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, mpFile);
        return c;
    }

    std::FILE* mpFile;
    int mnPending = EOF;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A write of zero bytes is reported as ENOSPC, so the
        // caller always finds errno set.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A device or pipe holds no contents to keep and cannot be replaced; it is written as it is.
// A folder fails to open.
bool WriteInPlace(const std::string& target, const std::string& bytes) {
    win::TOpenFileChecks checks;
    checks.bDevices = true;
    checks.bKeepNonBlocking = true; // a pipe nobody drains fails the write rather than holding it
    // O_NOFOLLOW refuses a symbolic link at the final component; Save has already resolved links.
    const int fd = win::gOpenRegularFile(target.c_str(), O_WRONLY | O_NOFOLLOW, 0, checks);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    // errno from the write is kept across close. A close failure makes the result false only when
    // the write itself succeeded.
    const int error = errno;
    if (::close(fd) != 0 && written) return false;
    errno = error;
    return written;
}

// The C library's atoi and atol, with a value beyond the range held at its nearest limit.
long long ParseInteger(const CString& text) {
    // Leading blanks and a sign are accepted, and reading stops at the first non-digit. Text with
    // no digits gives 0.
    return std::strtoll(text.GetString(), nullptr, 10);
}

int ToInt(const CString& text) {
    const long long value = ParseInteger(text);
    // For example, "3000000000" gives INT_MAX.
    return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// Negative values come back as the setter's "%d" wrote them, and so do values up to 4294967295.
unsigned int ToUnsigned(const CString& text) {
    const long long value = ParseInteger(text);
    // For example, "-1" gives 4294967295, "5000000000" gives UINT_MAX, and "-3000000000" is held
    // at INT_MIN and becomes 2147483648.
    const long long clamped = value < INT_MIN ? INT_MIN : value > UINT_MAX ? UINT_MAX : value;
    return static_cast<unsigned int>(clamped);
}

// atof in the "C" locale, whatever locale the program runs in.
double ToDouble(const CString& text) {
    return CStringU().FromAnsi(text).ToDouble();
}

bool SameValue(double a, double b) {
    // Two NaNs count as the same, so a NaN's "%f" text passes the round-trip test.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// "%f" as long as it gives the value back; otherwise the shortest text that does.
CString DoubleText(double value) {
    // For example, 0.5 gives "0.500000". 1e-7 gives "0.000000", which reads back as 0, so the
    // shortest round-trip text is used instead.
    const CString fixed = gFormatA("%f", value);
    if (SameValue(ToDouble(fixed), value)) return fixed;
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return CString(digits, static_cast<int>(result.ptr - digits));
}

CString FloatText(float value) {
    const CString fixed = gFormatA("%f", static_cast<double>(value));
    // The "%f" text is checked after narrowing back to float, since the float value is what
    // GetFloat returns.
    if (SameValue(static_cast<float>(ToDouble(fixed)), value)) return fixed;
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    CString shortest(digits, static_cast<int>(result.ptr - digits));
    if (SameValue(static_cast<float>(ToDouble(shortest)), value)) return shortest;
    return DoubleText(static_cast<double>(value)); // exact, where rounding twice would miss
}

// Reads "PREFIX(%d,%d,...)" as sscanf would: literal characters must match, each number may
// have blanks and a sign before it; reading stops at the first mismatch.
void ScanNumbers(const CString& text, const char* format, LONG* numbers, int count) {
    // Each '#' in the format reads one number, and every other format character must match the
    // text exactly. Numbers already read are kept when scanning stops: "RECT(1, -2,x" fills 1 and
    // -2 only.
    const char* p = text.GetString();
    int index = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '#') {
            if (*p != *f) return;
            ++p;
            continue;
        }
        if (index >= count) return;
        // Blanks here are the space and '\t' to '\r'.
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        char* end = nullptr;
        const long long value = std::strtoll(p, &end, 10);
        if (end == p) return;
        numbers[index++] = static_cast<LONG>(value < INT_MIN   ? INT_MIN
                                             : value > INT_MAX ? INT_MAX
                                                               : value);
        p = end;
    }
}

} // namespace

// Save writes the separator after every line, the last one included.
TIniFile::TIniFile() : msSeparator("\r\n") {}

TIniFile::~TIniFile() {
    mLines.RemoveAll();
}

// Load always answers true. A missing, unopenable or unreadable file leaves no lines.
bool TIniFile::Load(const char* path) {
    mLines.RemoveAll();
    const std::optional<std::string> host = HostPath(path);
    if (!host) return true;
    const int fd = win::gOpenRegularFile(host->c_str(), O_RDONLY);
    if (fd < 0) return true;
    TLineReader reader(fd);
    if (!reader.IsOpen()) return true;
    std::string text;
    long total = 0;
    for (;;) {
        const TLineReader::TeEnd end = reader.ReadLine(text);
        total += static_cast<long>(text.size());
        CString line(text.data(), static_cast<int>(text.size()));
        mLines.Add(line.Trim());
        // Each read's text is added before the stop test, so the over-long part of a cut line, and
        // the text at the end of the file, even when empty, become lines. Reading ends after a
        // too-long line, at the end of the file, or once the total exceeds the cap.
        if (total > kMaxLoadedCharacters || end != TLineReader::Line) break;
    }
    return true;
}

bool TIniFile::Save(const char* path) {
    std::optional<std::string> host = HostPath(path);
    // ERROR_INVALID_NAME is set for a path that cannot be converted.
    if (!host || host->empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Through a link, the file it names is replaced, as writing in place would change it.
    if (char* resolved = ::realpath(host->c_str(), nullptr)) {
        host = std::string(resolved);
        std::free(resolved);
    }
    std::string bytes;
    for (INT_PTR i = 0; i < mLines.GetSize(); ++i) {
        const CString& line = mLines.GetAt(i);
        bytes.append(line.GetString(), static_cast<std::size_t>(line.GetLength()));
        bytes.append(msSeparator.GetString(), static_cast<std::size_t>(msSeparator.GetLength()));
    }
    struct stat status {};
    // An existing file that is not regular, such as a device or a pipe, is written in place. A
    // regular file, or a path stat cannot read, goes through TReplacementFile.
    const bool written = ::stat(host->c_str(), &status) == 0 && !S_ISREG(status.st_mode)
                             ? WriteInPlace(*host, bytes)
                             : win::TReplacementFile(*host).Commit(bytes);
    // errno may still be 0 on failure, so EIO is set in its place.
    if (!written) win::gSetLastErrorFromErrno(errno ? errno : EIO);
    return written;
}

INT_PTR TIniFile::FindSection(const char* name) {
    if (!name) return -1;
    // The whole trimmed line must equal "[name]", with case counting.
    const CString header = gFormat("[%s]", name);
    for (INT_PTR i = 0; i < mLines.GetSize(); ++i)
        if (mLines.GetAt(i) == header) return i;
    return -1;
}

INT_PTR TIniFile::AddSection(const char* name) {
    if (!name) return -1;
    const INT_PTR index = FindSection(name);
    if (index >= 0) return index;
    // A new header goes at the end of the lines; Add answers its index.
    return mLines.Add(gFormat("[%s]", name));
}

INT_PTR TIniFile::FindKey(INT_PTR first, const char* key, CString& value) {
    // The key is trimmed and compared without case against the text before "=", trimmed on the
    // right. For "Width = 640", the name is "Width" and the value is "640".
    if (!key || first < 0) return -1;
    CString wanted(key);
    const CStringU wantedKey = CStringU().FromAnsi(wanted.Trim());
    for (INT_PTR i = first; i < mLines.GetSize(); ++i) {
        // The scan ends at the next header, so a key is never taken from a later section.
        if (IsSectionHeader(i)) return -1;
        if (IsBlankOrComment(i)) continue;
        const CString& line = mLines.GetAt(i);
        const int equals = line.Find('=');
        CString name = equals >= 0 ? line.Left(equals) : line;
        if (CStringU().FromAnsi(name.TrimRight()).CompareNoCase(wantedKey) != 0) continue;
        // Without "=" the whole line is the value.
        value = line.Mid(equals + 1);
        value.TrimLeft();
        return i;
    }
    return -1;
}

bool TIniFile::IsSectionHeader(INT_PTR index) {
    if (index < 0 || index >= mLines.GetSize()) return false;
    const CString& line = mLines.GetAt(index);
    const int length = line.GetLength();
    // Longer than 2 characters, so "[]" is not a header.
    return length > 2 && line[0] == '[' && line[length - 1] == ']';
}

bool TIniFile::IsBlankOrComment(INT_PTR index) {
    if (index < 0 || index >= mLines.GetSize()) return false;
    const CString& line = mLines.GetAt(index);
    // Only lines beginning with '#' count as comments.
    return line.IsEmpty() || line[0] == '#';
}

bool TIniFile::DeleteSection(const char* name) {
    const INT_PTR header = FindSection(name);
    // A section that is not there counts as deleted.
    if (header < 0) return true;
    INT_PTR end = header + 1;
    while (end < mLines.GetSize() && !IsSectionHeader(end))
        ++end;
    // The header and every line up to the next header are removed.
    mLines.RemoveAt(header, end - header);
    return true;
}

bool TIniFile::SetLine(const char* section, const char* key, const CString& line) {
    // The section is created when missing. A new key line goes right after the header, while an
    // existing one is replaced where it stands.
    const INT_PTR header = AddSection(section);
    if (header < 0) return false;
    CString old;
    const INT_PTR index = FindKey(header + 1, key, old);
    if (index >= 0)
        mLines.SetAt(index, line);
    else
        mLines.InsertAt(header + 1, line);
    return true;
}

bool TIniFile::SetBool(const char* section, const char* key, bool value) {
    if (!key) return false;
    // For example, "Visible = true", which GetBool reads back as true.
    return SetLine(section, key, gFormatA("%s = %s", key, value ? "true" : "false"));
}

bool TIniFile::SetInt(const char* section, const char* key, int value) {
    if (!key) return false;
    return SetLine(section, key, gFormatA("%s = %d", key, value));
}

bool TIniFile::SetInt(const char* section, const char* key, unsigned int value) {
    if (!key) return false;
    return SetLine(section, key, gFormatA("%s = %d", key, value));
}

bool TIniFile::SetString(const char* section, const char* key, const char* value) {
    if (!key) return false;
    return SetLine(section, key, gFormatA("%s = %s", key, value));
}

bool TIniFile::SetDouble(const char* section, const char* key, double value) {
    if (!key) return false;
    // The value text keeps "%f" only when it reads back as the same double.
    return SetLine(section, key, gFormatA("%s = %s", key, DoubleText(value)));
}

bool TIniFile::SetFloat(const char* section, const char* key, float value) {
    if (!key) return false;
    return SetLine(section, key, gFormatA("%s = %s", key, FloatText(value)));
}

bool TIniFile::SetRect(const char* section, const char* key, const RECT* value) {
    if (!key || !value) return false;
    return SetLine(section, key,
                   gFormatA("%s = RECT(%d,%d,%d,%d)", key, value->left, value->top, value->right,
                            value->bottom));
}

bool TIniFile::SetPoint(const char* section, const char* key, POINT value) {
    if (!key) return false;
    return SetLine(section, key, gFormatA("%s = POINT(%d,%d)", key, value.x, value.y));
}

bool TIniFile::FindValue(INT_PTR sectionIndex, const char* key, CString& value) {
    // A negative index, meaning the section is missing, gives false.
    if (sectionIndex < 0) return false;
    return FindKey(sectionIndex + 1, key, value) >= 0;
}

bool TIniFile::GetBool(const char* section, const char* key, bool* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    const CStringU text = CStringU().FromAnsi(value);
    *result = text.CompareNoCase("true") == 0 || text.CompareNoCase("yes") == 0;
    return true;
}

bool TIniFile::GetInt(const char* section, const char* key, int* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    *result = ToInt(value);
    return true;
}

bool TIniFile::GetInt(const char* section, const char* key, unsigned int* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    *result = ToUnsigned(value);
    return true;
}

bool TIniFile::GetString(const char* section, const char* key, CString* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    *result = value;
    return true;
}

bool TIniFile::GetDouble(const char* section, const char* key, double* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    *result = ToDouble(value);
    return true;
}

bool TIniFile::GetFloat(const char* section, const char* key, float* result) {
    CString value;
    if (!result || !FindValue(FindSection(section), key, value)) return false;
    *result = static_cast<float>(ToDouble(value));
    return true;
}

bool TIniFile::GetRect(const char* section, const char* key, RECT* result) {
    CString value;
    if (!result || !FindValue(AddSection(section), key, value)) return false;
    // Numbers the text does not supply stay 0, so "RECT(1,2)" gives 1, 2, 0, 0.
    LONG numbers[4] = {0, 0, 0, 0};
    ScanNumbers(value, "RECT(#,#,#,#)", numbers, 4);
    *result = RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

bool TIniFile::GetPoint(const char* section, const char* key, POINT* result) {
    CString value;
    if (!result || !FindValue(AddSection(section), key, value)) return false;
    // As for a rectangle: a missing or unreadable number stays 0.
    LONG numbers[2] = {0, 0};
    ScanNumbers(value, "POINT(#,#)", numbers, 2);
    *result = POINT{numbers[0], numbers[1]};
    return true;
}
