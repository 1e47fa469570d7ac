/*
 * Makes small text conversions for the user interface: trimmed copies of narrow and wide text,
 * menu texts with their first mnemonic ampersand removed, and a CStringU turned into the ANSI code
 * page by way of UTF-16.
 */
#include "foundation/TextHelpers.h"

#include "platform/win/CodePage.h"

namespace {

template <class T>
CStringT<T> StripFirstAmpersand(const CStringT<T>& text) {
    const int at = text.Find(T('&'));
    // Find gives the first "&". One in the last place is kept, so "Save&" comes back unchanged.
    // "A&&B" loses only its first "&" and becomes "A&B".
    if (at < 0 || at == text.GetLength() - 1) return text;
    return text.Left(at) + text.Mid(at + 1);
}

} // namespace

CString GetTrimmed(const char* text) {
    return text ? CString(text).Trim() : CString();
}

CString GetTrimmed(const CString& text) {
    // Trim changes the string it is called on, so the caller's text is copied first.
    CString copy(text);
    return copy.Trim();
}

CStringW GetTrimmed(const char16_t* text) {
    return text ? CStringW(text).Trim() : CStringW();
}

CStringW GetTrimmed(const CStringW& text) {
    CStringW copy(text);
    return copy.Trim();
}

CString StripAmpersand(const CString& text) {
    return StripFirstAmpersand(text);
}
CString StripAmpersand(const char* text) {
    return StripFirstAmpersand(CString(text));
}
CStringW StripAmpersand(const CStringW& text) {
    return StripFirstAmpersand(text);
}
CStringW StripAmpersand(const char16_t* text) {
    return StripFirstAmpersand(CStringW(text));
}

CString gToNarrowString(const CStringU& text) {
    const CStringW wide = text.ToUtf16();
    const int units = wide.GetLength();
    if (units == 0) return CString();
    // A first call with no output buffer only measures the bytes. The explicit unit count keeps
    // any terminator out of that size.
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide.GetString(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return CString();
    CString out;
    char* p = out.GetBuffer(bytes);
    WideCharToMultiByte(CP_ACP, 0, wide.GetString(), units, p, bytes, nullptr, nullptr);
    out.ReleaseBuffer(bytes);
    return out;
}
