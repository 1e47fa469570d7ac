/*
 * Tests for the global-memory and clipboard calls provided by platform/win/Clipboard.h. They check
 * how GlobalAlloc, GlobalLock and GlobalFree treat live, freed and foreign handles. Data set while
 * the clipboard is open must read back after closing and reopening, and only one thread may hold
 * the clipboard open. The fixture sets the process-wide clipboard backend to null for each test
 * and restores the one it replaced afterwards. The helpers Block and Bytes copy bytes into and out
 * of a movable block.
 */
#include "platform/win/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Copies bytes into a new movable block. Empty input leaves the block unfilled, since a zero-size
// block has nothing to lock.
HGLOBAL Block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block && !bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// Reads the block's full GlobalSize, so embedded nuls are kept. A block that cannot be locked
// yields an empty string.
std::string Bytes(HANDLE block) {
    const SIZE_T size = GlobalSize(block);
    const char* p = static_cast<const char*>(GlobalLock(block));
    std::string out = p ? std::string(p, size) : std::string();
    GlobalUnlock(block);
    return out;
}

class ClipboardTest : public ::testing::Test {
protected:
    // gSetClipboardBackend returns the backend it replaced; keeping it lets TearDown restore it
    // for later tests.
    void SetUp() override { mPrevious = win::gSetClipboardBackend(nullptr); }
    void TearDown() override { win::gSetClipboardBackend(mPrevious); }
    std::shared_ptr<win::TClipboardBackend> mPrevious;
};

TEST_F(ClipboardTest, BlocksLockAndFree) {
    HGLOBAL block = GlobalAlloc(GHND, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 8u);
    auto* p = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[7], 0); // zero-initialised
    // Unlock reports FALSE here, once the only lock has been released.
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    // A successful GlobalFree returns null.
    EXPECT_EQ(GlobalFree(block), nullptr);
    // A freed or foreign handle is refused, not followed.
    EXPECT_EQ(GlobalLock(block), nullptr);
    int foreign = 0;
    EXPECT_EQ(GlobalLock(&foreign), nullptr);
    // On failure GlobalFree hands back the handle it was given.
    EXPECT_EQ(GlobalFree(&foreign), &foreign);
    // An empty block has no memory to lock.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    GlobalFree(empty);
}

TEST_F(ClipboardTest, DataSetWhileOpenIsReadBackAfterClosing) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // The block is four bytes including the trailing nul, and readback compares all four exactly.
    HGLOBAL block = Block(std::string("abc\0", 4));
    // On success SetClipboardData returns the same handle and the block passes to the clipboard.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());

    // Availability can be asked while the clipboard is closed, but fetching data needs it open.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr); // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Bytes(got), std::string("abc\0", 4));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_TRUE(EmptyClipboard());
    // EmptyClipboard drops the stored data, so the same format then reads as null.
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_TRUE(CloseClipboard());
    // A second close fails because the clipboard is no longer open.
    EXPECT_FALSE(CloseClipboard());
}

TEST_F(ClipboardTest, OnlyOneThreadHasItOpen) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(nullptr)); // again on the same thread
    BOOL other = TRUE;
    // A different thread is refused while this thread holds the clipboard.
    std::thread([&] { other = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(other);
    EXPECT_TRUE(CloseClipboard());
    std::thread([&] {
        other = OpenClipboard(nullptr);
        // Closing again keeps the finished thread from leaving the clipboard held.
        if (other) CloseClipboard();
    }).join();
    EXPECT_TRUE(other);
}

TEST_F(ClipboardTest, BackendRefusalsReachTheCaller) {
    // Open succeeds only when mbOpen is set. SetData refuses CF_TEXT and hands every other format
    // to TMemoryClipboard.
    class TRefusing : public win::TMemoryClipboard {
    public:
        bool Open() override { return mbOpen; }
        bool SetData(UINT format, const std::string& bytes) override {
            return format != CF_TEXT && TMemoryClipboard::SetData(format, bytes);
        }
        bool mbOpen = false;
    };
    auto backend = std::make_shared<TRefusing>();
    win::gSetClipboardBackend(backend);
    EXPECT_FALSE(OpenClipboard(nullptr));
    backend->mbOpen = true;
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL refused = Block("x");
    // A refused set returns null and leaves the block with the caller, which is why it is freed at
    // the next lines.
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);
    EXPECT_EQ(Bytes(refused), "x"); // still the caller's
    GlobalFree(refused);
    // An accepted block passes to the clipboard, so the test does not free it.
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, Block("y")), nullptr);
    CloseClipboard();
}

} // namespace
