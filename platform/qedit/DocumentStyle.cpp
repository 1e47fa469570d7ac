/*
 * Holds the colours and syntax rules of one document type and splits text lines into coloured runs
 * for the editor. Each colour group has four colours, addressed by first (0 background, 1 text)
 * and second (0 normal, 1 selected), and each keyword section adds one group. ParseLine walks a
 * line left to right, emitting TEXTBLOCK runs of colour indices that GetColor turns back into
 * colours, and passes an open block comment to the next line through the returned cookie. Groups
 * are read from and written to the application profile under "TextStyles\<profile>"; TSpiceStyle
 * supplies SPICE rules and keywords.
 */
#include "platform/qedit/DocumentStyle.h"

#include "platform/mfc/QtBridge.h"
#include "platform/mfc/WinApp.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qedit {

namespace {

// Names the profile section when no profile name was given, so a SPICE style uses
// "TextStyles\SPICE".
const char* TypeName(DocumentType type) {
    switch (type) {
    case DocumentTypePlainText:
        return "Plain Text";
    case DocumentTypeCCode:
        return "C/C++";
    case DocumentTypeSpice:
        return "SPICE";
    case DocumentTypeModel:
        return "Model";
    case DocumentTypeOutput:
        return "Output";
    case DocumentTypeVerilog:
        return "Verilog-A/MS";
    default:
        return "Text";
    }
}

// Lowercases byte by byte; each byte goes through unsigned char because tolower takes only
// non-negative values or EOF.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An empty delimiter never matches, which is how an unset delimiter turns its rule off; the
// delimiter must also fit before n.
bool StartsAt(const char* p, int n, int i, const std::string& delim) {
    return !delim.empty() && i + static_cast<int>(delim.size()) <= n &&
           std::memcmp(p + i, delim.data(), delim.size()) == 0;
}

// Text of four colours, "RRGGBB" each (Windows order stored as numbers), comma-separated.
CString GroupText(const COLORREF colors[4]) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%06X,%06X,%06X,%06X", colors[0], colors[1], colors[2],
                  colors[3]);
    return CString(buf);
}

bool ParseGroup(const CString& text, COLORREF colors[4]) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // All four numbers must be present, otherwise the caller keeps its colours. Each is cut to 24
    // bits, so "1FFFFFF" reads as FFFFFF.
    if (std::sscanf(text.GetString(), "%x,%x,%x,%x", &a, &b, &c, &d) != 4) return false;
    colors[0] = a & 0xFFFFFF;
    colors[1] = b & 0xFFFFFF;
    colors[2] = c & 0xFFFFFF;
    colors[3] = d & 0xFFFFFF;
    return true;
}

} // namespace

COLORREF TDocumentStyle::WindowColor() {
    // Without a widget application there is no palette, so a white background and black text are
    // used.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return mfc::gFromQColor(QApplication::palette().color(QPalette::Base));
    return RGB(255, 255, 255);
}

COLORREF TDocumentStyle::WindowTextColor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return mfc::gFromQColor(QApplication::palette().color(QPalette::Text));
    return RGB(0, 0, 0);
}

// Example: MakeGroup(black, white) shows black on white normally and white on black when selected.
TDocumentStyle::TColorGroup TDocumentStyle::MakeGroup(COLORREF text, COLORREF back) {
    TColorGroup g;
    g.Set(back, 0, 0);
    g.Set(text, 1, 0);
    // The selection shows text and background swapped.
    g.Set(back, 1, 1);
    g.Set(text, 0, 1);
    return g;
}

TDocumentStyle::TDocumentStyle(DocumentType type, const char* lpszProfileName)
    : mType(type), msProfileName(lpszProfileName ? lpszProfileName : "") {
    // Defaults are taken from the palette once, at construction; a later palette change does not
    // reach existing styles.
    const COLORREF window = WindowColor(), text = WindowTextColor();
    mDefault = MakeGroup(text, window);
    mComments = MakeGroup(RGB(0, 128, 0), window);
    mStrings = MakeGroup(RGB(0, 0, 128), window);
    mNumbers = MakeGroup(RGB(0, 0, 128), window);
    mPreprocessor = MakeGroup(RGB(0, 0, 128), window);
    mOperators = MakeGroup(text, window);
    mHighlight = MakeGroup(text, RGB(255, 255, 160));
}

TDocumentStyle::~TDocumentStyle() = default;

bool TDocumentStyle::IsLegalChar(char) const {
    return false;
}

CString TDocumentStyle::GetProfileName() const {
    return msProfileName.IsEmpty() ? CString(TypeName(mType)) : msProfileName;
}

TDocumentStyle* TDocumentStyle::CreateDefault() {
    // Returns a new style owned by the caller, of the same type and profile, with only the
    // constructor's colour groups and no keyword sections.
    return new TDocumentStyle(mType, msProfileName.IsEmpty() ? nullptr : msProfileName.GetString());
}

COLORREF TDocumentStyle::GetKeywordsColor(int section, int first, int second) const {
    // A section index out of range reads the default group instead; the setter below ignores such
    // an index.
    if (section < 0 || section >= static_cast<int>(mSections.size()))
        return mDefault.Get(first, second);
    return mSections[static_cast<std::size_t>(section)].colors.Get(first, second);
}
void TDocumentStyle::SetKeywordsColor(int section, COLORREF color, int first, int second) {
    if (section < 0 || section >= static_cast<int>(mSections.size())) return;
    mSections[static_cast<std::size_t>(section)].colors.Set(color, first, second);
}
COLORREF TDocumentStyle::GetStringColor(int first, int second) const {
    return mStrings.Get(first, second);
}
void TDocumentStyle::SetStringColor(COLORREF color, int first, int second) {
    mStrings.Set(color, first, second);
}
COLORREF TDocumentStyle::GetCommentsColor(int first, int second) const {
    return mComments.Get(first, second);
}
void TDocumentStyle::SetCommentsColor(COLORREF color, int first, int second) {
    mComments.Set(color, first, second);
}
COLORREF TDocumentStyle::GetNumbersColor(int first, int second) const {
    return mNumbers.Get(first, second);
}
void TDocumentStyle::SetNumbersColor(COLORREF color, int first, int second) {
    mNumbers.Set(color, first, second);
}
COLORREF TDocumentStyle::GetPreprocessorColor(int first, int second) const {
    return mPreprocessor.Get(first, second);
}
void TDocumentStyle::SetPreprocessorColor(COLORREF color, int first, int second) {
    mPreprocessor.Set(color, first, second);
}
COLORREF TDocumentStyle::GetDefaultColor(int first, int second) const {
    return mDefault.Get(first, second);
}
void TDocumentStyle::SetDefaultColor(COLORREF color, int first, int second) {
    mDefault.Set(color, first, second);
}
COLORREF TDocumentStyle::GetHighlightColor(int first, int second) const {
    return mHighlight.Get(first, second);
}
void TDocumentStyle::SetHighlightColor(COLORREF color, int first, int second) {
    mHighlight.Set(color, first, second);
}

COLORREF TDocumentStyle::GetColor(int index, bool bSelected) const {
    const int sel = bSelected ? 1 : 0;
    // Each keyword section takes two indices from COLORINDEX_KEYWORD_FIRST, text then background,
    // as ParseLine emits them: offset 3 is section 1's background and offset 4 is section 2's
    // text.
    if (index >= COLORINDEX_KEYWORD_FIRST) {
        const int section = (index - COLORINDEX_KEYWORD_FIRST) / 2;
        const int first = ((index - COLORINDEX_KEYWORD_FIRST) % 2) == 0 ? 1 : 0;
        return GetKeywordsColor(section, first, sel);
    }
    switch (index) {
    case COLORINDEX_NORMALTEXT:
        return GetDefaultColor(1, sel);
    case COLORINDEX_BKGND_NORMALTEXT:
        return GetDefaultColor(0, sel);
    case COLORINDEX_COMMENT:
        return GetCommentsColor(1, sel);
    case COLORINDEX_BKGND_COMMENT:
        return GetCommentsColor(0, sel);
    case COLORINDEX_STRING:
        return GetStringColor(1, sel);
    case COLORINDEX_BKGND_STRING:
        return GetStringColor(0, sel);
    case COLORINDEX_NUMBER:
        return GetNumbersColor(1, sel);
    case COLORINDEX_BKGND_NUMBER:
        return GetNumbersColor(0, sel);
    case COLORINDEX_PREPROCESSOR:
        return GetPreprocessorColor(1, sel);
    case COLORINDEX_BKGND_PREPROCESSOR:
        return GetPreprocessorColor(0, sel);
    case COLORINDEX_HIGHLIGHT:
        return GetHighlightColor(1, sel);
    case COLORINDEX_BKGND_HIGHLIGHT:
        return GetHighlightColor(0, sel);
    case COLORINDEX_OPERATOR:
        return mOperators.Get(1, sel);
    case COLORINDEX_BKGND_OPERATOR:
        return mOperators.Get(0, sel);
    default:
        return (index >= 16) ? GetDefaultColor(0, sel) : GetDefaultColor(1, sel);
    }
}

void TDocumentStyle::SetCommentsDelims(const char* lpszOpen, const char* lpszClose) {
    msCommentOpen = lpszOpen ? lpszOpen : "";
    msCommentClose = lpszClose ? lpszClose : "";
}

void TDocumentStyle::SetSingleCommentsDelims(const char* lpszDelims, int nWhere) {
    // Replaces the whole list. The text is split at single spaces, empty pieces from repeated
    // spaces are dropped, and every piece gets the same position rule, so "// --" gives two
    // delimiters.
    mSingleComments.clear();
    if (lpszDelims == nullptr) return;
    std::string all(lpszDelims);
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find(' ', at);
        const std::string piece =
            all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!piece.empty()) mSingleComments.push_back({piece, nWhere});
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

void TDocumentStyle::AddSingleCommentDelim(const char* lpszDelim, int nWhere) {
    if (lpszDelim && *lpszDelim) mSingleComments.push_back({lpszDelim, nWhere});
}

void TDocumentStyle::SetStringDelims(const char* lpszOpen, const char* lpszClose) {
    msStringOpen = lpszOpen ? lpszOpen : "";
    // A null closing delimiter means the opening one also closes, so "\"" both opens and closes
    // strings.
    msStringClose = lpszClose ? lpszClose : msStringOpen;
}

void TDocumentStyle::SetCharDelims(const char* lpszOpen, const char* lpszClose) {
    msCharOpen = lpszOpen ? lpszOpen : "";
    msCharClose = lpszClose ? lpszClose : msCharOpen;
}

int TDocumentStyle::InitKeywordSection(const char* lpszName, const COLORREF colors[4],
                                       const char* lpszChars, bool bFlag) {
    TSection section;
    section.name = lpszName ? lpszName : "";
    // {background, text, selected background, selected text}
    section.colors.Set(colors[0], 0, 0);
    section.colors.Set(colors[1], 1, 0);
    section.colors.Set(colors[2], 0, 1);
    section.colors.Set(colors[3], 1, 1);
    // The section's extra characters count as word characters for all words, not only for this
    // section's keywords.
    section.chars = lpszChars ? lpszChars : "";
    section.flag = bFlag;
    mSections.push_back(std::move(section));
    // Sections are numbered in the order added. That index is what AddKeyword takes, what
    // ParseLine turns into colour indices and what the profile stores as "Keywords<n>".
    return static_cast<int>(mSections.size()) - 1;
}

void TDocumentStyle::AddKeyword(const char* lpszWord, int nSection) {
    if (lpszWord == nullptr || *lpszWord == 0 || nSection < 0 ||
        nSection >= static_cast<int>(mSections.size()))
        return;
    std::vector<std::string>& words = mSections[static_cast<std::size_t>(nSection)].words;
    // Words are folded when added, so SetIgnoreCase must come before AddKeyword. The list stays
    // sorted and free of duplicates for the binary search in FindKeyword, so a word added twice is
    // stored once.
    const std::string word = mbIgnoreCase ? Fold(lpszWord) : std::string(lpszWord);
    auto it = std::lower_bound(words.begin(), words.end(), word);
    if (it == words.end() || *it != word) words.insert(it, word);
}

CString TDocumentStyle::GetKeywordSectionName(int nSection) const {
    if (nSection < 0 || nSection >= static_cast<int>(mSections.size())) return CString();
    return CString(mSections[static_cast<std::size_t>(nSection)].name.c_str());
}

int TDocumentStyle::FindKeyword(std::string_view word) const {
    const std::string key = mbIgnoreCase ? Fold(word) : std::string(word);
    // The first section, in order, that holds the word wins.
    for (std::size_t s = 0; s < mSections.size(); ++s)
        if (std::binary_search(mSections[s].words.begin(), mSections[s].words.end(), key))
            return static_cast<int>(s);
    return -1;
}

bool TDocumentStyle::IsWordChar(char c) const {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so multibyte UTF-8 letters stay inside words.
    if (std::isalnum(u) || c == '_' || u >= 0x80) return true;
    if (IsLegalChar(c)) return true;
    for (const TSection& s : mSections)
        if (!s.chars.empty() && s.chars.find(c) != std::string::npos) return true;
    return false;
}

void TDocumentStyle::AddBlock(TEXTBLOCK* pBuf, int& n, int pos, int color, int back) const {
    if (pBuf == nullptr) return;
    // Runs are stored only where colours change, and a run starting where the last one starts
    // replaces it and may then merge back. With [0 normal][4 string], adding normal at 4 rewrites
    // the last run and then drops it as equal to the first. A null buffer records nothing, leaving
    // nItems at 0 while the cookie is still computed.
    if (n > 0 && pBuf[n - 1].m_nColorIndex == color && pBuf[n - 1].m_nBgColorIndex == back) return;
    if (n > 0 && pBuf[n - 1].m_nCharPos == pos) {
        pBuf[n - 1].m_nColorIndex = color;
        pBuf[n - 1].m_nBgColorIndex = back;
        // merge with the one before when they now agree
        if (n > 1 && pBuf[n - 2].m_nColorIndex == color && pBuf[n - 2].m_nBgColorIndex == back) --n;
        return;
    }
    pBuf[n++] = TEXTBLOCK{pos, color, back};
}

DWORD TDocumentStyle::ParseLine(const char* p, int n, DWORD dwCookie, int, TEXTBLOCK* pBuf,
                                int& nItems) {
    nItems = 0;
    // An empty line passes on only the block-comment bit of the incoming cookie.
    if (n <= 0) return dwCookie & COOKIE_BLOCK_COMMENT;
    AddBlock(pBuf, nItems, 0, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
    int i = 0;
    // A line starting inside a block comment is comment-coloured up to the end of the closing
    // delimiter. With no close on the line, or no closing delimiter set, the whole line is comment
    // and the state carries on.
    if (dwCookie & COOKIE_BLOCK_COMMENT) {
        AddBlock(pBuf, nItems, 0, COLORINDEX_COMMENT, COLORINDEX_BKGND_COMMENT);
        const char* close =
            msCommentClose.empty()
                ? nullptr
                : static_cast<const char*>(memmem(p, static_cast<std::size_t>(n),
                                                  msCommentClose.data(), msCommentClose.size()));
        if (close == nullptr) return COOKIE_BLOCK_COMMENT;
        i = static_cast<int>(close - p) + static_cast<int>(msCommentClose.size());
        AddBlock(pBuf, nItems, i, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
    }
    int firstNonBlank = 0;
    while (firstNonBlank < n && (p[firstNonBlank] == ' ' || p[firstNonBlank] == '\t'))
        ++firstNonBlank;
    // Only a line not opened inside a block comment can be a preprocessor line. From its first
    // non-blank character to the end it is preprocessor colour, its contents are not scanned, and
    // no comment state is carried on.
    if (i == 0 && mcPreproc != 0 && firstNonBlank < n && p[firstNonBlank] == mcPreproc) {
        AddBlock(pBuf, nItems, firstNonBlank, COLORINDEX_PREPROCESSOR,
                 COLORINDEX_BKGND_PREPROCESSOR);
        return 0;
    }
    while (i < n) {
        // single-line comments
        bool comment = false;
        for (const TSingleComment& c : mSingleComments) {
            if (!StartsAt(p, n, i, c.delim)) continue;
            // COMMENT_LINE_START matches only at column 0 and COMMENT_FIRST_NONBLANK only at the
            // first non-blank character; any other rule matches anywhere, and a match makes the
            // rest of the line comment.
            if (c.where == COMMENT_LINE_START && i != 0) continue;
            if (c.where == COMMENT_FIRST_NONBLANK && i != firstNonBlank) continue;
            comment = true;
            break;
        }
        if (comment) {
            AddBlock(pBuf, nItems, i, COLORINDEX_COMMENT, COLORINDEX_BKGND_COMMENT);
            return 0;
        }
        if (StartsAt(p, n, i, msCommentOpen)) {
            AddBlock(pBuf, nItems, i, COLORINDEX_COMMENT, COLORINDEX_BKGND_COMMENT);
            const int from = i + static_cast<int>(msCommentOpen.size());
            const char* close = msCommentClose.empty() || from > n
                                    ? nullptr
                                    : static_cast<const char*>(
                                          memmem(p + from, static_cast<std::size_t>(n - from),
                                                 msCommentClose.data(), msCommentClose.size()));
            if (close == nullptr) return COOKIE_BLOCK_COMMENT;
            i = static_cast<int>(close - p) + static_cast<int>(msCommentClose.size());
            AddBlock(pBuf, nItems, i, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
            continue;
        }
        // strings and characters
        const bool isString = StartsAt(p, n, i, msStringOpen);
        // Strings are tried before characters, so when both use the same delimiter the string
        // rules apply.
        const bool isChar = !isString && StartsAt(p, n, i, msCharOpen);
        if (isString || isChar) {
            const std::string& open = isString ? msStringOpen : msCharOpen;
            const std::string& close = isString ? msStringClose : msCharClose;
            const char esc = isString ? mcStringEsc : mcCharEsc;
            AddBlock(pBuf, nItems, i, COLORINDEX_STRING, COLORINDEX_BKGND_STRING);
            int j = i + static_cast<int>(open.size());
            while (j < n) {
                // The escape character skips the one after it, so with backslash as escape "a\"b"
                // ends at the last quote. An unterminated string runs to the end of the line and
                // is not carried on to the next.
                if (esc != 0 && p[j] == esc && j + 1 < n) {
                    j += 2;
                    continue;
                }
                if (StartsAt(p, n, j, close)) {
                    j += static_cast<int>(close.size());
                    break;
                }
                ++j;
            }
            i = j;
            AddBlock(pBuf, nItems, i, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
            continue;
        }
        const auto c = static_cast<unsigned char>(p[i]);
        // A digit right after a word character belongs to the word, so "R1" stays one word rather
        // than a name and a number.
        const bool afterWord = i > 0 && IsWordChar(p[i - 1]);
        // numbers, with their suffixes and exponents
        if (!afterWord &&
            (std::isdigit(c) ||
             (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(p[i + 1]))))) {
            AddBlock(pBuf, nItems, i, COLORINDEX_NUMBER, COLORINDEX_BKGND_NUMBER);
            int j = i;
            if (!msHexPrefix.empty() && StartsAt(p, n, i, msHexPrefix))
                j += static_cast<int>(msHexPrefix.size());
            while (j < n) {
                const auto d = static_cast<unsigned char>(p[j]);
                // Letters, digits, dots and underscores continue the number, taking suffixes such
                // as "10k" or "1.5meg". A sign continues it only after e or E and before a digit,
                // so "2.5e-3" is one number while "2-3" stops at the minus.
                if (std::isalnum(d) || d == '.' || d == '_') {
                    ++j;
                    continue;
                }
                if ((d == '+' || d == '-') && j > i && (p[j - 1] == 'e' || p[j - 1] == 'E') &&
                    j + 1 < n && std::isdigit(static_cast<unsigned char>(p[j + 1])) &&
                    !std::isalpha(static_cast<unsigned char>(p[i]))) {
                    ++j;
                    continue;
                }
                break;
            }
            i = j;
            AddBlock(pBuf, nItems, i, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
            continue;
        }
        // words and keywords
        if (IsWordChar(p[i])) {
            int j = i;
            while (j < n && IsWordChar(p[j]))
                ++j;
            const int section =
                FindKeyword(std::string_view(p + i, static_cast<std::size_t>(j - i)));
            // Words that are not keywords keep the current colour and are skipped whole, so a
            // keyword inside a longer word never matches.
            if (section >= 0) {
                AddBlock(pBuf, nItems, i, COLORINDEX_KEYWORD_FIRST + 2 * section,
                         COLORINDEX_KEYWORD_FIRST + 2 * section + 1);
                AddBlock(pBuf, nItems, j, COLORINDEX_NORMALTEXT, COLORINDEX_BKGND_NORMALTEXT);
            }
            i = j;
            continue;
        }
        // Any other character keeps the current run.
        ++i;
    }
    return 0;
}

bool TDocumentStyle::GetFromRegistry() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return false;
    CString section("TextStyles\\");
    section += GetProfileName();
    bool found = false;
    // A missing or malformed entry leaves its group as it was. The result is true when at least
    // one entry was read, and the modified flag is cleared either way.
    auto read = [&](const char* entry, TColorGroup& group) {
        COLORREF colors[4];
        if (ParseGroup(app->GetProfileString(section, entry, ""), colors)) {
            for (int k = 0; k < 4; ++k)
                group.colors[k] = colors[k];
            found = true;
        }
    };
    read("Text", mDefault);
    read("Comments", mComments);
    read("Strings", mStrings);
    read("Numbers", mNumbers);
    read("Preprocessor", mPreprocessor);
    read("Highlight", mHighlight);
    for (std::size_t s = 0; s < mSections.size(); ++s) {
        char entry[32];
        // Keyword groups are keyed by section index, so they match only while sections are created
        // in the same order.
        std::snprintf(entry, sizeof entry, "Keywords%zu", s);
        read(entry, mSections[s].colors);
    }
    mbModified = false;
    return found;
}

bool TDocumentStyle::SaveSettings(const char* lpszProfileName) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return false;
    CString section("TextStyles\\");
    section += lpszProfileName ? CString(lpszProfileName) : GetProfileName();
    bool ok = true;
    // Every entry is written even after a failure, and the modified flag clears only when all
    // writes succeeded. A profile name given here writes under that section without changing the
    // style's own name.
    ok &= app->WriteProfileString(section, "Text", GroupText(mDefault.colors)) != FALSE;
    ok &= app->WriteProfileString(section, "Comments", GroupText(mComments.colors)) != FALSE;
    ok &= app->WriteProfileString(section, "Strings", GroupText(mStrings.colors)) != FALSE;
    ok &= app->WriteProfileString(section, "Numbers", GroupText(mNumbers.colors)) != FALSE;
    ok &=
        app->WriteProfileString(section, "Preprocessor", GroupText(mPreprocessor.colors)) != FALSE;
    ok &= app->WriteProfileString(section, "Highlight", GroupText(mHighlight.colors)) != FALSE;
    for (std::size_t s = 0; s < mSections.size(); ++s) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Keywords%zu", s);
        ok &=
            app->WriteProfileString(section, entry, GroupText(mSections[s].colors.colors)) != FALSE;
    }
    if (ok) mbModified = false;
    return ok;
}

// ---- SPICE

TSpiceStyle::TSpiceStyle() : TDocumentStyle(DocumentTypeSpice, nullptr) {
    // Defaults first, then the profile on top; the keyword section must exist before
    // GetFromRegistry so that "Keywords0" is read.
    ApplyDefaults();
    GetFromRegistry();
}

void TSpiceStyle::ApplyDefaults() {
    // Set before the keywords are added, so they are stored folded. "*" starts a comment only at
    // column 0, while "$" and ";" start one anywhere.
    SetIgnoreCase(true);
    SetSingleCommentsDelims("*", COMMENT_LINE_START);
    AddSingleCommentDelim("$", COMMENT_ANYWHERE);
    AddSingleCommentDelim(";", COMMENT_ANYWHERE);
    SetStringDelims("\"");
    SetCharDelims("'");
    const COLORREF window = WindowColor(), text = WindowTextColor();
    // In the order background, text, selected background, selected text: blue commands on the
    // window colour, drawn in the window colour on the text colour when selected.
    const COLORREF commands[4] = {window, RGB(0, 0, 255), text, window};
    // '.' is an extra word character of this section, so ".tran" reads as one word.
    const int section = InitKeywordSection("SPICE Commands", commands, ".", false);
    static const char* const words[] = {
        ".ac",      ".alias",  ".alter",     ".control", ".csparam", ".data",    ".dc",
        ".del",     ".disto",  ".else",      ".elseif",  ".end",     ".endc",    ".enddata",
        ".endif",   ".endl",   ".ends",      ".eom",     ".four",    ".func",    ".global",
        ".hdl",     ".ic",     ".if",        ".inc",     ".include", ".lib",     ".meas",
        ".measure", ".model",  ".noise",     ".nodeset", ".op",      ".option",  ".options",
        ".param",   ".plot",   ".pz",        ".print",   ".probe",   ".prot",    ".protect",
        ".save",    ".sens",   ".step",      ".subckt",  ".temp",    ".tf",      ".title",
        ".tran",    ".unprot", ".unprotect", ".verilog", ".width",   ".connect", ".vec",
        ".ends",    "ends"};
    for (const char* w : words)
        AddKeyword(w, section);
    SetCommentsColor(RGB(0, 128, 0), 1, 0);
    SetNumbersColor(RGB(128, 0, 128), 1, 0);
    SetStringColor(RGB(0, 0, 128), 1, 0);
}

TDocumentStyle* TSpiceStyle::CreateDefault() {
    auto* style = new TSpiceStyle;
    // The constructor has already applied defaults and read the profile. Clearing sections and
    // single-line delimiters keeps ApplyDefaults from appending a second copy, and resetting the
    // default, comment, string, number and preprocessor groups lets the defaults replace profile
    // colours.
    style->mSections.clear();
    style->mSingleComments.clear();
    const COLORREF window = WindowColor(), text = WindowTextColor();
    style->mDefault = MakeGroup(text, window);
    style->mComments = MakeGroup(RGB(0, 128, 0), window);
    style->mStrings = MakeGroup(RGB(0, 0, 128), window);
    style->mNumbers = MakeGroup(RGB(0, 0, 128), window);
    style->mPreprocessor = MakeGroup(RGB(0, 0, 128), window);
    style->ApplyDefaults();
    return style;
}

bool TSpiceStyle::IsLegalChar(char c) const {
    return c == '.';
}

} // namespace qedit
