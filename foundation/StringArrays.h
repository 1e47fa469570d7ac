// Arrays of narrow strings: the quoted list that holds one as a single text, and finding and
// sorting items with or without regard to case.
//
// The quoted list: every item in double quotes, items separated by ","; inside an item a double
// quote or a backslash is preceded by a backslash, and nothing else is escaped.
#pragma once

#include "platform/mfc/CStringArray.h"
#include "platform/win/CStringT.h"

CString JoinQuotedList(const CStringArray& items);
// Empties `items` and fills it from the text; answers the number of items. Bytes between items
// are passed over; an item still open at the end of the text is dropped.
int SplitQuotedList(const CString& text, CStringArray& items);

// The index of the first item equal to the text, or -1.
int FindInStringArray(const CStringArray& items, const char* text);
int FindInStringArrayNoCase(const CStringArray& items, const char* text);

// Sorts in place, by CString::Compare or by the comparison without case.
void SortStringArray(CStringArray& items);
void SortStringArrayNoCase(CStringArray& items);

// The framework string's comparison without case of two ANSI texts: both are lower-cased
// character by character in the ANSI code page; -1, 0 or 1.
int gCompareAnsiNoCase(const char* a, const char* b);
