#include "OutputLineRules.h"

#include "foundation/CStringU.h"

#include <cstdlib>
#include <string>

namespace simulation {
namespace {

enum class TeLineClass { Plain, Warning, Final, Error };

// Continuation lines are indented to the width of their keyword, so they carry its colour.
constexpr const char* kWarningPrefixes[] = {"Warning :", "        :"};
constexpr const char* kErrorPrefixes[] = {"Error :", "      :", "Fatal Error :", "            :",
                                          "Simulation failed", "Verilog-AMS compiler failed"};
constexpr const char* kFinalPrefixes[] = {"Simulation was stopped", "Simulation stopped",
                                          "Verilog-AMS compiler completed"};

template <std::size_t N>
bool StartsWithAny(const CStringU& line, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes)
        if (line.StartsWithNoCase(prefix)) return true;
    return false;
}

TeLineClass Classify(const CStringU& line) {
    if (StartsWithAny(line, kWarningPrefixes)) return TeLineClass::Warning;
    if (StartsWithAny(line, kFinalPrefixes)) return TeLineClass::Final;
    if (line.StartsWithNoCase("Simulation completed") && !line.StartsWithNoCase("Simulation completed with"))
        return TeLineClass::Final;
    if (StartsWithAny(line, kErrorPrefixes)) return TeLineClass::Error;
    return TeLineClass::Plain;
}

void AddBlock(qedit::TEXTBLOCK* pBuf, int& nActualItems, int color, int background) {
    if (!pBuf) return;
    if (nActualItems > 0 && pBuf[nActualItems - 1].m_nCharPos > 0) return;
    pBuf[nActualItems] = qedit::TEXTBLOCK{0, color, background};
    ++nActualItems;
}

} // namespace

DWORD gParseOutputLine(const char* pszChars, int nLength, DWORD dwCookie, qedit::TEXTBLOCK* pBuf,
                       int& nActualItems) {
    if (nLength < 1 || !pszChars) return dwCookie;
    CStringU line;
    line.FromAnsi(pszChars, static_cast<std::size_t>(nLength));
    AddBlock(pBuf, nActualItems, kOutputTextColor, kOutputTextBackground);
    switch (Classify(line)) {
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
    const std::size_t word = line.find("line", close == std::string_view::npos ? 0 : close + 1);
    if (word == std::string_view::npos) return false;
    std::string_view rest = line.substr(word + 4);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    lineNumber = std::atoi(std::string(rest.substr(0, blank)).c_str());
    return true;
}

} // namespace simulation
