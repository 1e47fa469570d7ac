/*
 * Tests SetClipboardText and GetClipboardText against an in-memory clipboard that SetUp installs
 * through gSetClipboardBackend and TearDown replaces with the previous backend. Writing stores the
 * text twice: as terminated UTF-16 under CF_UNICODETEXT, and as terminated bytes in the ANSI code
 * page under CF_TEXT. Reading looks only at CF_UNICODETEXT. TTestClipboard can make Open fail or
 * reject one format, so each kind of failure can be seen to return false.
 */
#include "foundation/ClipboardText.h"
#include "platform/win/Clipboard.h"
#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A clipboard in memory that the test can make refuse, and whose formats it can read.
class TTestClipboard : public win::TMemoryClipboard {
public:
    bool Open() override { return !mbRefuseOpen; }
    bool SetData(UINT format, const std::string& bytes) override {
        if (format == mnRefusedFormat) return false;
        return TMemoryClipboard::SetData(format, bytes);
    }
    bool mbRefuseOpen = false;
    // Zero is the default, and the tests use it to mean that no format is refused.
    UINT mnRefusedFormat = 0;
};

class ClipboardTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        mClipboard = std::make_shared<TTestClipboard>();
        mPrevious = win::gSetClipboardBackend(mClipboard);
    }
    void TearDown() override {
        win::gSetClipboardBackend(mPrevious);
        // One test switches the code page to 1252, so this puts UTF-8 back for the tests that
        // follow.
        win::gSetAnsiCodePage(CP_UTF8);
    }
    std::string Format(UINT format) const { return mClipboard->GetData(format).value_or("<none>"); }

    std::shared_ptr<TTestClipboard> mClipboard;
    std::shared_ptr<win::TClipboardBackend> mPrevious;
};

TEST_F(ClipboardTextTest, BothFormatsAreSetAndTheExactTextComesBack) {
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    const CStringU text(u"R\u00E9sum\u00E9 \u041B\u2126");
    ASSERT_TRUE(SetClipboardText(text));
    const std::string unicode = Format(CF_UNICODETEXT);
    // Nine UTF-16 units plus a terminator, at two bytes each, make 20 bytes.
    ASSERT_EQ(unicode.size(), (9u + 1u) * 2u); // the units and their terminator
    EXPECT_EQ(std::memcmp(unicode.data(), u"R\u00E9sum\u00E9 \u041B\u2126", unicode.size()), 0);
    // In code page 1252 each é becomes a single byte. The Cyrillic letter and the ohm sign have no
    // mapping, so each becomes '?', and the terminator follows.
    EXPECT_EQ(Format(CF_TEXT), std::string("R\xE9sum\xE9 ??\0", 10));
    EXPECT_EQ(GetClipboardText(), text);
}

TEST_F(ClipboardTextTest, EmptyTextIsStillText) {
    ASSERT_TRUE(SetClipboardText(CStringU()));
    EXPECT_EQ(Format(CF_UNICODETEXT), std::string(2, '\0'));
    EXPECT_EQ(Format(CF_TEXT), std::string(1, '\0'));
    EXPECT_EQ(GetClipboardText(), CStringU());
}

TEST_F(ClipboardTextTest, FailuresAreReported) {
    mClipboard->mnRefusedFormat = CF_TEXT;
    EXPECT_FALSE(SetClipboardText(CStringU("a")));
    EXPECT_EQ(GetClipboardText(), CStringU("a")); // the Unicode format did reach it

    mClipboard->mnRefusedFormat = CF_UNICODETEXT;
    EXPECT_FALSE(SetClipboardText(CStringU("b")));

    mClipboard->mnRefusedFormat = 0;
    mClipboard->mbRefuseOpen = true;
    EXPECT_FALSE(SetClipboardText(CStringU("c")));
    // While Open is refused, reading gives an empty text.
    EXPECT_EQ(GetClipboardText(), CStringU());
}

TEST_F(ClipboardTextTest, ReadingStopsAtTheEndOfTheData) {
    // Text put there by another program without its terminator, and with one in the middle.
    mClipboard->SetData(CF_UNICODETEXT, std::string("a\0b\0", 4));
    // Reading takes the units up to the first zero unit or the end of the data, whichever comes
    // first.
    EXPECT_EQ(GetClipboardText(), CStringU("ab"));
    mClipboard->SetData(CF_UNICODETEXT, std::string("a\0\0\0b\0", 6));
    EXPECT_EQ(GetClipboardText(), CStringU("a"));
    mClipboard->SetData(CF_UNICODETEXT, std::string("a\0b", 3)); // an odd byte count
    // The trailing half unit is dropped.
    EXPECT_EQ(GetClipboardText(), CStringU("a"));
    mClipboard->Empty();
    mClipboard->SetData(CF_TEXT, std::string("ansi only\0", 10));
    // Only CF_UNICODETEXT is read, so a clipboard that holds only ANSI text reads as empty.
    EXPECT_EQ(GetClipboardText(), CStringU());
}

} // namespace
