/*
 * Checks that the archive helpers write window placements, rectangles and points as their raw
 * little-endian 32-bit fields in declaration order, and read them back the same way. The fixture
 * either stores through a CArchive into a temporary file and returns the bytes, or writes given
 * bytes to that file and hands a loading archive to a callback. Each test can then compare exact
 * hex, and can also feed in truncated input or use an archive in the wrong direction.
 */
#include "foundation/ArchiveHelpers.h"
#include "platform/mfc/File.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace {

using testsupport::FromHex;

class ArchiveHelpersTest : public ::testing::Test {
protected:
    // The archive is closed before the file, and both before the bytes are read back, so
    // everything written has reached the file when it is returned as a string.
    std::string Store(const std::function<void(CArchive&)>& write) {
        const std::string path = mFolder / "records.dat";
        CFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
        file.Close();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Load(const std::string& bytes, const std::function<void(CArchive&)>& read) {
        const std::string path = mFolder / "records.dat";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        CArchive ar(&file, CArchive::load);
        read(ar);
    }
    static std::string H(const std::string& s) { return testsupport::Hex(s.data(), s.size()); }

    testsupport::TTempFolder mFolder;
};

// Sample()'s fields, four bytes each in order: length, flags, show command, then the two points
// and the rectangle.
const char* const kPlacementHex = "2C 00 00 00 02 00 00 00 03 00 00 00 "
                                  "FF FF FF FF FE FF FF FF 0A 00 00 00 14 00 00 00 "
                                  "18 FC FF FF 64 00 00 00 9C FF FF FF F4 01 00 00";

WINDOWPLACEMENT Sample() {
    return WINDOWPLACEMENT{44, 2, 3, POINT{-1, -2}, POINT{10, 20}, RECT{-1000, 100, -100, 500}};
}

TEST_F(ArchiveHelpersTest, PlacementIsItsFortyFourBytesInFieldOrder) {
    const std::string stored = Store([](CArchive& ar) { ar << Sample(); });
    EXPECT_EQ(H(stored), kPlacementHex);

    WINDOWPLACEMENT back{};
    Load(stored, [&](CArchive& ar) { ar >> back; });
    const WINDOWPLACEMENT s = Sample();
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST_F(ArchiveHelpersTest, RectAndPointAreTheirRawBytes) {
    const std::string stored = Store([](CArchive& ar) {
        ar << RECT{1, -2, 3, 4} << POINT{-5, 6} << 7u;
    });
    EXPECT_EQ(H(stored), "01 00 00 00 FE FF FF FF 03 00 00 00 04 00 00 00 "
                         "FB FF FF FF 06 00 00 00 07 00 00 00");
    RECT r{};
    POINT p{};
    Load(stored, [&](CArchive& ar) { ar >> r >> p; });
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 6);
}

TEST_F(ArchiveHelpersTest, ShortRecordThrowsEndOfFileAndLeavesTheRecord) {
    // Forty of the forty-four bytes: the read must throw endOfFile and leave the whole record as
    // it was, which the flags value 99 set beforehand shows.
    const std::string forty = FromHex(kPlacementHex).substr(0, 40);
    WINDOWPLACEMENT kept = Sample();
    kept.flags = 99;
    Load(forty, [&](CArchive& ar) {
        try {
            ar >> kept;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
            EXPECT_TRUE(e.m_strFileName.IsEmpty());
        }
    });
    EXPECT_EQ(kept.flags, 99u);

    // A rectangle needs sixteen bytes, so twelve must throw and keep left at its earlier 9.
    RECT r{9, 9, 9, 9};
    Load(FromHex("01 00 00 00 02 00 00 00 03 00 00 00"),
         [&](CArchive& ar) { EXPECT_THROW(ar >> r, CArchiveException); });
    EXPECT_EQ(r.left, 9);
}

// Inserting into a loading archive throws readOnly, and unlike the short-read case this exception
// carries a file name.
TEST_F(ArchiveHelpersTest, InsertingIntoALoadingArchiveThrowsReadOnly) {
    Load("", [](CArchive& ar) {
        try {
            ar << Sample();
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
            EXPECT_FALSE(e.m_strFileName.IsEmpty());
        }
    });
}

} // namespace
