// Syntax styles: how a document type's lines are coloured. A style holds the delimiters of
// comments, strings and characters, the preprocessor character, keyword sections with their
// words and colours, and the colour groups of normal text, comments, strings, numbers and
// preprocessor lines. ParseLine is the tokenizer: it cuts one line into coloured blocks and
// carries a state (the cookie) from line to line (an open block comment).
//
// Colours are Windows colour values (0x00BBGGRR). Each colour group has four colours, set and
// read as (colour, first, second): first 1 is the text colour, 0 the background; second 0 is
// the normal look, 1 the look inside the selection.
//
// Settings live in the application's profile under "TextStyles\<profile name>".
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <string>
#include <vector>

namespace qedit {

enum DocumentType : int {
    DocumentTypeUnknown = 0,
    DocumentTypePlainText = 1,
    DocumentTypeCCode = 2,
    DocumentTypeSpice = 3,
    DocumentTypeModel = 4,
    DocumentTypeOutput = 5,
    DocumentTypeVerilog = 9,
};

// A coloured block of a line: from m_nCharPos (a byte offset into the line's text) to the next
// block's start.
struct TEXTBLOCK {
    int m_nCharPos;
    int m_nColorIndex;
    int m_nBgColorIndex;
};

// Colour indexes of the blocks: a text index and its background index form a pair.
enum TeColorIndex : int {
    COLORINDEX_NORMALTEXT = 2,
    COLORINDEX_OPERATOR = 5,
    COLORINDEX_COMMENT = 6,
    COLORINDEX_NUMBER = 7,
    COLORINDEX_HIGHLIGHT = 8,
    COLORINDEX_STRING = 9,
    COLORINDEX_PREPROCESSOR = 10,
    COLORINDEX_BKGND_NORMALTEXT = 17,
    COLORINDEX_BKGND_OPERATOR = 20,
    COLORINDEX_BKGND_COMMENT = 23,
    COLORINDEX_BKGND_NUMBER = 24,
    COLORINDEX_BKGND_HIGHLIGHT = 25,
    COLORINDEX_BKGND_STRING = 26,
    COLORINDEX_BKGND_PREPROCESSOR = 27,
    COLORINDEX_KEYWORD_FIRST = 32, // section k: text 32 + 2k, background 33 + 2k
};

// What colours an editor widget's lines (the views implement it with their style).
class TLineColorizer {
public:
    virtual ~TLineColorizer() = default;
    // Blocks of the line (byte positions into its text); returns the next line's cookie.
    virtual DWORD ParseLineOf(int nLine, DWORD dwCookie, std::vector<TEXTBLOCK>& blocks) = 0;
    // Whether a line's colours depend on the lines above it (a block comment left open). When
    // not, painting the end of a long text colours only the lines it shows.
    virtual bool CarriesLineState() { return true; }
    virtual COLORREF GetColorOf(int nColorIndex, bool bSelected) = 0;
};

// Cookie bits of the base tokenizer.
constexpr DWORD COOKIE_BLOCK_COMMENT = 0x0001;

// Where a single-line comment delimiter counts.
constexpr int COMMENT_ANYWHERE = 0;
constexpr int COMMENT_LINE_START = 1;     // only as the line's first character
constexpr int COMMENT_FIRST_NONBLANK = 2; // only as the first character after blanks

class TDocumentStyle {
public:
    // Constructs the style with the library's neutral defaults; derived styles apply their own
    // and then read the saved settings. A null profile name means the type's own name.
    TDocumentStyle(DocumentType type, const char* lpszProfileName);
    virtual ~TDocumentStyle();

    // Characters that belong to words besides letters, digits and "_".
    virtual bool IsLegalChar(char c) const;
    virtual CString GetProfileName() const;
    // A new style of the same class holding its defaults (not the saved settings).
    virtual TDocumentStyle* CreateDefault();
    // A new style of the same class; by default the one CreateDefault makes.
    virtual TDocumentStyle* NewInstance() { return CreateDefault(); }

    // Colour groups; the getters are what the painting uses.
    virtual COLORREF GetKeywordsColor(int section, int first, int second) const;
    virtual void SetKeywordsColor(int section, COLORREF color, int first, int second);
    virtual COLORREF GetStringColor(int first, int second) const;
    virtual void SetStringColor(COLORREF color, int first, int second);
    virtual COLORREF GetCommentsColor(int first, int second) const;
    virtual void SetCommentsColor(COLORREF color, int first, int second);
    virtual COLORREF GetNumbersColor(int first, int second) const;
    virtual void SetNumbersColor(COLORREF color, int first, int second);
    virtual COLORREF GetPreprocessorColor(int first, int second) const;
    virtual void SetPreprocessorColor(COLORREF color, int first, int second);
    virtual COLORREF GetDefaultColor(int first, int second) const;
    virtual void SetDefaultColor(COLORREF color, int first, int second);
    virtual COLORREF GetHighlightColor(int first, int second) const;
    virtual void SetHighlightColor(COLORREF color, int first, int second);

    // The colour of a block's colour index (text or background index), normal or selected.
    COLORREF GetColor(int nColorIndex, bool bSelected) const;

    // ---- syntax
    void SetIgnoreCase(bool bIgnore) { mbIgnoreCase = bIgnore; }
    bool GetIgnoreCase() const { return mbIgnoreCase; }
    void SetPreprocChar(int c) { mcPreproc = static_cast<char>(c); }
    void SetHexPrefix(const char* lpszPrefix) { msHexPrefix = lpszPrefix ? lpszPrefix : ""; }
    void SetCommentsDelims(const char* lpszOpen, const char* lpszClose);
    // Space-separated delimiters of single-line comments; nWhere: COMMENT_ANYWHERE, ...
    void SetSingleCommentsDelims(const char* lpszDelims, int nWhere);
    void AddSingleCommentDelim(const char* lpszDelim, int nWhere);
    void SetStringDelims(const char* lpszOpen, const char* lpszClose = nullptr);
    void SetStringEsc(int c) { mcStringEsc = static_cast<char>(c); }
    void SetCharDelims(const char* lpszOpen, const char* lpszClose = nullptr);
    void SetCharEsc(int c) { mcCharEsc = static_cast<char>(c); }
    // A keyword section with its colours {background, text, selected background, selected
    // text}, extra word characters and a flag (whole-line match; unused by the tokenizer).
    // Returns the section's number.
    int InitKeywordSection(const char* lpszName, const COLORREF colors[4], const char* lpszChars,
                           bool bFlag);
    void AddKeyword(const char* lpszWord, int nSection);
    int GetKeywordSectionCount() const { return static_cast<int>(mSections.size()); }
    CString GetKeywordSectionName(int nSection) const;
    // The section of a word, -1 when it is no keyword.
    int FindKeyword(std::string_view word) const;

    // Cuts a line (ANSI-code-page text) into blocks; returns the state for the next line.
    // pBuf may be null (only the state is wanted); it must hold at least nLength + 2 blocks.
    virtual DWORD ParseLine(const char* pszChars, int nLength, DWORD dwCookie, int nLineIndex,
                            TEXTBLOCK* pBuf, int& nActualItems);
    // Whether ParseLine's blocks depend on the cookie it is given: only a block comment, here,
    // carries over to the next line.
    virtual bool CarriesLineState() const { return !msCommentOpen.empty(); }

    // ---- settings
    // Reads the saved colours (missing values keep the current ones); false when none saved.
    bool GetFromRegistry();
    // Writes the colours under the profile name (null: the style's own).
    bool SaveSettings(const char* lpszProfileName = nullptr);
    bool IsModified() const { return mbModified; }
    void SetModified(bool bModified = true) { mbModified = bModified; }
    DocumentType GetDocumentType() const { return mType; }

    // The system colours the defaults use.
    static COLORREF WindowColor();
    static COLORREF WindowTextColor();

protected:
    struct TColorGroup {
        COLORREF colors[4]; // index first * 2 + second
        COLORREF Get(int first, int second) const {
            return colors[(first ? 2 : 0) + (second ? 1 : 0)];
        }
        void Set(COLORREF c, int first, int second) {
            colors[(first ? 2 : 0) + (second ? 1 : 0)] = c;
        }
    };
    struct TSection {
        std::string name;
        TColorGroup colors;
        std::string chars;
        bool flag = false;
        std::vector<std::string> words; // sorted, folded when case is ignored
    };
    struct TSingleComment {
        std::string delim;
        int where;
    };

    static TColorGroup MakeGroup(COLORREF text, COLORREF back);
    void AddBlock(TEXTBLOCK* pBuf, int& nActualItems, int pos, int color, int back) const;
    bool IsWordChar(char c) const;

    DocumentType mType;
    CString msProfileName;
    bool mbModified = false;
    bool mbIgnoreCase = false;
    char mcPreproc = 0;
    std::string msHexPrefix;
    std::string msCommentOpen;
    std::string msCommentClose;
    std::vector<TSingleComment> mSingleComments;
    std::string msStringOpen;
    std::string msStringClose;
    char mcStringEsc = 0;
    std::string msCharOpen;
    std::string msCharClose;
    char mcCharEsc = 0;
    std::vector<TSection> mSections;

    TColorGroup mDefault;
    TColorGroup mComments;
    TColorGroup mStrings;
    TColorGroup mNumbers;
    TColorGroup mPreprocessor;
    TColorGroup mHighlight;
    TColorGroup mOperators;
};

// The library's own style of SPICE netlists and model files: "*" comments at the line's start,
// "$" and ";" comments after blanks, dot commands as keywords, numbers with their scale
// suffixes, case ignored.
class TSpiceStyle : public TDocumentStyle {
public:
    TSpiceStyle();
    TDocumentStyle* CreateDefault() override;
    bool IsLegalChar(char c) const override;
    void ApplyDefaults();
};

} // namespace qedit
