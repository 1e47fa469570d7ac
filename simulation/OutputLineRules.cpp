/*
 * Sorts each simulator log line into a class by its leading message prefix, turns that class into
 * colour blocks and line-state bits for the output pane, and pulls a file name and a line number
 * out of warning and error lines. ClassifyLine chooses either a byte-by-byte comparison or
 * CStringU's comparison, and both feed the same Classify template, so the rules are written only
 * once. gParseOutputLine appends a plain-text block, then a coloured block for a non-plain line,
 * and returns the incoming cookie with at most one bit added.
 */
#include "OutputLineRules.h"

#include "foundation/CStringU.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace simulation {
namespace {

// Warning and Final lines share the notice colour, and Final and Error lines both set the final
// cookie bit.
enum class TeLineClass { Plain, Warning, Final, Error };

// Continuation lines are indented to the width of their keyword, so they carry its colour.
constexpr const char* kWarningPrefixes[] = {"Warning :", "        :"};
constexpr const char* kErrorPrefixes[] = {"Error :", "      :", "Fatal Error :", "            :",
                                          "Simulation failed", "Verilog-AMS compiler failed"};
constexpr const char* kFinalPrefixes[] = {"Simulation was stopped", "Simulation stopped",
                                          "Verilog-AMS compiler completed"};

// How a line is compared with the prefixes, all of them ASCII: a line that begins with ASCII
// bytes as far as the longest prefix reaches is compared byte by byte, without a conversion
// (the log is parsed line after line when the pane paints); any other line goes through
// CStringU's case rules.
template <std::size_t N>
constexpr std::size_t Longest(const char* const (&texts)[N]) {
    std::size_t n = 0;
    for (const char* t : texts) n = std::max(n, std::string_view(t).size());
    return n;
}
// "Simulation completed with" is in no table but Classify tests it, so it counts here too; the
// ASCII check on this many leading bytes then covers every byte that any comparison in Classify
// reads.
constexpr std::size_t kLongestPrefix = std::max({Longest(kWarningPrefixes), Longest(kErrorPrefixes),
                                                 Longest(kFinalPrefixes),
                                                 std::string_view("Simulation completed with").size()});

// Only A to Z are folded; bytes of 0x80 and above pass unchanged, which is why a line with such
// bytes in its head goes the CStringU way.
constexpr unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

struct TAsciiLine {
    std::string_view text;
    // A line shorter than the prefix fails at the first missing byte, and an empty prefix matches
    // any line.
    bool StartsWithNoCase(const char* prefix) const {
        std::size_t i = 0;
        for (; prefix[i] != '\0'; ++i) {
            if (i >= text.size()) return false;
            const auto a = static_cast<unsigned char>(text[i]);
            const auto b = static_cast<unsigned char>(prefix[i]);
            if (AsciiLower(a) != AsciiLower(b)) return false;
        }
        return true;
    }
};

template <class TLine, std::size_t N>
bool StartsWithAny(const TLine& line, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes)
        if (line.StartsWithNoCase(prefix)) return true;
    return false;
}

// Order decides overlaps: an 8-blank continuation "        :" is a Warning, "      :" is an Error,
// and a 12-blank line fails the warning test because its byte 8 is a blank, so only "
// :" matches it as an Error; "Simulation completed with ..." matches no table and stays Plain.
template <class TLine>
TeLineClass Classify(const TLine& line) {
    if (StartsWithAny(line, kWarningPrefixes)) return TeLineClass::Warning;
    if (StartsWithAny(line, kFinalPrefixes)) return TeLineClass::Final;
    if (line.StartsWithNoCase("Simulation completed") && !line.StartsWithNoCase("Simulation completed with"))
        return TeLineClass::Final;
    if (StartsWithAny(line, kErrorPrefixes)) return TeLineClass::Error;
    return TeLineClass::Plain;
}

// Only the first kLongestPrefix bytes are checked, so a line whose non-ASCII bytes come later
// still takes the byte-wise path, since no prefix reaches them; the caller guarantees length is at
// least 1.
TeLineClass ClassifyLine(const char* chars, int length) {
    const std::string_view text(chars, static_cast<std::size_t>(length));
    const std::string_view head = text.substr(0, kLongestPrefix);
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Classify(TAsciiLine{text});
    CStringU line;
    line.FromAnsi(chars, static_cast<std::size_t>(length));
    return Classify(line);
}

// With pBuf null neither the buffer nor the count changes; otherwise a block starting at position
// 0 is appended, unless the last block already starts past position 0, in which case nothing is
// added.
void AddBlock(qedit::TEXTBLOCK* pBuf, int& nActualItems, int color, int background) {
    if (!pBuf) return;
    if (nActualItems > 0 && pBuf[nActualItems - 1].m_nCharPos > 0) return;
    pBuf[nActualItems] = qedit::TEXTBLOCK{0, color, background};
    ++nActualItems;
}

} // namespace

// An empty or null line returns the cookie unchanged and adds no blocks; bits are only ORed in,
// never cleared, so the cookie keeps whatever earlier lines set.
DWORD gParseOutputLine(const char* pszChars, int nLength, DWORD dwCookie, qedit::TEXTBLOCK* pBuf,
                       int& nActualItems) {
    if (nLength < 1 || !pszChars) return dwCookie;
    AddBlock(pBuf, nActualItems, kOutputTextColor, kOutputTextBackground);
    switch (ClassifyLine(pszChars, nLength)) {
    case TeLineClass::Warning:
        AddBlock(pBuf, nActualItems, kOutputNoticeColor, kOutputNoticeBackground);
        return dwCookie | kOutputCookieWarning;
    case TeLineClass::Final:
        AddBlock(pBuf, nActualItems, kOutputNoticeColor, kOutputNoticeBackground);
        return dwCookie | kOutputCookieFinal;
    case TeLineClass::Error:
        AddBlock(pBuf, nActualItems, kOutputErrorColor, kOutputErrorBackground);
        return dwCookie | kOutputCookieFinal;
    case TeLineClass::Plain:
        break;
    }
    return dwCookie;
}

bool gGetErrorLocation(std::string_view line, CString& file, int& lineNumber) {
    if (line.empty()) return false;
    std::size_t marker = std::string_view::npos;
    for (const char* candidate : {"Fatal Error :", "Error :", "Warning :", "      :"}) {
        marker = line.find(candidate);
        if (marker != std::string_view::npos) break;
    }
    if (marker == std::string_view::npos) return false;
    const std::size_t open = line.find('"', marker);
    if (open == std::string_view::npos) return false;
    const std::size_t close = line.find('"', open + 1);
    if (close != std::string_view::npos) {
        const std::string_view name = line.substr(open + 1, close - open - 1);
        file = CString(name.data(), static_cast<int>(name.size()));
    }
    // Without a closing quote, the search for "line" starts at the beginning of the line rather
    // than after the file name.
    const std::size_t word = line.find("line", close == std::string_view::npos ? 0 : close + 1);
    if (word == std::string_view::npos) return false;
    std::string_view rest = line.substr(word + 4);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // A number at the very end of the line, with no blank after it, makes the call fail; a
    // non-numeric word before the blank gives 0 and true.
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    lineNumber = std::atoi(std::string(rest.substr(0, blank)).c_str());
    return true;
}

} // namespace simulation
