/*
 * Reads and writes the text of a registry hive and the file that holds it. gParseHiveText turns
 * file text into a TRegKey tree, keeping each line it does not understand on the key whose section
 * holds it, and gFormatHiveText writes the tree back with those lines. Names and text data are
 * UTF-16 in the tree and escaped UTF-8 in the file: AppendEscape and AppendUtf8 decode,
 * AppendEscaped encodes. THiveFileState holds the descriptor of a hive file that was read and
 * records its identity, size and modification time, so HasChanged can tell when another process
 * rewrote it. gReplaceHiveFile writes through a temporary file renamed over the hive, and
 * THiveLock takes a whole-file record lock under which those steps run.
 */
#include "platform/win/RegistryFile.h"

#include "platform/win/FileSystem.h"
#include "platform/win/Registry.h"
#include "platform/win/ReplacementFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::registry {

// The first non-empty line a hive must have; gParseHiveText refuses text whose first non-empty
// line is anything else, unless the text is only white space.
const char* const kHiveHeader = "WINE REGISTRY Version 2";

namespace {

// FILETIME counts 100-nanosecond ticks since 1601, and this is its count at the Unix epoch; a
// section header's seconds convert as epoch plus seconds times kTicksPerSecond, so 1 second gives
// 116444736010000000.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr std::uint64_t kTicksPerSecond = 10000000ull;

// The value of one ASCII hex digit of either case, or -1 for any other character; every parser
// here stops at the first -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsOctal(char16_t c) {
    return c >= u'0' && c <= u'7';
}
// Only ASCII units count, since the cast to char would otherwise turn U+0141 into 'A'.
bool IsHex(char16_t c) {
    return c < 0x80 && HexDigit(static_cast<char>(c)) >= 0;
}

// ---- reading

// One UTF-8 sequence at `p` (a lead byte of 0x80 or more) as UTF-16; a broken one is U+FFFD.
void AppendUtf8(const char*& p, const char* end, std::u16string& out) {
    const auto b0 = static_cast<unsigned char>(*p);
    int extra = 0;
    std::uint32_t cp = 0;
    // Lead bytes C2–DF, E0–EF and F0–F4 start two-, three- and four-byte sequences; C0, C1, F5 and
    // up, and a bare continuation byte all land in the else branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        // A bad byte costs one U+FFFD and one byte of input, so the byte after it is read afresh.
        out.push_back(u'\xFFFD');
        ++p;
        return;
    }
    // The continuation bytes must all lie before end: a three-byte sequence (extra 2) with only
    // two bytes left is too short.
    if (end - p <= extra) {
        out.push_back(u'\xFFFD');
        ++p;
        return;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if ((b & 0xC0) != 0x80) {
            out.push_back(u'\xFFFD');
            ++p;
            return;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    p += extra + 1;
    // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving high 0xD83D
    // and low 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// The escape after a backslash (`p` is past the backslash).
void AppendEscape(const char*& p, const char* end, std::u16string& out) {
    // A backslash at the very end of the text stands for itself.
    if (p == end) {
        out.push_back(u'\\');
        return;
    }
    const char e = *p++;
    switch (e) {
    case 'n':
        out.push_back(u'\n');
        return;
    case 'r':
        out.push_back(u'\r');
        return;
    case 't':
        out.push_back(u'\t');
        return;
    case 'a':
        out.push_back(u'\a');
        return;
    case 'b':
        out.push_back(u'\b');
        return;
    case 'v':
        out.push_back(u'\v');
        return;
    case 'f':
        out.push_back(u'\f');
        return;
    case 'e':
        out.push_back(u'\x1B');
        return;
    // Up to four hex digits are taken, so "\x41" gives 'A' and "\x4142" the single unit U+4142;
    // with no digit the x stays a letter. This is why AppendEscaped pads to four digits before a
    // hex digit.
    case 'x': {
        unsigned v = 0;
        int n = 0;
        while (n < 4 && p < end && HexDigit(*p) >= 0) {
            v = v * 16 + static_cast<unsigned>(HexDigit(*p++));
            ++n;
        }
        out.push_back(n ? static_cast<char16_t>(v) : u'x');
        return;
    }
    default:
        break;
    }
    // One to three octal digits: "\101" is 'A' and "\0" is NUL.
    if (e >= '0' && e <= '7') {
        unsigned v = static_cast<unsigned>(e - '0');
        for (int n = 1; n < 3 && p < end && *p >= '0' && *p <= '7'; ++n)
            v = v * 8 + static_cast<unsigned>(*p++ - '0');
        out.push_back(static_cast<char16_t>(v));
        return;
    }
    // A backslash before a non-ASCII byte covers the whole UTF-8 sequence, so p steps back to its
    // lead byte.
    if (static_cast<unsigned char>(e) >= 0x80) {
        --p;
        AppendUtf8(p, end, out);
        return;
    }
    // Any other character, such as a quote or a backslash, stands for itself.
    out.push_back(static_cast<char16_t>(e));
}

// A quoted text; `p` is past the opening quote and ends past the closing one.
bool ParseQuoted(const char*& p, const char* end, std::u16string& out) {
    out.clear();
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            ++p;
            return true;
        }
        if (c == '\\') {
            ++p;
            AppendEscape(p, end, out);
        } else if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++p;
        } else {
            AppendUtf8(p, end, out);
        }
    }
    // Text that ends before the closing quote fails, with p left at end.
    return false;
}

// The path of a section; `p` is past the "[" and ends past the "]". A doubled backslash
// separates the names.
bool ParseKeyPath(const char*& p, const char* end, std::vector<std::u16string>& parts) {
    parts.clear();
    std::u16string part;
    while (p < end) {
        const char c = *p;
        if (c == ']') {
            ++p;
            // Empty names are dropped, so "[]" names the root and a leading separator changes
            // nothing.
            if (!part.empty()) parts.push_back(std::move(part));
            return true;
        }
        // Only a doubled backslash separates names; a single one starts an escape inside the name,
        // such as a backslash before a bracket.
        if (c == '\\') {
            ++p;
            if (p < end && *p == '\\') {
                ++p;
                if (!part.empty()) parts.push_back(std::move(part));
                part.clear();
            } else {
                AppendEscape(p, end, part);
            }
        } else if (static_cast<unsigned char>(c) < 0x80) {
            part.push_back(static_cast<char16_t>(c));
            ++p;
        } else {
            AppendUtf8(p, end, part);
        }
    }
    return false;
}

// Hands out the text line by line with trailing CR, space and tab removed; the views point into
// the text, which must outlive the reader. mLast is what lets Since span a value continued over
// several lines.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : mText(text) {}
    bool Next(std::string_view& line) {
        if (mnPos >= mText.size()) return false;
        std::size_t eol = mText.find('\n', mnPos);
        if (eol == std::string_view::npos) eol = mText.size();
        line = mText.substr(mnPos, eol - mnPos);
        // After the last line mnPos passes the size, so the next call returns false.
        mnPos = eol + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        mLast = line;
        return true;
    }
    // From `first` (a line given out earlier) to the end of the last line given out: the text of
    // a value that ran over several lines.
    std::string_view Since(std::string_view first) const {
        return std::string_view(first.data(),
                                static_cast<std::size_t>(mLast.data() + mLast.size() - first.data()));
    }

private:
    std::string_view mText;
    std::size_t mnPos = 0;
    std::string_view mLast;
};

void SkipBlanks(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
}

bool StartsWith(const char* p, const char* end, std::string_view prefix) {
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// "(N):" after "hex" or "str": the type in hexadecimal.
bool ParseTypeSuffix(const char*& p, const char* end, DWORD& type) {
    // A bare ':' leaves type as the caller preset it (REG_SZ for str, REG_BINARY for hex); "(2):"
    // sets 2 and "(7):" sets 7. At most eight digits are read, so the number fits a DWORD.
    if (p < end && *p == ':') {
        ++p;
        return true;
    }
    if (p >= end || *p != '(') return false;
    ++p;
    DWORD v = 0;
    int n = 0;
    while (p < end && HexDigit(*p) >= 0 && n < 8) {
        v = v * 16 + static_cast<DWORD>(HexDigit(*p++));
        ++n;
    }
    if (!n || p + 1 >= end || p[0] != ')' || p[1] != ':') return false;
    p += 2;
    type = v;
    return true;
}

// Comma-separated bytes; a backslash at the end of a line continues on the next line.
bool ParseHexBytes(const char* p, const char* end, TLineReader& lines, std::vector<BYTE>& out) {
    out.clear();
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == ','))
            ++p;
        // Commas and blanks only separate, so "01,,02" gives two bytes and a trailing comma does
        // no harm.
        if (p == end) return true;
        // The backslash must end its line; the next line becomes the input, and reaching the end
        // of the file there still succeeds with the bytes read so far.
        if (*p == '\\') {
            ++p;
            SkipBlanks(p, end);
            if (p != end) return false;
            std::string_view next;
            if (!lines.Next(next)) return true;
            p = next.data();
            end = p + next.size();
            continue;
        }
        const int hi = HexDigit(*p);
        if (hi < 0) return false;
        ++p;
        int v = hi;
        // A byte is one or two digits: "a" gives 0x0a, while "abc" gives 0xab and then 0x0c.
        if (p < end && HexDigit(*p) >= 0) v = v * 16 + HexDigit(*p++);
        out.push_back(static_cast<BYTE>(v));
    }
}

// Stores the UTF-16 units in host byte order plus a two-byte NUL terminator, so "ab" becomes six
// bytes.
void TextToData(const std::u16string& text, std::vector<BYTE>& data) {
    data.resize((text.size() + 1) * 2);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    data[data.size() - 2] = 0;
    data[data.size() - 1] = 0;
}

// One value line of a section; false when it is not understood (the line is then skipped).
bool ParseValueLine(std::string_view line, TLineReader& lines, TRegValue& value,
                    std::u16string& scratch) {
    // The caller passes only non-empty lines starting with a quote or '@', so reading *p is in
    // range.
    const char* p = line.data();
    const char* end = p + line.size();
    value.name.clear();
    // "@" is the default value, kept under an empty name.
    if (*p == '@') {
        ++p;
    } else {
        ++p; // the opening quote
        if (!ParseQuoted(p, end, value.name)) return false;
    }
    SkipBlanks(p, end);
    if (p == end || *p != '=') return false;
    ++p;
    SkipBlanks(p, end);
    if (p == end) return false;
    if (*p == '"') {
        ++p;
        if (!ParseQuoted(p, end, scratch)) return false;
        value.type = REG_SZ;
        TextToData(scratch, value.data);
        return true;
    }
    // "str:", "str(2):" or "str(7):" before a quoted text give REG_SZ, REG_EXPAND_SZ or
    // REG_MULTI_SZ; a list's inner NULs arrive as escapes.
    if (StartsWith(p, end, "str")) {
        p += 3;
        value.type = REG_SZ;
        if (!ParseTypeSuffix(p, end, value.type)) return false;
        if (p == end || *p != '"') return false;
        ++p;
        if (!ParseQuoted(p, end, scratch)) return false;
        TextToData(scratch, value.data);
        return true;
    }
    // One to eight hex digits with nothing after them; "dword:0000002a" stores 42 in host byte
    // order.
    if (StartsWith(p, end, "dword:")) {
        p += 6;
        DWORD v = 0;
        int n = 0;
        while (p < end && HexDigit(*p) >= 0 && n < 8) {
            v = v * 16 + static_cast<DWORD>(HexDigit(*p++));
            ++n;
        }
        if (!n || p != end) return false;
        value.type = REG_DWORD;
        value.data.resize(4);
        std::memcpy(value.data.data(), &v, 4);
        return true;
    }
    // "hex:" is REG_BINARY and "hex(N):" any type N; the bytes may continue over following lines.
    if (StartsWith(p, end, "hex")) {
        p += 3;
        value.type = REG_BINARY;
        if (!ParseTypeSuffix(p, end, value.type)) return false;
        return ParseHexBytes(p, end, lines, value.data);
    }
    return false;
}

std::uint64_t ParseDecimal(const char* p, const char* end, bool& ok) {
    std::uint64_t v = 0;
    ok = false;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
        ok = true;
    }
    return v;
}

// ---- writing

void AppendHex(std::string& out, unsigned v, int minDigits) {
    // Lowercase hex with at least minDigits digits: AppendHex(out, 10, 2) appends "0a".
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%0*x", minDigits, v);
    out.append(buf, static_cast<std::size_t>(n));
}

// Escapes a name or text. In a key path "[" and "]" are escaped and a backslash (which only a
// foreign file can put into a name) becomes a numeric escape, since two backslashes separate
// the names there.
void AppendEscaped(std::string& out, std::u16string_view s, bool keyPath) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const char16_t next = i + 1 < s.size() ? s[i + 1] : u'\0';
        if (c >= 0x20 && c < 0x7F) {
            // In a key path a backslash is written as a \x escape of its code, padded to four
            // digits when a hex digit follows so the reader does not take that digit into the
            // number.
            if (c == u'\\' && keyPath) {
                out += "\\x";
                AppendHex(out, c, IsHex(next) ? 4 : 1);
            } else if (c == u'\\') {
                out += "\\\\";
            } else if (c == u'"' && !keyPath) {
                out += "\\\"";
            } else if ((c == u'[' || c == u']') && keyPath) {
                out += '\\';
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(c);
            }
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20) {
            // Octal as the format writes control characters; three digits when a digit follows.
            char buf[8];
            // Unit 0x01 before '5' is written "\0015", but before a letter "\1".
            const int n = std::snprintf(buf, sizeof buf, IsOctal(next) ? "\\%03o" : "\\%o",
                                        static_cast<unsigned>(c));
            out.append(buf, static_cast<std::size_t>(n));
        } else {
            out += "\\x";
            AppendHex(out, c, IsHex(next) ? 4 : 1);
        }
    }
}

// The units of text data without its terminator, when the data is well-formed text: an even
// size, one terminating NUL and (except for lists) no other NUL.
bool AsText(const TRegValue& v, bool list, std::u16string_view& text) {
    // Two bytes holding a zero unit are the empty text; an odd size or a missing terminator makes
    // AppendValue fall back to hex. Lists keep their inner NULs, which AppendEscaped writes as
    // octal escapes.
    const std::size_t size = v.data.size();
    if (size < 2 || size % 2) return false;
    const std::size_t units = size / 2 - 1;
    const char16_t* p = reinterpret_cast<const char16_t*>(v.data.data());
    if (p[units] != 0) return false;
    if (!list) {
        for (std::size_t i = 0; i < units; ++i)
            if (p[i] == 0) return false;
    }
    text = std::u16string_view(p, units);
    return true;
}

void AppendValue(std::string& out, const TRegValue& v) {
    if (v.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, v.name, false);
        out += '"';
    }
    out += '=';
    std::u16string_view text;
    // Text types are written as text only when AsText accepts them; anything else falls through to
    // hex with its type number, so every byte is kept.
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && AsText(v, false, text)) {
        out += v.type == REG_SZ ? "\"" : "str(2):\"";
        AppendEscaped(out, text, false);
        out += '"';
    } else if (v.type == REG_MULTI_SZ && AsText(v, true, text)) {
        out += "str(7):\"";
        AppendEscaped(out, text, false);
        out += '"';
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        out += "dword:";
        AppendHex(out, d, 8);
    } else {
        // Bytes are written as two-digit hex separated by commas on one line, which ParseHexBytes
        // reads as well as continued lines.
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            out += "hex(";
            AppendHex(out, v.type, 1);
            out += "):";
        }
        for (std::size_t i = 0; i < v.data.size(); ++i) {
            if (i) out += ',';
            AppendHex(out, v.data[i], 2);
        }
    }
    out += '\n';
}

void AppendKey(std::string& out, const TRegKey& key, std::string& path) {
    // Returning here also leaves out every child, since they are reached only through this call: a
    // volatile key hides its whole subtree from the file.
    if (key.mbVolatile) return;
    // path holds the escaped path of the key being written; it is cut back to this length at the
    // end so each sibling starts from its parent's path.
    const std::size_t pathLength = path.size();
    if (key.GetParent()) {
        if (!path.empty()) path += "\\\\";
        AppendEscaped(path, key.GetName(), true);
    }
    // The root gets a section only for values of its own.
    if (key.GetParent() || !key.GetValues().empty()) {
        // A key with no write time is stamped with the current one. The header carries whole
        // seconds since the Unix epoch and "#time=" the full FILETIME in hex, which the reader
        // applies after the header.
        const std::uint64_t ft = key.mnWriteTime ? key.mnWriteTime : gNowFileTime();
        const std::uint64_t seconds =
            ft > kUnixEpochAsFileTime ? (ft - kUnixEpochAsFileTime) / kTicksPerSecond : 0;
        out += '[';
        out += path;
        out += "] ";
        out += std::to_string(seconds);
        out += "\n#time=";
        char buf[24];
        const int n = std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(ft));
        out.append(buf, static_cast<std::size_t>(n));
        out += '\n';
        for (const TRegValue& v : key.GetValues())
            AppendValue(out, v);
        // Lines kept for this section go back after its values; the root's are written by
        // gFormatHiveText right after the file header.
        if (key.GetParent()) out += key.msUnreadLines; // the root's come before every section
        out += '\n';
    }
    // Children are written depth-first in their stored order.
    for (const auto& child : key.GetChildren())
        AppendKey(out, *child, path);
    path.resize(pathLength);
}

} // namespace

bool gParseHiveText(std::string_view text, TRegKey& root) {
    // A UTF-8 byte order mark before the header is skipped.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    TLineReader lines(text);
    std::string_view line;
    bool sawHeader = false;
    while (lines.Next(line)) {
        if (line.empty()) continue;
        sawHeader = line == kHiveHeader;
        break;
    }
    if (!sawHeader) {
        // Nothing but white space is an empty hive; anything else is not ours to read.
        return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }

    // Lines not understood stay with the section they stand in; outside a section that was
    // taken (before the first one, or after a header that is refused) they go to the root,
    // which is never deleted.
    TRegKey* current = nullptr;
    // Keys are added to the given root, and a section for a path that already exists reuses that
    // key.
    TRegKey* owner = &root;
    auto keep = [&owner](std::string_view raw) {
        owner->msUnreadLines.append(raw);
        owner->msUnreadLines += '\n';
    };
    std::vector<std::u16string> parts;
    TRegValue value;
    std::u16string scratch;
    while (lines.Next(line)) {
        if (line.empty()) continue;
        const char first = line.front();
        if (first == '[') {
            const char* p = line.data() + 1;
            const char* end = line.data() + line.size();
            // Every header ends the section before it, even one that is refused, so lines under a
            // refused header go to the root rather than to the previous key.
            current = nullptr;
            owner = &root;
            // Paths deeper than kMaxKeyDepth are refused whole and kept as text on the root.
            if (!ParseKeyPath(p, end, parts) || parts.size() > kMaxKeyDepth) {
                keep(line);
                continue;
            }
            TRegKey* key = &root;
            for (auto& part : parts) {
                TRegKey* child = key->FindChild(part);
                // Missing keys along the path are created, so a section for a\\b also creates a.
                key = child ? child : key->AddChild(std::move(part));
            }
            current = owner = key;
            SkipBlanks(p, end);
            bool ok = false;
            // The number after "]" gives the write time in seconds; a "#time=" line below it
            // overrides that with full precision.
            const std::uint64_t seconds = ParseDecimal(p, end, ok);
            if (ok) current->mnWriteTime = kUnixEpochAsFileTime + seconds * kTicksPerSecond;
        } else if (current && line.substr(0, 6) == "#time=") {
            std::uint64_t ft = 0;
            bool ok = line.size() > 6;
            for (char c : line.substr(6)) {
                const int d = HexDigit(c);
                if (d < 0) {
                    ok = false;
                    break;
                }
                ft = ft * 16 + static_cast<std::uint64_t>(d);
            }
            if (ok) current->mnWriteTime = ft;
            else keep(line);
        } else if ((first == '"' || first == '@') && current) {
            // A value line not understood is kept together with any continuation lines it
            // consumed, so they are written back as read.
            if (ParseValueLine(line, lines, value, scratch)) current->PutValue(std::move(value));
            else keep(lines.Since(line));
            // value was moved from, so it is reset before the next line.
            value = TRegValue();
        } else if (first == ';' || (!current && line.substr(0, 6) == "#arch=")) {
            // Comments, and the architecture line that every write puts at the top.
        } else {
            // Anything else, including a value line before the first section, is kept on the
            // current owner.
            keep(line);
        }
    }
    return true;
}

std::string gFormatHiveText(const TRegKey& root, std::string_view relativeTo) {
    // Header, a comment naming relativeTo and the architecture line, then the root's kept lines
    // and every non-volatile section.
    std::string out;
    out.reserve(4096);
    out += kHiveHeader;
    out += "\n;; All keys relative to ";
    out += relativeTo;
    out += "\n\n#arch=win64\n\n";
    if (!root.msUnreadLines.empty()) {
        out += root.msUnreadLines;
        out += '\n';
    }
    std::string path;
    AppendKey(out, root, path);
    return out;
}

// ---- files

void THiveFileState::Assign(int fd) {
    // Takes ownership of fd, closing any earlier one, and records device, inode, size and
    // nanosecond modification time; a negative fd, or a failed fstat, leaves those fields zero.
    Reset();
    mnFd = fd;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        mnDevice = static_cast<std::uint64_t>(st.st_dev);
        mnInode = static_cast<std::uint64_t>(st.st_ino);
        mnSize = static_cast<std::int64_t>(st.st_size);
        mnModified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
}

void THiveFileState::Reset() {
    if (mnFd >= 0) ::close(mnFd);
    mnFd = -1;
    mnDevice = mnInode = 0;
    mnSize = mnModified = 0;
}

bool THiveFileState::HasChanged(const std::string& path) const {
    // With no held file, any file now at path counts as a change; with one, a missing file or a
    // different device, inode, size or modification time does. A rename over the path gives a new
    // inode, so a rewrite shows even when size and time match.
    struct stat now {};
    const bool exists = ::stat(path.c_str(), &now) == 0;
    if (mnFd < 0) return exists;
    if (!exists) return true;
    // The held descriptor keeps the inode from being reused, so the same inode is the same file.
    const std::int64_t modified =
        static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    return static_cast<std::uint64_t>(now.st_dev) != mnDevice ||
           static_cast<std::uint64_t>(now.st_ino) != mnInode ||
           static_cast<std::int64_t>(now.st_size) != mnSize || modified != mnModified;
}

bool gReadHiveFile(const std::string& path, std::string& text, bool& missing, int& fd) {
    // On success fd stays open for the caller and text holds the whole file.
    text.clear();
    missing = false;
    struct stat st {};
    TOpenFileChecks checks;
    checks.pStatus = &st;
    fd = gOpenRegularFile(path.c_str(), O_RDONLY, 0, checks);
    if (fd < 0) {
        // missing is set only when no status was filled in and errno is ENOENT or ENOTDIR, so an
        // absent hive can be told apart from one that exists but cannot be opened.
        missing = st.st_mode == 0 && (errno == ENOENT || errno == ENOTDIR);
        return false;
    }
    // Sized from the status first, then grown 64 KiB at a time if the file is longer, since
    // reading goes on until end of file.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) text.resize(text.size() + 65536);
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            fd = -1;
            text.clear();
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return true;
}

int gReplaceHiveFile(const std::string& path, const std::string& text) {
    // Returns the open descriptor of the new file once it has replaced path, or -1.
    TSaveTemporary temporary(path, 0600);
    if (!temporary.IsOpen()) return -1;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(temporary.Fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes is reported as ENOSPC so the caller still finds an errno.
            if (n == 0) errno = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!temporary.RenameOver(path)) return -1;
    return temporary.TakeFd();
}

bool gMakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // Creates each prefix that ends before a slash and then the whole path, mode 0700: "/a/b"
    // tries "/a" and then "/a/b", and folders that exist already are accepted.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos < folder.size() && folder[pos] != '/') continue;
        const std::string prefix = folder.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // Success means the final path is a directory.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

THiveLock::THiveLock(const std::string& lockPath) {
    // Opens or creates the lock file without following a symbolic link; the lock is held only
    // while mnFd is 0 or more.
    mnFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mnFd < 0) return;
    // A record lock belongs to the process, so a forked child never shares its parent's lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
        // Waits for a write lock over the whole file (l_start and l_len zero), retrying when a
        // signal interrupts the wait.
        rc = ::fcntl(mnFd, F_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(mnFd);
        mnFd = -1;
    }
}

THiveLock::~THiveLock() {
    if (mnFd >= 0) ::close(mnFd); // closing releases the lock
}

} // namespace win::registry
