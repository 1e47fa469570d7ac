// Typed formatting: printf-style formats in the Windows dialect ("%I64d", "%Iu", "%zu", `long`
// 32 bits wide) over arguments that carry their real types with them. One formatter of our own
// parses each conversion and converts each argument by what it is, so a 64-bit value under a
// 32-bit conversion (or the reverse) prints the right number, "%n" writes nothing, and a
// conversion past the last argument prints integer 0 (the empty text for "%s"), never reads
// beyond the arguments.
//
// Integers keep the width they were passed with (up to 32 bits, or 64) and are read signed or
// unsigned as the conversion says; "h" and "hh" narrow them as the C runtime does. Text arguments
// are converted to the result's encoding whatever conversion ("%s", "%S", "%ls", "%hs") names
// them; a number under "%s" prints as its own kind would, a text under a number conversion
// prints as the text. A result that could not be held (a width of about 2^31) comes back empty.
//
// Text arguments: CStringU (UTF-8), CString, char pointers and arrays, std::string (ANSI code
// page), char16_t pointers and arrays, std::u16string, CStringW (UTF-16). A null pointer is the
// empty text. Everything here is safe on any thread; the ANSI code page is read at each call.
#pragma once

#include "foundation/CStringU.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace formatting {

enum class TeArgKind : std::uint8_t {
    Missing, // a conversion past the last argument
    Integer,
    Double,
    Pointer,
    TextAnsi,  // narrow text in the ANSI code page
    TextUtf8,  // a CStringU's text, past the marker
    TextUtf16, // UTF-16 units
};

// One argument as the formatter sees it.
struct TArg {
    TeArgKind meKind = TeArgKind::Missing;
    std::uint8_t mnBits = 32; // integer width as passed: 32 or 64
    bool mbSigned = true;
    bool mbUnit = false; // a UTF-16 unit (char16_t): "%c" prints the character
    union {
        std::uint64_t mnValue = 0; // integer bits (sign- or zero-extended), pointer value
        double mdValue;
        const void* mpText; // null: the empty text
    };
    std::size_t mnLength = 0; // text length in bytes or units; npos: up to the zero

    static TArg Integer(std::uint64_t bits, int width, bool isSigned, bool unit = false) {
        TArg a;
        a.meKind = TeArgKind::Integer;
        a.mnBits = static_cast<std::uint8_t>(width);
        a.mbSigned = isSigned;
        a.mbUnit = unit;
        a.mnValue = bits;
        return a;
    }
    static TArg Double(double value) {
        TArg a;
        a.meKind = TeArgKind::Double;
        a.mdValue = value;
        return a;
    }
    static TArg Pointer(const void* p) {
        TArg a;
        a.meKind = TeArgKind::Pointer;
        a.mnBits = 64;
        a.mbSigned = false;
        a.mnValue = reinterpret_cast<std::uintptr_t>(p);
        return a;
    }
    static TArg Text(TeArgKind kind, const void* text, std::size_t length) {
        TArg a;
        a.meKind = kind;
        a.mpText = text;
        a.mnLength = text ? length : 0;
        return a;
    }
};

template <typename>
inline constexpr bool kUnsupported = false;

template <typename C, std::size_t N>
std::size_t gBoundedLength(const C (&text)[N]) {
    std::size_t n = 0;
    while (n < N && text[n] != C(0))
        ++n;
    return n;
}

template <typename T>
TArg gMakeArg(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<CStringU, U>) {
        return TArg::Text(TeArgKind::TextUtf8, value.GetText(), value.GetByteCount());
    } else if constexpr (std::is_base_of_v<CString, U>) {
        return TArg::Text(TeArgKind::TextAnsi, value.GetString(),
                          static_cast<std::size_t>(value.GetLength()));
    } else if constexpr (std::is_base_of_v<CStringW, U>) {
        return TArg::Text(TeArgKind::TextUtf16, value.GetString(),
                          static_cast<std::size_t>(value.GetLength()));
    } else if constexpr (std::is_same_v<U, std::string>) {
        return TArg::Text(TeArgKind::TextAnsi, value.c_str(), value.size());
    } else if constexpr (std::is_same_v<U, std::u16string>) {
        return TArg::Text(TeArgKind::TextUtf16, value.c_str(), value.size());
    } else if constexpr (std::is_array_v<U>) {
        using E = std::remove_cv_t<std::remove_extent_t<U>>;
        if constexpr (std::is_same_v<E, char>)
            return TArg::Text(TeArgKind::TextAnsi, value, gBoundedLength(value));
        else if constexpr (std::is_same_v<E, char16_t>)
            return TArg::Text(TeArgKind::TextUtf16, value, gBoundedLength(value));
        else
            return gMakeArg(static_cast<const E*>(value));
    } else if constexpr (std::is_pointer_v<U>) {
        using E = std::remove_cv_t<std::remove_pointer_t<U>>;
        static_assert(!std::is_same_v<E, wchar_t>, "UTF-16 text is char16_t here, not wchar_t");
        if constexpr (std::is_same_v<E, char>)
            return TArg::Text(TeArgKind::TextAnsi, value, CStringU::npos);
        else if constexpr (std::is_same_v<E, char16_t>)
            return TArg::Text(TeArgKind::TextUtf16, value, CStringU::npos);
        else
            return TArg::Pointer(static_cast<const void*>(value));
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        return TArg::Pointer(nullptr);
    } else if constexpr (std::is_same_v<U, bool>) {
        return TArg::Integer(value ? 1 : 0, 32, true);
    } else if constexpr (std::is_same_v<U, char16_t>) {
        return TArg::Integer(value, 32, false, true);
    } else if constexpr (std::is_same_v<U, wchar_t>) {
        static_assert(kUnsupported<U>, "UTF-16 characters are char16_t here, not wchar_t");
        return TArg();
    } else if constexpr (std::is_enum_v<U>) {
        return gMakeArg(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_integral_v<U>) {
        const int width = sizeof(U) <= 4 ? 32 : 64;
        if constexpr (std::is_signed_v<U>)
            return TArg::Integer(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)),
                                 width, true);
        else
            return TArg::Integer(static_cast<std::uint64_t>(value), width, false);
    } else if constexpr (std::is_floating_point_v<U>) {
        return TArg::Double(static_cast<double>(value));
    } else {
        static_assert(kUnsupported<U>, "no typed formatting for this argument type");
        return TArg();
    }
}

inline constexpr std::size_t kMaxArguments = 12;

// The formatters behind the family; `format` is zero-terminated (null: empty).
// UTF-8 result bytes as a CStringU (gFormatU).
CStringU gFormatUtf8(const char* utf8Format, const TArg* args, std::size_t count);
// The same for a format in the ANSI code page (a literal or a CString).
CStringU gFormatUtf8FromAnsi(const char* ansiFormat, const TArg* args, std::size_t count);
// Replaces `target` with the result; `target` may also be the format or an argument.
void gFormatInto(CStringU& target, const char* utf8Format, const TArg* args, std::size_t count);
void gFormatIntoFromAnsi(CStringU& target, const char* ansiFormat, const TArg* args,
                         std::size_t count);
// Narrow bytes without conversion of narrow text; UTF-16 text becomes ANSI (gFormat).
CString gFormatNarrow(const char* format, const TArg* args, std::size_t count);
// UTF-16 result; narrow text is read in the ANSI code page (gFormatW).
CStringW gFormatWide(const char16_t* format, const TArg* args, std::size_t count);

} // namespace formatting

// Formats into a CStringU; every text argument is brought to UTF-8 first, so the result is in
// one known encoding. A format stored behind the marker is read past it.
template <typename... Args>
CStringU gFormatU(const CStringU& format, const Args&... args) {
    static_assert(sizeof...(Args) <= formatting::kMaxArguments, "at most twelve arguments");
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    return formatting::gFormatUtf8(format.GetText(), list, sizeof...(Args));
}

// A narrow format (a literal, a CString) is text in the ANSI code page.
template <typename... Args>
CStringU gFormatU(const char* format, const Args&... args) {
    static_assert(sizeof...(Args) <= formatting::kMaxArguments, "at most twelve arguments");
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    return formatting::gFormatUtf8FromAnsi(format, list, sizeof...(Args));
}

// As gFormatU, with the result in the ANSI code page current at the call.
template <typename... Args>
CString gFormatA(const CStringU& format, const Args&... args) {
    return gFormatU(format, args...).ToAnsi();
}

template <typename... Args>
CString gFormatA(const char* format, const Args&... args) {
    return gFormatU(format, args...).ToAnsi();
}

template <typename... Args>
void CStringU::Format(const CStringU& format, const Args&... args) {
    static_assert(sizeof...(Args) <= formatting::kMaxArguments, "at most twelve arguments");
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    formatting::gFormatInto(*this, format.GetText(), list, sizeof...(Args));
}

template <typename... Args>
void CStringU::Format(const char* format, const Args&... args) {
    static_assert(sizeof...(Args) <= formatting::kMaxArguments, "at most twelve arguments");
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    formatting::gFormatIntoFromAnsi(*this, format, list, sizeof...(Args));
}

// Narrow formatting without conversion: narrow text arguments pass as their bytes (a CStringU
// as its text past the marker); the caller gives text in the encoding it wants in the result.
template <typename... Args>
CString gFormat(const char* format, const Args&... args) {
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    return formatting::gFormatNarrow(format, list, sizeof...(Args));
}

// The wide format is first made ANSI text, then formatted as the narrow form does.
template <typename... Args>
CString gFormat(const char16_t* format, const Args&... args) {
    const CString narrow = CStringU(format).ToAnsi();
    return gFormat(narrow.GetString(), args...);
}

// Wide formatting of a wide format; "%s" and "%c" name wide text and characters, "%S" and "%C"
// narrow ones, though every text argument is converted by its own type anyway.
template <typename... Args>
CStringW gFormatW(const char16_t* format, const Args&... args) {
    const formatting::TArg list[] = {formatting::gMakeArg(args)..., formatting::TArg()};
    return formatting::gFormatWide(format, list, sizeof...(Args));
}

// Appends a line end "\n" and returns the same string.
inline CStringU& gAppendNewLine(CStringU& text) {
    text += '\n';
    return text;
}
