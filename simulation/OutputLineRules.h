// How the output pane reads the simulator's log lines: which colour a line gets from its message
// prefix, and which source file and line a warning or error line names. Plain functions of the
// line's text, so the pane's view and its tests share them.
#pragma once

#include "platform/qedit/DocumentStyle.h"
#include "platform/win/CStringT.h"

#include <string_view>

namespace simulation {

// Colour pairs (text, background) of the pane's blocks.
constexpr int kOutputTextColor = 2;
constexpr int kOutputTextBackground = 17;
constexpr int kOutputNoticeColor = 6; // warnings and the final status line
constexpr int kOutputNoticeBackground = 23;
constexpr int kOutputErrorColor = 9;
constexpr int kOutputErrorBackground = 26;

// Line-state bits the colouring sets.
constexpr DWORD kOutputCookieWarning = 0x1;
constexpr DWORD kOutputCookieFinal = 0x8;

// Colours one line of ANSI text: adds its blocks to pBuf (when given) after the nActualItems
// already there, and answers the line state for the next line. Prefixes are compared without
// regard to case.
DWORD gParseOutputLine(const char* pszChars, int nLength, DWORD dwCookie, qedit::TEXTBLOCK* pBuf,
                       int& nActualItems);

// The source location a warning or error line names: a marker, a file between double quotes,
// the word "line", a number and a blank. False when the line does not have that form; `file` is
// left as it was when the line holds a single quote. Markers are compared case-sensitively.
bool gGetErrorLocation(std::string_view line, CString& file, int& lineNumber);

} // namespace simulation
