// The string table: texts by resource id. The framework's own strings have English defaults;
// the system registers its resource strings at start-up.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

// The string of that id; FALSE (and an empty text) when there is none.
BOOL AfxLoadString(UINT nID, CString& rString);
// Replaces "%1" in the string of nIDS with lpsz1.
void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1);
void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2);

namespace mfc {
// Registers (or replaces) a string; thread-safe.
void gSetString(UINT nID, const char* lpszText);
// The string of that id, or an empty text.
CString gLoadString(UINT nID);
// Replaces "%1" and "%2" in a text.
CString gFormatMessageText(const CString& format, LPCSTR lpsz1, LPCSTR lpsz2 = nullptr);
} // namespace mfc
