/*
 * Tests for the CString type declared in platform/win/CStringT.h. Copies share one buffer until
 * one of them is written, and the object itself is one pointer wide. They also cover filling text
 * through GetBuffer and ReleaseBuffer, substring and search calls given out-of-range arguments,
 * and edits where the string is its own source. Other tests copy a shared string from several
 * threads and check the large-buffer allocator gAllocateStringStorage.
 */
#include "platform/win/CStringT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

TEST(CStringT, CopiesShareUntilOneChanges) {
    CString a("hello");
    CString b = a;
    // Equal pointers show that the copy shares a's buffer rather than holding its own.
    EXPECT_EQ(a.GetString(), b.GetString());
    b.SetAt(0, 'j');
    // Writing through SetAt gives b a buffer of its own, so a keeps "hello".
    EXPECT_NE(a.GetString(), b.GetString());
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "jello");
    EXPECT_EQ(sizeof(CString), sizeof(void*));
}

TEST(CStringT, BufferAccess) {
    CString s;
    // GetBuffer(10) gives room for at least 10 characters. The plain ReleaseBuffer() then takes
    // the length from the terminating nul, so "abc" gives 3.
    char* p = s.GetBuffer(10);
    std::strcpy(p, "abc");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    p = s.GetBuffer();
    p[1] = 'X';
    // An explicit length cuts the text, so "aXc" released at 2 becomes "aX".
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "aX");
    s.GetBufferSetLength(4);
    EXPECT_EQ(s.GetLength(), 4);
}

TEST(CStringT, Substrings) {
    const CString s("abcdef");
    EXPECT_EQ(s.Left(2), "ab");
    // Left clamps its count: a negative count gives an empty string and 99 gives the whole six
    // characters.
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(99), "abcdef");
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    // A start past the end gives an empty string rather than failing.
    EXPECT_EQ(s.Mid(9), "");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.Find("de"), 3);
    EXPECT_EQ(s.Find("zz"), -1);
    // Searching from index 1 skips the 'a' at index 0, and not-found is reported as -1.
    EXPECT_EQ(s.Find('a', 1), -1);
    EXPECT_EQ(CString("a/b/c").ReverseFind('/'), 3);
}

TEST(CStringT, Editing) {
    CString s("a-b-c");
    // Replace returns how many matches it replaced: the two dashes each become "--".
    EXPECT_EQ(s.Replace("-", "--"), 2);
    EXPECT_EQ(s, "a--b--c");
    // Remove returns how many characters it dropped, here four dashes.
    EXPECT_EQ(s.Remove('-'), 4);
    EXPECT_EQ(s, "abc");
    s.Insert(1, "XY");
    EXPECT_EQ(s, "aXYbc");
    s.Delete(1, 2);
    EXPECT_EQ(s, "abc");
    s += s; // appending itself
    EXPECT_EQ(s, "abcabc");
    // own points into s's current buffer, so the next assignment reads from storage it is about to
    // replace.
    const char* own = s.GetString();
    // g++ 12 takes the buffer for the empty literal here; the string holds "abcabc".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    s = own + 3; // assigning part of itself
#pragma GCC diagnostic pop
    EXPECT_EQ(s, "abc");
    CString t("  x y \t");
    EXPECT_EQ(t.Trim(), "x y");
    EXPECT_EQ(CString("aBc").MakeUpper(), "ABC");
}

TEST(CStringT, SharedBufferAcrossThreads) {
    // Four threads copy and sometimes append to this one const string, so its count of sharers
    // changes from several threads at once.
    const CString shared(std::string(1000, 'x').c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                CString copy = shared;
                // Every 100th copy appends, which moves that copy to a buffer of its own while the
                // others still share.
                if (i % 100 == 0) copy += 'y';
                ASSERT_GE(copy.GetLength(), 1000);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.GetLength(), 1000);
}

// Texts of tens of megabytes get buffers aligned to huge pages; they behave as any other: filled
// through the buffer, shared by copies, grown by appending, freed.
TEST(CStringT, LargeBuffers) {
    // kHuge is 2 << 20 = 2,097,152 bytes, so 8 * kHuge is 16 MiB.
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    // The sizes straddle the 16 MiB threshold: one byte below it, exactly on it, and one byte
    // above it.
    for (const std::size_t bytes : {std::size_t(100), 8 * kHuge - 1, 8 * kHuge, 8 * kHuge + 1}) {
        auto* p = static_cast<unsigned char*>(win::detail::gAllocateStringStorage(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        if (bytes >= 8 * kHuge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHuge, 0u) << bytes;
        }
        // Writing the first and last byte shows the whole requested range is usable.
        p[0] = 1;
        p[bytes - 1] = 2;
        std::free(p);
    }
    // A request this close to SIZE_MAX yields null.
    EXPECT_EQ(win::detail::gAllocateStringStorage(SIZE_MAX - 8), nullptr);

    // 20 << 20 = 20,971,520 characters, above the 16 MiB size checked above.
    const int length = 20 << 20;
    CString big;
    char* text = big.GetBuffer(length);
    std::memset(text, 'x', static_cast<std::size_t>(length));
    big.ReleaseBuffer(length);
    CString copy = big;
    EXPECT_EQ(copy.GetString(), big.GetString());
    copy += "tail";
    ASSERT_EQ(copy.GetLength(), length + 4);
    EXPECT_EQ(big.GetLength(), length);
    // The last five characters span the final 'x' of the original text and the appended "tail".
    EXPECT_EQ(copy.Right(5), "xtail");
    EXPECT_EQ(big.Right(1), "x");
}
