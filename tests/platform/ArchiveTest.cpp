/*
 * Checks the CArchive serializer against the exact bytes of its format. Each test stores values
 * through an archive over a temporary file, compares the bytes written and loads them back. Store
 * writes through CFile and CArchive and reads the result with std streams; Load writes raw bytes
 * with std streams and reads them through CArchive. Each direction is thus checked against bytes
 * the other side did not produce. The tests cover escalating length prefixes for narrow strings,
 * UTF-16 strings and counts, and little-endian numbers. They also cover conversion through the
 * ANSI code page, errors on short, oversized or wrong-direction use, buffer edges, and closing,
 * aborting and flushing.
 */
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/CodePage.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using testsupport::FromHex;
using testsupport::Hex;

class ArchiveTest : public ::testing::Test {
protected:
    // Every helper uses this one file in the fixture's temporary folder; Store and Load both
    // truncate it before use.
    std::string Path() const { return mFolder / "archive.dat"; }

    // The bytes that `write` stores through an archive.
    std::string Store(const std::function<void(CArchive&)>& write, int bufferSize = 4096) {
        CFile file;
        EXPECT_TRUE(file.Open(Path().c_str(), CFile::modeCreate | CFile::modeWrite));
        // bufferSize lets a test shrink the archive's buffer so that values straddle refills and
        // flushes.
        CArchive ar(&file, CArchive::store, bufferSize);
        write(ar);
        // Close comes before reading the file back, so the archive's buffered bytes are in it when
        // FileBytes runs.
        ar.Close();
        file.Close();
        return FileBytes();
    }

    // Hands an archive over the bytes to `read`.
    void Load(const std::string& bytes, const std::function<void(CArchive&)>& read,
              int bufferSize = 4096) {
        {
            // The stream is scoped by the braces so its bytes are flushed and the file closed
            // before CFile opens the same path.
            std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        CFile file;
        ASSERT_TRUE(file.Open(Path().c_str(), CFile::modeRead));
        CArchive ar(&file, CArchive::load, bufferSize);
        read(ar);
    }

    std::string FileBytes() const {
        std::ifstream in(Path(), std::ios::binary);
        // Reads the whole file; the empty braces make the end-of-stream iterator.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Turns bytes into the spaced hex text that the expected strings are written in, such as "05
    // C3 A9".
    static std::string H(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

    testsupport::TTempFolder mFolder;
};

// A narrow length below 255 takes one byte. 255 switches to the marker FF followed by a 16-bit
// little-endian length, usable up to 65533. The 16-bit values FFFE and FFFF are reserved: FFFE
// introduces a UTF-16 string, as the next tests show, and FFFF switches again to a 32-bit length.
// So 65534 and 65535 already take seven bytes. For 150000 the 32-bit field holds 0x000249F0,
// written low byte first as F0 49 02 00.
TEST_F(ArchiveTest, NarrowStringLengthsEscalateAtTheirLimits) {
    struct Case {
        int length;
        const char* prefix;
    };
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {254, "FE"},
        {255, "FF FF 00"},
        {65533, "FF FD FF"},
        {65534, "FF FF FF FE FF 00 00"},
        {65535, "FF FF FF FF FF 00 00"},
        {65536, "FF FF FF 00 00 01 00"},
        {150000, "FF FF FF F0 49 02 00"}, // read over several steps
    };
    for (const Case& c : cases) {
        const std::string body(static_cast<std::size_t>(c.length), 'x');
        const std::string stored = Store([&](CArchive& ar) { ar << CString(body.c_str()); });
        const std::string prefix = FromHex(c.prefix);
        // The file holds exactly prefix plus body, with no terminator or padding.
        ASSERT_EQ(stored.size(), prefix.size() + body.size()) << c.length;
        EXPECT_EQ(H(stored.substr(0, prefix.size())), c.prefix) << c.length;
        EXPECT_EQ(stored.substr(prefix.size()), body) << c.length;

        // Starts with text so that a read that stores nothing fails the comparison.
        CString back("not read");
        Load(stored, [&](CArchive& ar) { ar >> back; });
        EXPECT_EQ(std::string(back.GetString(), back.GetLength()), body) << c.length;
    }
}

TEST_F(ArchiveTest, NarrowStringsKeepTheirBytes) {
    // "é" and "Л" in UTF-8, the ANSI code page of the program; no conversion on the way.
    const CString text("\xC3\xA9-\xD0\x9B");
    const std::string stored = Store([&](CArchive& ar) { ar << text; });
    // One length byte, then the five bytes unchanged: the length counts bytes, not characters.
    EXPECT_EQ(H(stored), "05 C3 A9 2D D0 9B");
    CString back;
    Load(stored, [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, text);
}

TEST_F(ArchiveTest, Utf16StringsCarryTheMarkerAndConvertOnReading) {
    const CStringW wide(u"\u00E9\u041B");
    const std::string stored = Store([&](CArchive& ar) { ar << wide; });
    // A wide string is written as the marker FF FE FF, then a length counted in UTF-16 units, then
    // each unit low byte first.
    EXPECT_EQ(H(stored), "FF FE FF 02 E9 00 1B 04");

    CString narrow;
    CStringW back;
    // The same bytes are read twice: into a narrow string they are converted through the ANSI code
    // page, and into a wide string they come back as written.
    Load(stored, [&](CArchive& ar) { ar >> narrow; });
    Load(stored, [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(narrow, CString("\xC3\xA9\xD0\x9B")); // ANSI is UTF-8
    EXPECT_EQ(back, wide);

    // A code page without Cyrillic renders what it cannot hold as "?".
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    Load(stored, [&](CArchive& ar) { ar >> narrow; });
    // The code page is process-wide, so it is restored straight after the one load that needs
    // 1252.
    win::gSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(narrow, CString("\xE9?"));

    // A narrow string read into a wide one is converted from the ANSI code page.
    Load(FromHex("02 C3 A9"), [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, CStringW(u"\u00E9"));
}

TEST_F(ArchiveTest, Utf16StringOfManyUnitsUsesTheLongLengthBehindTheMarker) {
    const CStringW wide(u'\u0416', 300);
    const std::string stored = Store([&](CArchive& ar) { ar << wide; });
    // 300 units exceed the one-byte length, so after the marker come FF and the 16-bit count
    // 0x012C (2C 01). That makes six header bytes followed by 600 bytes of data.
    ASSERT_EQ(stored.size(), 6u + 600u);
    EXPECT_EQ(H(stored.substr(0, 8)), "FF FE FF FF 2C 01 16 04");
    CStringW back;
    Load(stored, [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, wide);
}

// AfxWriteStringLength and AfxReadStringLength are tested alone, so lengths no string could hold
// can be checked. The 32-bit field reserves FFFFFFFF in the same way, so 0xFFFFFFFF and
// 0x100000000 escalate once more to a 64-bit field. charSize reports 2 for the marked UTF-16 form
// and 1 otherwise.
TEST_F(ArchiveTest, StringLengthFormsReadBackIncludingTheWidest) {
    struct Case {
        ULONGLONG length;
        BOOL unicode;
        const char* bytes;
    };
    const Case cases[] = {
        {254, FALSE, "FE"},
        {0xFFFD, FALSE, "FF FD FF"},
        {0xFFFFFFFEull, FALSE, "FF FF FF FE FF FF FF"},
        {0xFFFFFFFFull, FALSE, "FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00"},
        {0x100000000ull, FALSE, "FF FF FF FF FF FF FF 00 00 00 00 01 00 00 00"},
        {7, TRUE, "FF FE FF 07"},
        {0x10000, TRUE, "FF FE FF FF FF FF 00 00 01 00"},
    };
    for (const Case& c : cases) {
        const std::string stored =
            Store([&](CArchive& ar) { AfxWriteStringLength(ar, c.length, c.unicode); });
        EXPECT_EQ(H(stored), c.bytes) << c.length;
        int charSize = 0;
        ULONGLONG back = 0;
        Load(stored, [&](CArchive& ar) { back = AfxReadStringLength(ar, charSize); });
        EXPECT_EQ(back, c.length);
        EXPECT_EQ(charSize, c.unicode ? 2 : 1);
    }
}

// Counts start at 16 bits, not 8. An all-ones field escalates each time: 0xFFFF moves to a 32-bit
// field, and 0xFFFFFFFF to a 64-bit one.
TEST_F(ArchiveTest, CountsEscalateAtTheirLimits) {
    struct Case {
        ULONGLONG count;
        const char* bytes;
    };
    const Case cases[] = {
        {0, "00 00"},
        {0xFFFE, "FE FF"},
        {0xFFFF, "FF FF FF FF 00 00"},
        {0xFFFFFFFEull, "FF FF FE FF FF FF"},
        {0xFFFFFFFFull, "FF FF FF FF FF FF FF FF FF FF 00 00 00 00"},
        {0x10000000000ull, "FF FF FF FF FF FF 00 00 00 00 00 01 00 00"},
    };
    for (const Case& c : cases) {
        const std::string stored = Store([&](CArchive& ar) { ar.WriteCount(c.count); });
        EXPECT_EQ(H(stored), c.bytes) << c.count;
        ULONGLONG back = 0;
        Load(stored, [&](CArchive& ar) { back = ar.ReadCount(); });
        EXPECT_EQ(back, c.count);
    }
}

TEST_F(ArchiveTest, NumbersAreLittleEndianAndFlagsOneByte) {
    const std::string stored = Store([](CArchive& ar) {
        ar << static_cast<BYTE>(0xAB) << static_cast<WORD>(0x0102) << -2 << 0x01020304u
           << static_cast<LONGLONG>(-1) << static_cast<ULONGLONG>(0x0102030405060708ull) << 1.5
           << 0.5f << true << false;
    });
    // Every number is little-endian with no tags or padding between values, and each bool takes a
    // single byte.
    EXPECT_EQ(H(stored), "AB 02 01 FE FF FF FF 04 03 02 01 FF FF FF FF FF FF FF FF "
                         "08 07 06 05 04 03 02 01 00 00 00 00 00 00 F8 3F 00 00 00 3F 01 00");

    BYTE b = 0;
    WORD w = 0;
    int i = 0;
    unsigned u = 0;
    LONGLONG ll = 0;
    ULONGLONG ull = 0;
    double d = 0;
    float f = 0;
    // n starts true so that reading the stored false is seen to overwrite it.
    bool t = false, n = true;
    Load(stored, [&](CArchive& ar) { ar >> b >> w >> i >> u >> ll >> ull >> d >> f >> t >> n; });
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0x0102);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(ll, -1);
    EXPECT_EQ(ull, 0x0102030405060708ull);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(t);
    EXPECT_FALSE(n);

    // Any byte other than 0 reads as true.
    bool flag = false;
    Load(FromHex("02"), [&](CArchive& ar) { ar >> flag; });
    EXPECT_TRUE(flag);
}

// Each case runs out of bytes in a different place: inside a number, in an empty file, inside a
// string body, just after a length marker, inside a UTF-16 body, inside a huge claimed length, and
// inside a count. Each must raise CArchiveException with cause endOfFile and no file name.
TEST_F(ArchiveTest, ShortInputThrowsEndOfFileWithoutFileName) {
    struct Case {
        const char* bytes;
        std::function<void(CArchive&)> read;
    };
    const Case cases[] = {
        {"01 02 03",
         [](CArchive& ar) {
             DWORD v;
             ar >> v;
         }},
        {"",
         [](CArchive& ar) {
             bool v;
             ar >> v;
         }},
        {"01 02 03 04 05 06 07",
         [](CArchive& ar) {
             double v;
             ar >> v;
         }},
        {"05 61 62",
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"FF",
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"FF FE FF 02 41 00",
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        // A damaged length far beyond the file must fail on the missing bytes, not on memory.
        {"FF FF FF FE FF FF 7F 41 42",
         [](CArchive& ar) {
             CString s;
             ar >> s;
         }},
        {"FF FF FF", [](CArchive& ar) { ar.ReadCount(); }},
    };
    for (const Case& c : cases) {
        bool thrown = false;
        Load(FromHex(c.bytes), [&](CArchive& ar) {
            try {
                c.read(ar);
            } catch (const CArchiveException& e) {
                thrown = true;
                EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << c.bytes;
                EXPECT_TRUE(e.m_strFileName.IsEmpty()) << c.bytes;
            }
        });
        // A case whose read did not throw fails here.
        EXPECT_TRUE(thrown) << c.bytes;
    }
}

// The 64-bit length 0x100000000 is more than a string can hold. The read fails with
// genericException rather than endOfFile, although a data byte follows, and the target keeps
// "kept".
TEST_F(ArchiveTest, LengthNoStringCanHoldFailsCleanly) {
    Load(FromHex("FF FF FF FF FF FF FF 00 00 00 00 01 00 00 00 41"), [](CArchive& ar) {
        CString s("kept");
        try {
            ar >> s;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
        EXPECT_EQ(s, CString("kept"));
    });
}

// Writing into a loading archive raises readOnly and names the file, and a second write, of a
// string, also throws. Reading from a storing archive raises writeOnly.
TEST_F(ArchiveTest, WrongDirectionThrowsWithTheFileName) {
    Load(FromHex("00 00 00 00"), [&](CArchive& ar) {
        try {
            ar << 1;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
            EXPECT_EQ(std::string(e.m_strFileName.GetString()), Path());
        }
        EXPECT_THROW(ar << CString("x"), CArchiveException);
    });
    Store([&](CArchive& ar) {
        int v = 0;
        try {
            ar >> v;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
        }
    });
}

// With a 16-byte buffer the ints, short strings, doubles and the final 100-byte string all cross
// buffer edges. Loading with the same size must put every value back in order.
TEST_F(ArchiveTest, SmallBufferCarriesValuesAcrossItsEdges) {
    const std::string long1(100, 'a');
    const std::string stored = Store(
        [&](CArchive& ar) {
            for (int i = 0; i < 50; ++i)
                ar << i << CString(long1.c_str(), i % 7) << 0.25 * i;
            ar << CString(long1.c_str());
        },
        16);
    Load(
        stored,
        [&](CArchive& ar) {
            for (int i = 0; i < 50; ++i) {
                int v = -1;
                CString s;
                double d = -1;
                ar >> v >> s >> d;
                ASSERT_EQ(v, i);
                ASSERT_EQ(s.GetLength(), i % 7);
                ASSERT_EQ(d, 0.25 * i);
            }
            CString last;
            ar >> last;
            EXPECT_EQ(std::string(last.GetString()), long1);
            // Nothing is left after the last string, so a further read throws.
            EXPECT_THROW(ar.ReadCount(), CArchiveException);
        },
        16);
}

// Destroying a storing archive without Close still writes its buffer, whereas Abort throws it
// away. The second open uses modeCreate, so its file starts empty.
TEST_F(ArchiveTest, BufferedBytesReachTheFileOnDestructionButNotAfterAbort) {
    {
        CFile file;
        ASSERT_TRUE(file.Open(Path().c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        ar << 0x11223344u;
    }
    EXPECT_EQ(H(FileBytes()), "44 33 22 11");
    {
        CFile file;
        ASSERT_TRUE(file.Open(Path().c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        ar << 0x11223344u;
        ar.Abort();
    }
    EXPECT_EQ(FileBytes(), "");
}

TEST_F(ArchiveTest, FlushWhileLoadingPutsTheFileBackWhereReadingStands) {
    CFile* seen = nullptr;
    ULONGLONG position = 0;
    Load(FromHex("01 02 03 04 05 06"), [&](CArchive& ar) {
        BYTE b = 0;
        ar >> b;
        ar.Flush();
        seen = ar.GetFile();
        position = seen->GetPosition();
    });
    // After Flush the file position is one byte in, the point reading had reached, not the end of
    // the block the archive buffered.
    EXPECT_EQ(position, 1u);
}

} // namespace
