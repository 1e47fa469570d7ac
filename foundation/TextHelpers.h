// Small text functions of the user interface: trimmed copies, menu texts without their mnemonic
// ampersand, and a CStringU as a framework narrow string.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/CStringT.h"

// A copy without white space at both ends; a null text gives an empty string.
CString GetTrimmed(const char* text);
CString GetTrimmed(const CString& text);
CStringW GetTrimmed(const char16_t* text);
CStringW GetTrimmed(const CStringW& text);

// The text without its first "&", unless that "&" is its last character (then it is unchanged):
// "&File" gives "File", "A&&B" gives "A&B", "Save&" stays.
CString StripAmpersand(const CString& text);
CString StripAmpersand(const char* text);
CStringW StripAmpersand(const CStringW& text);
CStringW StripAmpersand(const char16_t* text);

// The text in the ANSI code page, by way of UTF-16 as the framework converts wide text.
CString gToNarrowString(const CStringU& text);
