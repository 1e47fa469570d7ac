// The protected blocks of a netlist: a line ".PROTECT" (or ".PROT") before the text its author
// hides and a line ".UNPROTECT" (or ".UNPROT") after it. A netlist is cut into segments along
// those lines and joined again after the blocks have been encrypted.
//
// Everything here is narrow text in the ANSI code page, as the editor hands it over. A grammar
// error is raised as a CString that is the final message; the command that parses catches it.
// No shared state: any thread may call.
#pragma once

#include "platform/win/CStringT.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum TeSegmentKind : std::uint32_t {
    SegmentPlain = 0,     // text outside every block
    SegmentEncrypted = 1, // a block already in the armour this system writes, or empty
    SegmentToEncrypt = 2, // a block that still holds its plain text
};

struct TProtectedSegment {
    std::uint32_t mnKind = SegmentPlain;
    // The local password of the block's start line; always empty for a plain segment.
    CString msKey;
    // The segment's lines, each followed by "\n"; a carriage return that ended a source line
    // stays in front of it. Start and end lines belong to no segment.
    CString msText;
};

enum TeProtectLineKind {
    ProtectLineOrdinary = 0,
    ProtectLineStart = 1,
    ProtectLineEnd = 2,
};

struct TProtectLine {
    TeProtectLineKind mnKind = ProtectLineOrdinary;
    CString msKey; // the start line's key; may be empty
};

struct TSegmentCounts {
    int mnEncrypted = 0;       // blocks already encrypted
    int mnOwnPassword = 0;     // blocks to encrypt under their own key
    int mnNeedingPassword = 0; // blocks to encrypt that have no key
};

// Raises the option error (translated, without a line number) when a start line carries an
// invalid option or password.
TProtectLine ClassifyProtectLine(const CString& line);

// A local password is one or more ASCII letters, digits or "_".
bool IsValidLocalPassword(CString password);

// Raises "Line #n: ..." on a grammar error.
std::vector<TProtectedSegment> ParseProtectedText(const CString& text);

// The segment as it goes into the written netlist: plain text unchanged, a block between a bare
// ".PROTECT" line and ".UNPROTECT".
CString FormatProtectedSegment(const TProtectedSegment& segment);

// FormatProtectedSegment's text as pieces in order, the segment's text not copied: for writing
// a segment out without building it. Unused pieces are empty.
std::array<std::string_view, 4> FormattedSegmentPieces(const TProtectedSegment& segment);

// The netlist text of the segments in order, each as FormatProtectedSegment writes it. False,
// and `text` unchanged, when the text is too long for one string or memory runs out.
bool JoinProtectedSegments(const std::vector<TProtectedSegment>& segments, CString& text);

TSegmentCounts CountProtectedSegments(const std::vector<TProtectedSegment>& segments);

// Whether a block's text is the armour this system writes: an empty line, then lines of 72
// upper-case hexadecimal digits, the last one 1 to 72, in all a multiple of 32 digits and at
// least 64 (check block and one data block); line ends may be "\r\n".
bool IsArmouredText(const char* text, std::size_t length);
