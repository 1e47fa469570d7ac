/*
 * Cuts netlist text into plain and protected segments and writes them back again.
 * ParseProtectedText walks the text line by line and lets the shared block grammar classify each
 * line. It closes a segment at every start or end line and takes that segment's text from the
 * source in one piece. It then keeps SegmentEncrypted only for blocks whose text passes
 * IsArmouredText. The writing side first computes each segment's exact size, then copies the
 * pieces from FormattedSegmentPieces into one preallocated buffer. Grammar errors are thrown as
 * CString messages: with a line number from the parser, without one from ClassifyProtectLine.
 */
#include "protection/ProtectedText.h"

#include "platform/qctrl/Translator.h"
#include "protection/BlockGrammar.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

namespace {

const char kInvalidOptionText[] =
    "__$$Translatable$$_Invalid option or local password. The correct sytnax is:\n"
    "   .PROT[ECT] [[PASSWORD=]xxxx].\n"
    "The password can contain alpha-numeric characters only.";

CString Translate(const char* literal) { return qlang::gTranslate(literal); }

// The classification without raising: `invalid` tells a start line with a bad option.
TeProtectLineKind Classify(std::string_view line, CString* key, bool* invalid) {
    std::string value;
    // A null `key` passes no string to the grammar, so a caller that needs only the kind builds no
    // password.
    const protection::TeBlockLine kind = protection::gClassifyBlockLine(line, key ? &value : nullptr);
    *invalid = kind == protection::TeBlockLine::kBadOption;
    switch (kind) {
    case protection::TeBlockLine::kStart:
        if (key) *key = CString(value.data(), static_cast<int>(value.size()));
        return ProtectLineStart;
    // A bad option still counts as a start line and leaves `key` untouched; every caller checks
    // `invalid` first and raises.
    case protection::TeBlockLine::kBadOption:
        return ProtectLineStart;
    case protection::TeBlockLine::kEnd:
        return ProtectLineEnd;
    case protection::TeBlockLine::kOrdinary:
        break;
    }
    return ProtectLineOrdinary;
}

CString LineMessage(int line, const char* pattern, const char* text) {
    char head[32];
    std::snprintf(head, sizeof head, pattern, line);
    return CString(head) + text;
}

[[noreturn]] void RaiseAtLine(int line, const char* text) {
    throw LineMessage(line, "Line #%d:", text);
}

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

TProtectLine ClassifyProtectLine(const CString& line) {
    TProtectLine result;
    bool invalid = false;
    result.mnKind = Classify(line.View(), &result.msKey, &invalid);
    if (invalid) throw Translate(kInvalidOptionText);
    return result;
}

bool IsValidLocalPassword(CString password) {
    return protection::gIsValidBlockPassword(password.View());
}

std::vector<TProtectedSegment> ParseProtectedText(const CString& text) {
    const std::string_view source = text.View();
    std::vector<TProtectedSegment> segments;

    // The current segment is the run of source lines from `start`; its lines are contiguous in
    // the source, so its text is taken from there in one piece.
    bool inBlock = false;
    CString blockKey;
    std::size_t start = 0;
    bool hasLines = false;
    // Copies source[start, end). `end` is where the keyword line begins, so the text keeps the
    // line feed of its own last line; `addLineFeed` serves only a final segment whose source has
    // no closing feed.
    auto take = [&](std::size_t end, bool addLineFeed) {
        CString s(source.data() + start, static_cast<int>(end - start));
        if (addLineFeed) s += '\n';
        return s;
    };

    int lineNumber = 1;
    std::size_t at = 0;
    while (at < source.size()) {
        // Without a further line feed, the last line runs to the end of the source and `next`
        // equals its size, which ends the loop.
        const void* feed = std::memchr(source.data() + at, '\n', source.size() - at);
        const std::size_t lineEnd =
            feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - source.data())
                 : source.size();
        const std::size_t next = feed ? lineEnd + 1 : lineEnd;

        CString key;
        bool invalid = false;
        // The line excludes its "\n" but keeps a trailing "\r", which the grammar trims as line
        // space, so "\r\n" sources classify alike.
        const TeProtectLineKind kind = Classify(source.substr(at, lineEnd - at), &key, &invalid);
        if (invalid) throw LineMessage(lineNumber, "Line #%d: ", Translate(kInvalidOptionText));

        if (kind == ProtectLineEnd) {
            if (!inBlock) RaiseAtLine(lineNumber, " .UNPROTECT without .PROTECT");
            TProtectedSegment block;
            block.mnKind = SegmentEncrypted;
            block.msKey = blockKey;
            // A block with no lines keeps empty text and, being empty, stays SegmentEncrypted
            // after the final pass.
            if (hasLines) block.msText = take(at, false);
            segments.push_back(std::move(block));
            inBlock = false;
            blockKey.Empty();
            hasLines = false;
            start = next;
        } else if (kind == ProtectLineStart) {
            if (inBlock) RaiseAtLine(lineNumber, " Nested .PROTECT");
            // Text before a start line becomes a segment only if it has a line, so two adjacent
            // blocks leave no empty plain segment between them.
            if (hasLines) {
                TProtectedSegment plain;
                plain.msText = take(at, false);
                segments.push_back(std::move(plain));
            }
            inBlock = true;
            blockKey = key;
            hasLines = false;
            start = next;
        } else {
            hasLines = true;
        }
        at = next;
        ++lineNumber;
    }
    // `lineNumber` is now one past the last line: for "a\n.PROT\nb" it is 4.
    if (inBlock) RaiseAtLine(lineNumber, " Missing .UNPROT");
    if (hasLines) {
        TProtectedSegment plain;
        // `hasLines` implies a non-empty source, so back() is defined; a source ending in "y"
        // without a feed yields the text "y\n".
        plain.msText = take(source.size(), source.back() != '\n');
        segments.push_back(std::move(plain));
    }

    // Only the armour this system writes counts as encrypted; plain text that merely looks
    // hexadecimal must still be encrypted.
    for (TProtectedSegment& s : segments) {
        // Trace: ".PROT KEY=ab\nx\n.UNPROT\n" gives one block with key "ab" and text "x\n", which
        // is not armour, so it becomes SegmentToEncrypt.
        if (s.mnKind == SegmentEncrypted && !s.msText.IsEmpty() &&
            !IsArmouredText(s.msText.GetString(), static_cast<std::size_t>(s.msText.GetLength())))
            s.mnKind = SegmentToEncrypt;
    }
    return segments;
}

namespace {

const char kStartLine[] = ".PROTECT\n";
const char kEndLine[] = ".UNPROTECT\n";

bool NeedsLineFeed(const TProtectedSegment& s) {
    // What is built before the end line is ".PROTECT\n" and the text.
    return !s.msText.IsEmpty() && s.msText[s.msText.GetLength() - 1] != '\n';
}

std::size_t FormattedSize(const TProtectedSegment& s) {
    const std::size_t text = static_cast<std::size_t>(s.msText.GetLength());
    if (s.mnKind == SegmentPlain) return text;
    // Sizes exclude the terminating zeros: a block with text "AB" and no final feed takes 9 + 2 +
    // 1 + 11 = 23 bytes.
    return sizeof kStartLine - 1 + text + (NeedsLineFeed(s) ? 1 : 0) + sizeof kEndLine - 1;
}

char* WriteFormatted(char* p, const TProtectedSegment& s) {
    for (std::string_view piece : FormattedSegmentPieces(s)) {
        if (piece.empty()) continue; // an unused piece has no data at all
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
    }
    return p;
}

} // namespace

std::array<std::string_view, 4> FormattedSegmentPieces(const TProtectedSegment& segment) {
    const std::string_view text = segment.msText.View();
    if (segment.mnKind == SegmentPlain) return {text, {}, {}, {}};
    return {std::string_view(kStartLine, sizeof kStartLine - 1), text,
            NeedsLineFeed(segment) ? std::string_view("\n", 1) : std::string_view(),
            std::string_view(kEndLine, sizeof kEndLine - 1)};
}

CString FormatProtectedSegment(const TProtectedSegment& segment) {
    if (segment.mnKind == SegmentPlain) return segment.msText;
    const std::size_t size = FormattedSize(segment);
    // CString lengths are int, so a longer block cannot be built in one string.
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("protected block too long");
    CString out;
    // The buffer is exactly FormattedSize long, so WriteFormatted fills it without growing it, and
    // ReleaseBuffer then fixes the length.
    char* p = out.GetBuffer(static_cast<int>(size));
    WriteFormatted(p, segment);
    out.ReleaseBuffer(static_cast<int>(size));
    return out;
}

bool JoinProtectedSegments(const std::vector<TProtectedSegment>& segments, CString& text) {
    // Sizing everything first means the text is allocated once; an empty vector gives an empty
    // text and true.
    std::size_t size = 0;
    for (const TProtectedSegment& s : segments)
        size += FormattedSize(s);
    if (size > static_cast<std::size_t>(INT_MAX)) return false;
    CString out;
    try {
        char* p = out.GetBuffer(static_cast<int>(size));
        for (const TProtectedSegment& s : segments)
            p = WriteFormatted(p, s);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.ReleaseBuffer(static_cast<int>(size));
    text = out;
    return true;
}

// Plain segments are not counted; a block still to encrypt counts as own-password when its start
// line gave a key.
TSegmentCounts CountProtectedSegments(const std::vector<TProtectedSegment>& segments) {
    TSegmentCounts counts;
    for (const TProtectedSegment& s : segments) {
        if (s.mnKind == SegmentEncrypted)
            ++counts.mnEncrypted;
        else if (s.mnKind == SegmentToEncrypt)
            ++(s.msKey.IsEmpty() ? counts.mnNeedingPassword : counts.mnOwnPassword);
    }
    return counts;
}

bool IsArmouredText(const char* text, std::size_t length) {
    constexpr std::size_t kLineDigits = 72;
    std::size_t at = 0;
    // One line up to its line feed, an optional carriage return before it.
    auto readLine = [&](std::size_t* digits) {
        std::size_t n = 0;
        while (at < length && IsUpperHexDigit(text[at])) {
            ++at;
            ++n;
        }
        // Only one "\r", and only directly before the feed, is accepted; any other character, a
        // lowercase digit for instance, makes the line fail.
        if (at < length && text[at] == '\r') ++at;
        if (at >= length || text[at] != '\n') return false;
        ++at;
        *digits = n;
        return true;
    };

    std::size_t digits = 0;
    // The armour opens with an empty line, because EncryptToHex writes a feed before every line.
    if (!readLine(&digits) || digits != 0) return false;
    std::size_t total = 0;
    bool shortLine = false;
    while (at < length) {
        if (shortLine) return false; // only the last line may be short
        if (!readLine(&digits) || digits == 0 || digits > kLineDigits) return false;
        shortLine = digits < kLineDigits;
        total += digits;
    }
    // 32 digits make one 16-byte cipher block, and 64 digits means the check block plus at least
    // one data block. E.g. lines of 72 and 24 digits total 96, three blocks, and pass.
    return total >= 64 && total % 32 == 0;
}
