// The editor's tokenizer: lines cut into coloured blocks by a style, with the state carried
// from line to line; the saved colours of a style.
#include "FrameworkTestSupport.h"

#include "platform/qedit/DocumentStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qedit;
using TTokens = std::vector<std::pair<std::string, int>>;

// Short aliases for the colour indices keep the expected tokens readable. K1 is the index expected
// for the second keyword section, the one holding upi_call.
constexpr int N = COLORINDEX_NORMALTEXT;
constexpr int C = COLORINDEX_COMMENT;
constexpr int S = COLORINDEX_STRING;
constexpr int D = COLORINDEX_NUMBER;
constexpr int P = COLORINDEX_PREPROCESSOR;
constexpr int K0 = COLORINDEX_KEYWORD_FIRST;
constexpr int K1 = COLORINDEX_KEYWORD_FIRST + 2;

// The line cut into (text, colour) pieces, as the view paints it.
TTokens Tokens(TDocumentStyle& style, const std::string& line, DWORD& cookie) {
    // There is a block slot for every character of the line plus two more.
    std::vector<TEXTBLOCK> blocks(line.size() + 2);
    int count = 0;
    // ParseLine fills count with the number of blocks and returns the state that the next line
    // starts from.
    cookie = style.ParseLine(line.data(), static_cast<int>(line.size()), cookie, 0, blocks.data(),
                             count);
    TTokens tokens;
    for (int i = 0; i < count; ++i) {
        const int from = blocks[static_cast<std::size_t>(i)].m_nCharPos;
        // Each block runs to the start of the next block, or to the end of the line for the last
        // one. Empty blocks are dropped, so only visible text is compared.
        const int to = i + 1 < count ? blocks[static_cast<std::size_t>(i) + 1].m_nCharPos
                                     : static_cast<int>(line.size());
        if (to > from)
            tokens.emplace_back(
                line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
                blocks[static_cast<std::size_t>(i)].m_nColorIndex);
    }
    return tokens;
}

struct TCase {
    std::string line;
    TTokens expected;
};

TEST(EditorStyleTest, SpiceLinesAreCutIntoTheirTokens) {
    test::gEnsureQtApplication();
    TSpiceStyle style;
    // A "*" starts a comment only in the first column, while ";" and "$" start a comment anywhere
    // on the line. Numbers keep their scale suffixes, as in "1n", "1.5k" and ".5meg", and an empty
    // line gives no tokens at all.
    const TCase cases[] = {
        {"* a comment line", {{"* a comment line", C}}},
        {"  * not a comment", {{"  * not a comment", N}}},
        {".tran 1n 10u", {{".tran", K0}, {" ", N}, {"1n", D}, {" ", N}, {"10u", D}}},
        {".PARAM x='2*a'", {{".PARAM", K0}, {" x=", N}, {"'2*a'", S}}},
        {"R1 a b 1.5k ; note", {{"R1 a b ", N}, {"1.5k", D}, {" ", N}, {"; note", C}}},
        {"C1 a 0 1e-12 $ cap",
         {{"C1 a ", N}, {"0", D}, {" ", N}, {"1e-12", D}, {" ", N}, {"$ cap", C}}},
        {"+ .5meg", {{"+ ", N}, {".5meg", D}}},
        {"Xamp in out opamp", {{"Xamp in out opamp", N}}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        DWORD cookie = 0;
        EXPECT_EQ(Tokens(style, c.line, cookie), c.expected) << c.line;
        // The state after every SPICE line is zero, because nothing carries over to the next line.
        EXPECT_EQ(cookie, 0u) << c.line;
    }
}

// A style as the system's C and Verilog styles set theirs up.
class TCLikeStyle : public TDocumentStyle {
public:
    // "CLikeTest" is the profile name the colours are saved and read under in the last test.
    TCLikeStyle() : TDocumentStyle(DocumentTypeCCode, "CLikeTest") {
        SetIgnoreCase(false);
        SetPreprocChar('#');
        SetHexPrefix("0x");
        SetCommentsDelims("/*", "*/");
        SetSingleCommentsDelims("//", 0);
        SetStringDelims("\"", "\"");
        SetStringEsc('\\');
        SetCharDelims("'", "'");
        SetCharEsc('\\');
        const COLORREF colors[4] = {RGB(255, 255, 255), RGB(0, 0, 255), 0, RGB(255, 255, 255)};
        const int types = InitKeywordSection("Types", colors, "_.", false);
        for (const char* w : {"int", "return", "TCHAR"})
            AddKeyword(w, types);
        const int upi = InitKeywordSection("UPI", colors, nullptr, false);
        AddKeyword("upi_call", upi);
    }
    // Treating '_' and '.' as part of a word lets upi_call match as a whole keyword and keeps
    // "x.y" together as one plain word.
    bool IsLegalChar(char c) const override { return c == '_' || c == '.'; }
};

TEST(EditorStyleTest, CommentsStringsAndStateAcrossLines) {
    test::gEnsureQtApplication();
    TCLikeStyle style;
    // With case ignored switched off, "Int" and "tchar" are not keywords. An escaped quote stays
    // inside its string. A block comment opened on one line colours the next line whole and closes
    // on the one after.
    const TCase lines[] = {
        {"#include <stdio.h>", {{"#include <stdio.h>", P}}},
        {"int a = 0x1F; // note",
         {{"int", K0}, {" a = ", N}, {"0x1F", D}, {"; ", N}, {"// note", C}}},
        {"s = \"a\\\"b\"; c = 'x';",
         {{"s = ", N}, {"\"a\\\"b\"", S}, {"; c = ", N}, {"'x'", S}, {";", N}}},
        {"Int tchar TCHAR x.y", {{"Int tchar ", N}, {"TCHAR", K0}, {" x.y", N}}},
        {"upi_call(); return 1;",
         {{"upi_call", K1}, {"(); ", N}, {"return", K0}, {" ", N}, {"1", D}, {";", N}}},
        {"a /* open", {{"a ", N}, {"/* open", C}}},
        {"still inside", {{"still inside", C}}},
        {"done */ int b;", {{"done */", C}, {" ", N}, {"int", K0}, {" b;", N}}},
    };
    // The state is carried from line to line and never reset, as the view does when it paints
    // lines in order.
    DWORD cookie = 0;
    std::vector<DWORD> cookies;
    for (const TCase& c : lines) {
        EXPECT_EQ(Tokens(style, c.line, cookie), c.expected) << c.line;
        cookies.push_back(cookie);
    }
    // The open block comment is the state between lines 6 and 8.
    EXPECT_EQ(cookies[5], COOKIE_BLOCK_COMMENT);
    EXPECT_EQ(cookies[6], COOKIE_BLOCK_COMMENT);
    EXPECT_EQ(cookies[7], 0u);
    // Only a style with block comments needs the lines above a painted line.
    EXPECT_TRUE(style.CarriesLineState());
    // SPICE has no block comments, so it never needs the lines above.
    EXPECT_FALSE(TSpiceStyle().CarriesLineState());
}

TEST(EditorStyleTest, ColoursAreSavedAndReadBackUnderTheProfileName) {
    test::gEnsureQtApplication();
    CWinApp app("StyleTest");
    TCLikeStyle style;
    EXPECT_FALSE(style.IsModified());
    style.SetCommentsColor(RGB(1, 2, 3), 1, 0);
    style.SetKeywordsColor(1, RGB(9, 8, 7), 1, 0);
    // The modified flag is set explicitly, and SaveSettings clears it once the colours are
    // written.
    style.SetModified();
    ASSERT_TRUE(style.SaveSettings());
    EXPECT_FALSE(style.IsModified());

    TCLikeStyle reread;
    // A new instance has the default comment colour until GetFromRegistry reads the saved one.
    EXPECT_EQ(reread.GetCommentsColor(1, 0), RGB(0, 128, 0)); // defaults until read
    ASSERT_TRUE(reread.GetFromRegistry());
    EXPECT_EQ(reread.GetCommentsColor(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(reread.GetKeywordsColor(1, 1, 0), RGB(9, 8, 7));
    // GetColor by colour index returns the same values as the section setters stored.
    EXPECT_EQ(reread.GetColor(COLORINDEX_COMMENT, false), RGB(1, 2, 3));
    EXPECT_EQ(reread.GetColor(K1, false), RGB(9, 8, 7));

    // A default instance ignores the saved colours.
    std::unique_ptr<TDocumentStyle> defaults(TSpiceStyle().CreateDefault());
    // CreateDefault gives the built-in colours even though colours have been saved.
    EXPECT_EQ(defaults->GetCommentsColor(1, 0), RGB(0, 128, 0));
}

} // namespace
