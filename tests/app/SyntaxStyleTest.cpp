// The shell's syntax styles: which words are keywords of which section, how a line is cut into
// comments, strings, numbers and preprocessor lines, the default colours, and saved colours that
// win over the defaults everywhere but in CreateDefault.
#include "tests/platform/FrameworkTestSupport.h"

#include "app/documents/SyntaxStyles.h"
#include "platform/mfc/SysColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace qedit;

// Fixture: every SetUp makes a new CWinApp with a new in-memory profile store, so colours saved in
// one test stay within that test. Style objects built later in the same test read those colours
// back.
class SyntaxStyleTest : public ::testing::Test {
protected:
    // The Qt application is ensured before the CWinApp is made. The profile store is set before
    // any test body constructs a style object.
    void SetUp() override {
        test::gEnsureQtApplication();
        mpApp = std::make_unique<CWinApp>("SyntaxStyleTest");
        mpApp->SetProfileStore(std::make_unique<mfc::TMemoryProfileStore>());
    }
    // Owns the application object for the whole test. Every style object is created and destroyed
    // while it exists.
    std::unique_ptr<CWinApp> mpApp;
};

// The colour index of the block that holds the character at `pos`.
int ColorAt(TDocumentStyle& style, const char* line, int pos, DWORD cookie = 0) {
    // Sizes the block array at two more entries than the line has characters, so that ParseLine
    // has room for at least as many blocks as characters.
    const int n = static_cast<int>(std::strlen(line));
    std::vector<TEXTBLOCK> blocks(static_cast<std::size_t>(n) + 2);
    int count = 0;
    style.ParseLine(line, n, cookie, 0, blocks.data(), count);
    // The last block that starts at or before `pos` decides the colour. With blocks starting at 0,
    // 4 and 11, pos 5 takes the block at 4. If no block starts at or before `pos`, the result is
    // normal text.
    int color = COLORINDEX_NORMALTEXT;
    for (int i = 0; i < count && blocks[static_cast<std::size_t>(i)].m_nCharPos <= pos; ++i)
        color = blocks[static_cast<std::size_t>(i)].m_nColorIndex;
    return color;
}

// Colour index used for words of keyword section 0. Section n would be this plus n.
constexpr int kKeyword0 = COLORINDEX_KEYWORD_FIRST;

// FindKeyword returns the section number, or -1 for no match. "Module" shows the match is
// case-sensitive. "ddt" and "ddt_nature" match but "ddt_natur" does not, so only whole words
// count.
TEST_F(SyntaxStyleTest, WordsAndTheirSections) {
    TVerilogAStyle verilog;
    TCCodeStyle c;
    TTxtStyle text;
    struct TCase {
        TDocumentStyle* style;
        const char* word;
        int section;
    };
    const TCase cases[] = {
        {&verilog, "module", 0},       {&verilog, "continuous", 0}, {&verilog, "ddt_nature", 0},
        {&verilog, "above", 0},        {&verilog, "split", 0},      {&verilog, "electrical", 0},
        {&verilog, "inout", 0},        {&verilog, "white_noise", 0}, {&verilog, "Module", -1},
        {&verilog, "ddt", 0},          {&verilog, "ddt_natur", -1}, {&verilog, "TCHAR", -1},
        {&verilog, "`define", -1},     {&c, "TCHAR", 0},            {&c, "wmain", 0},
        {&c, "module", 0},             {&c, "__asm", 0},            {&c, "__virtual_inheritance", 0},
        {&c, "tchar", -1},             {&c, "electrical", -1},      {&c, "std", -1},
        {&text, "module", -1},         {&text, "if", -1},           {&text, "TCHAR", -1},
    };
    // The word is streamed into the failure message so a failing case names itself.
    for (const TCase& k : cases)
        EXPECT_EQ(k.style->FindKeyword(k.word), k.section) << k.word;
    EXPECT_EQ(verilog.GetKeywordSectionCount(), 1);
    EXPECT_EQ(verilog.GetKeywordSectionName(0), CString("Verilog Keywords"));
    // ASSERT here because section 1 is read right after; with fewer sections that read would not
    // be meaningful.
    ASSERT_EQ(c.GetKeywordSectionCount(), 2);
    EXPECT_EQ(c.GetKeywordSectionName(0), CString("C/C++ Keywords"));
    EXPECT_EQ(c.GetKeywordSectionName(1), CString("UPI Types and Functions"));
    EXPECT_EQ(text.GetKeywordSectionCount(), 0);
    // Every word of both tables is found, in its own style only where the tables differ.
    for (const char* w : documents::kVerilogKeywords)
        EXPECT_EQ(verilog.FindKeyword(w), 0) << w;
    for (const char* w : documents::kCKeywords)
        EXPECT_EQ(c.FindKeyword(w), 0) << w;
}

// Cookie 0 means the line starts in no open construct. Positions are counted from 0.
TEST_F(SyntaxStyleTest, LinesCutIntoCommentsStringsNumbersAndPreprocessor) {
    TVerilogAStyle verilog;
    TCCodeStyle c;
    TTxtStyle text;
    struct TCase {
        TDocumentStyle* style;
        const char* line;
        int pos;
        int color;
    };
    const TCase cases[] = {
        {&verilog, "`include \"disciplines.vams\"", 3, COLORINDEX_PREPROCESSOR},
        {&verilog, "#define X", 0, COLORINDEX_NORMALTEXT},
        {&verilog, "module res(a); // two pins", 0, kKeyword0},
        {&verilog, "module res(a); // two pins", 17, COLORINDEX_COMMENT},
        {&verilog, "x = 1.5e-3; /* c */ y", 5, COLORINDEX_NUMBER},
        {&verilog, "x = 1.5e-3; /* c */ y", 14, COLORINDEX_COMMENT},
        {&verilog, "x = 1.5e-3; /* c */ y", 20, COLORINDEX_NORMALTEXT},
        {&verilog, "$strobe(\"v=%g\", v);", 10, COLORINDEX_STRING},
        {&verilog, "a.module", 3, kKeyword0}, // "." is no word character here
        {&c, "#include <stdio.h>", 5, COLORINDEX_PREPROCESSOR},
        {&c, "`define X", 0, COLORINDEX_NORMALTEXT},
        {&c, "int x = 0x1F;", 9, COLORINDEX_NUMBER},
        {&c, "char q = '\\'';", 11, COLORINDEX_STRING},
        {&c, "s = \"a\\\"b\"; // c", 8, COLORINDEX_STRING},
        {&c, "s = \"a\\\"b\"; // c", 14, COLORINDEX_COMMENT},
        {&c, "a.module", 3, COLORINDEX_NORMALTEXT}, // "." joins the word in C
        {&text, "// not a comment 42", 0, COLORINDEX_NORMALTEXT},
        {&text, "module", 0, COLORINDEX_NORMALTEXT},
    };
    for (const TCase& k : cases)
        EXPECT_EQ(ColorAt(*k.style, k.line, k.pos), k.color) << k.line << " @" << k.pos;
    EXPECT_EQ(ColorAt(verilog, "still */ module", 2, COOKIE_BLOCK_COMMENT), COLORINDEX_COMMENT);
    EXPECT_EQ(ColorAt(verilog, "still */ module", 9, COOKIE_BLOCK_COMMENT), kKeyword0);
}

// Window and window-text colours come from GetSysColor, so these expectations follow the platform
// palette rather than fixed values.
TEST_F(SyntaxStyleTest, DefaultColorsOfAFreshProfile) {
    const COLORREF window = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT);
    TVerilogAStyle verilog;
    TCCodeStyle c;
    // Both styles share these defaults. The loop checks each style against the same values.
    for (TDocumentStyle* style : {static_cast<TDocumentStyle*>(&verilog),
                                  static_cast<TDocumentStyle*>(&c)}) {
        EXPECT_EQ(style->GetKeywordsColor(0, 1, 0), 0xFF0000u);
        EXPECT_EQ(style->GetKeywordsColor(0, 0, 0), window);
        EXPECT_EQ(style->GetCommentsColor(1, 0), 0x008000u);
        EXPECT_EQ(style->GetCommentsColor(0, 0), window);
        EXPECT_EQ(style->GetCommentsColor(1, 1), window);
        EXPECT_EQ(style->GetCommentsColor(0, 1), text);
        EXPECT_EQ(style->GetStringColor(1, 0), 0x800000u);
        EXPECT_EQ(style->GetPreprocessorColor(1, 0), 0x800000u);
        EXPECT_EQ(style->GetNumbersColor(1, 0), 0x800000u);
        EXPECT_EQ(style->GetNumbersColor(0, 1), text);
    }
    // The last two entries of the keyword colours are swapped between the two styles.
    EXPECT_EQ(verilog.GetKeywordsColor(0, 0, 1), window);
    EXPECT_EQ(verilog.GetKeywordsColor(0, 1, 1), text);
    EXPECT_EQ(c.GetKeywordsColor(0, 0, 1), text);
    EXPECT_EQ(c.GetKeywordsColor(0, 1, 1), window);
    // Only the C style has a second keyword section, and it has its own colour.
    EXPECT_EQ(c.GetKeywordsColor(1, 1, 0), 0x000080u);

    // A plain-text line has no number blocks, so GetColor for numbers still gives the default
    // colour after a numbers colour was set.
    TTxtStyle plain;
    plain.SetNumbersColor(0x0000FF, 1, 0);
    EXPECT_EQ(plain.GetColor(COLORINDEX_NUMBER, false), plain.GetDefaultColor(1, 0));
}

TEST_F(SyntaxStyleTest, SavedColorsWinExceptInTheFactory) {
    {
        TVerilogAStyle verilog;
        verilog.SetCommentsColor(0x123456, 1, 0);
        verilog.SetKeywordsColor(0, 0x654321, 1, 0);
        ASSERT_TRUE(verilog.SaveSettings());
        TCCodeStyle c;
        c.SetStringColor(0x0000FF, 1, 0);
        ASSERT_TRUE(c.SaveSettings());
        TTxtStyle text;
        // The plain style saves its default colour. This is the only colour its factory below is
        // expected to pick up.
        text.SetDefaultColor(0x00FF00, 1, 0);
        ASSERT_TRUE(text.SaveSettings());
    }
    TVerilogAStyle verilog;
    EXPECT_EQ(verilog.GetCommentsColor(1, 0), 0x123456u);
    EXPECT_EQ(verilog.GetKeywordsColor(0, 1, 0), 0x654321u);
    // CreateDefault returns a new object the caller owns, of the same dynamic type. It carries
    // factory colours but keeps the keywords of its style.
    std::unique_ptr<TDocumentStyle> verilogDefault(verilog.CreateDefault());
    ASSERT_NE(dynamic_cast<TVerilogAStyle*>(verilogDefault.get()), nullptr);
    EXPECT_EQ(verilogDefault->GetCommentsColor(1, 0), 0x008000u);
    EXPECT_EQ(verilogDefault->GetKeywordsColor(0, 1, 0), 0xFF0000u);
    EXPECT_EQ(verilogDefault->GetKeywordSectionCount(), 1);
    EXPECT_EQ(verilogDefault->FindKeyword("module"), 0);

    TCCodeStyle c;
    EXPECT_EQ(c.GetStringColor(1, 0), 0x0000FFu);
    std::unique_ptr<TDocumentStyle> cDefault(c.CreateDefault());
    ASSERT_NE(dynamic_cast<TCCodeStyle*>(cDefault.get()), nullptr);
    EXPECT_EQ(cDefault->GetStringColor(1, 0), 0x800000u);
    EXPECT_EQ(cDefault->GetKeywordSectionCount(), 2);
    // The C factory object still parses lines, so "#if" at position 1 is a preprocessor line.
    EXPECT_EQ(ColorAt(*cDefault, "#if X", 1), COLORINDEX_PREPROCESSOR);

    // The plain style has no defaults of its own: its factory reads the saved colours.
    TTxtStyle text;
    std::unique_ptr<TDocumentStyle> textDefault(text.CreateDefault());
    ASSERT_NE(dynamic_cast<TTxtStyle*>(textDefault.get()), nullptr);
    EXPECT_EQ(textDefault->GetDefaultColor(1, 0), 0x00FF00u);
}

} // namespace
