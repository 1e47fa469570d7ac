// Code pages and the conversions between them and UTF-16, as the system calls them.
// The process "ANSI code page" is UTF-8 (65001) unless a test selects another one.
#pragma once

#include "WinTypes.h"

// The ANSI code page of the process.
UINT GetACP();

// Converts multibyte text of `codePage` to UTF-16. A length of -1 converts up to and including
// the terminator. With `wideCount` 0 only the needed unit count is returned. Bytes that do not
// decode become U+FFFD. Returns 0 on failure (unknown code page, buffer too small).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* wide,
                        int wideCount);

// Converts UTF-16 to multibyte text of `codePage`. Characters the code page cannot hold become
// `defaultChar` ("?" when null), never a look-alike; `usedDefault` tells whether that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideCount, char* text,
                        int length, const char* defaultChar, BOOL* usedDefault);

namespace win {
// Selects the process ANSI code page (1252, 932, ...); false when iconv does not know it.
bool gSetAnsiCodePage(UINT codePage);
// Whether iconv can convert the code page.
bool gIsCodePageSupported(UINT codePage);
// The conversion handles open in all threads (each thread keeps its own until it ends); for tests.
long gOpenCodePageHandles();
} // namespace win
