/*
 * Checks the version texts built from a TVersionRecord. The fixture copies a fixed record into
 * itself and installs it with gSetVersionRecordForTesting, and TearDown removes it so the build's
 * own record is read again. TWineSwitch picks between the Windows platform name and Linux. The
 * build date text is read from the compiler-form date through gMonthTable, and the last test
 * checks the record this build really carries.
 */
#include "foundation/VersionTexts.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testsupport::TWineSwitch;

namespace {

// The numbers index the three name tables at the end: release kind 2 gives Beta, edition 2 Student
// and platform 0 Win32, and this record's choices give no kind suffix, a blank edition and Win64.
TVersionRecord Record2019() {
    return TVersionRecord{"Varkon",
                          1,
                          2019,
                          2,
                          0,
                          3,
                          "May 14 2019",
                          "20:26:45",
                          {"Internal", "Alpha", "Beta", " "},
                          {" ", "Demo", "Student", "NOT FOR RELEASE"},
                          {"Win32", "Win64"}};
}

// Composes the texts from a record of its own for the life of the test.
class VersionTexts : public ::testing::Test {
protected:
    // The record is copied into the member, so the pointer handed over stays valid until TearDown,
    // whatever becomes of the argument.
    void Use(const TVersionRecord& record) {
        mRecord = record;
        gSetVersionRecordForTesting(&mRecord);
    }
    void SetUp() override { Use(Record2019()); }
    void TearDown() override { gSetVersionRecordForTesting(nullptr); }

    TVersionRecord mRecord{};
};

TEST_F(VersionTexts, ReleaseWithoutEditionOnWindows) {
    TWineSwitch windows(false);
    struct TCase {
        CString (*function)();
        const char* expected;
    };
    const TCase cases[] = {
        {gGetVersionText, "Version 2019.2"},
        {gGetProductVersionText, "Varkon Win64 2019.2"},
        {gGetBuildVersionText, "Varkon Win64 2019.2.20190514.20:26:45"},
        {gGetProductVersionReleaseText, "Varkon Win64 2019.2"},
        {gGetReleaseKindSuffix, ""},
        {gGetBuildStampText, "20190514.20:26:45"},
        {gGetBuildDateText, "20190514"},
        {gGetProductReleaseLine, "Varkon  2019.2"},
        {gGetProductAndVersionText, "Varkon 2019.2"},
        {gGetVersionNumberText, "2019.2"},
        {gGetPlatformText, "Win64"},
        {gGetProductName, "Varkon"},
        {gGetEditionText, " "},
        {gGetEmptyVersionText, ""},
    };
    // Function pointers let one loop check every text; the index in the message names a failing
    // case.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(cases[i].function().GetString(), cases[i].expected) << "case " << i;
    EXPECT_FALSE(gIsEvaluationVersion());
    EXPECT_FALSE(gIsVersionExpired());
}

// Under Wine only the platform name changes; texts that carry no platform are the same as on
// Windows.
TEST_F(VersionTexts, UnderWineThePlatformIsLinux) {
    TWineSwitch wine(true);
    EXPECT_STREQ(gGetPlatformText().GetString(), "Linux");
    EXPECT_STREQ(gGetProductVersionText().GetString(), "Varkon Linux 2019.2");
    EXPECT_STREQ(gGetBuildVersionText().GetString(), "Varkon Linux 2019.2.20190514.20:26:45");
    EXPECT_STREQ(gGetProductVersionReleaseText().GetString(), "Varkon Linux 2019.2");
    EXPECT_STREQ(gGetVersionText().GetString(), "Version 2019.2");
    EXPECT_STREQ(gGetProductAndVersionText().GetString(), "Varkon 2019.2");
}

// A release kind adds a dotted suffix before the build stamp, while an edition goes between
// platform and version and leaves the version text alone.
TEST_F(VersionTexts, ReleaseKindAndEditionWhenPresent) {
    TWineSwitch windows(false);
    TVersionRecord beta = Record2019();
    beta.nReleaseKind = 2;
    Use(beta);
    EXPECT_STREQ(gGetVersionText().GetString(), "Version 2019.2 Beta");
    EXPECT_STREQ(gGetBuildVersionText().GetString(), "Varkon Win64 2019.2.Beta.20190514.20:26:45");
    EXPECT_STREQ(gGetProductVersionReleaseText().GetString(), "Varkon Win64 2019.2.Beta");
    EXPECT_STREQ(gGetReleaseKindSuffix().GetString(), ".Beta");
    EXPECT_STREQ(gGetProductReleaseLine().GetString(), "Varkon  2019.2.Beta");

    TVersionRecord student = Record2019();
    student.nEdition = 2;
    Use(student);
    EXPECT_STREQ(gGetProductVersionText().GetString(), "Varkon Win64 Student 2019.2");
    EXPECT_STREQ(gGetProductReleaseLine().GetString(), "Varkon  Student 2019.2");
    EXPECT_STREQ(gGetEditionText().GetString(), "Student");
    EXPECT_STREQ(gGetVersionText().GetString(), "Version 2019.2");

    TVersionRecord win32 = Record2019();
    win32.nPlatform = 0;
    Use(win32);
    EXPECT_STREQ(gGetProductVersionText().GetString(), "Varkon Win32 2019.2");
}

TEST_F(VersionTexts, BuildDates) {
    struct TCase {
        const char* date;
        const char* expected;
    };
    // In the first case "May" is found in gMonthTable and gives 05, and the day and year are read
    // from their fixed places. A blank before a one-digit day becomes 0, and a month not found
    // gives 00.
    const TCase cases[] = {
        {"May 14 2019", "20190514"},
        {"May  4 2019", "20190504"}, // the day padded with a blank
        {"Jan  1 2020", "20200101"},
        {"Dec 31 1999", "19991231"},
        {"Foo 14 2019", "20190014"}, // unknown month
        {"an x14 2019", "20190014"}, // a name found inside the table is no month
        {"May", "05"},               // nothing but a month: no year, no day
    };
    for (const TCase& c : cases) {
        TVersionRecord record = Record2019();
        record.pszBuildDate = c.date;
        Use(record);
        EXPECT_STREQ(gGetBuildDateText().GetString(), c.expected) << c.date;
    }
}

TEST_F(VersionTexts, MonthNumbersFromTablePositions) {
    // Each month takes four characters in the table, so position 16 is May; a position that is not
    // a multiple of four, is negative or lies past the twelfth month gives 0.
    EXPECT_EQ(gMonthNumber(0), 1);
    EXPECT_EQ(gMonthNumber(4 * 4), 5);
    EXPECT_EQ(gMonthNumber(std::strstr(gMonthTable, "Dec") - gMonthTable), 12);
    EXPECT_EQ(gMonthNumber(1), 0);
    EXPECT_EQ(gMonthNumber(-1), 0);
    EXPECT_EQ(gMonthNumber(48), 0);
    EXPECT_EQ(gMonthNumber(1000), 0);
}

TEST(VersionTextsOfThisBuild, ComeFromTheProjectAndTheCompiler) {
    TWineSwitch windows(false);
    const TVersionRecord& record = gGetVersionRecord();
    EXPECT_STREQ(record.pszProductName, "Varkon");
    EXPECT_EQ(record.nMajor, 2019);
    EXPECT_EQ(record.nMinor, 2);
    // The library's compiler date, in the compiler's form; the library and this test may be
    // compiled on two sides of midnight, so the dates themselves need not agree.
    const std::string built = record.pszBuildDate;
    // __DATE__ has the compiler's fixed form, so only its length, the month name at the start and
    // the year at offset 7 are compared.
    ASSERT_EQ(built.size(), std::string(__DATE__).size()) << built;
    EXPECT_NE(std::strstr(gMonthTable, built.substr(0, 3).c_str()), nullptr) << built;
    const std::string date = gGetBuildDateText().GetString();
    ASSERT_EQ(date.size(), 8u);
    EXPECT_EQ(date.substr(0, 4), built.substr(7, 4));
    EXPECT_NE(date.substr(4, 2), "00");
    EXPECT_EQ(gGetProductVersionText().GetString(), std::string("Varkon Win64 2019.2"));
}

} // namespace
