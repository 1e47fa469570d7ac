// The request text a peer posts: one table of texts and the record each leaves, the trims, and
// how a posted body becomes the text read.
#include "app/SimulationRequest.h"

#include "foundation/CStringU.h"
#include "platform/win/CodePage.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The fields each case checks. The defaults are the record a text that sets nothing must leave:
// empty paths, waveform mode 2, both booleans false and probe target 0. A case written as {}
// therefore expects exactly that.
struct TExpected {
    std::string netlist, outfile, header, database, chartbook;
    // Every test record is set to 0 before parsing, so an expected 2 can only be met if the parser
    // itself wrote its default.
    std::uint32_t wemode = 2;
    bool keepAll = false, paramMode = false;
    std::uint64_t probeTarget = 0;
};

struct TCase {
    const char* name;
    const char* text;
    TExpected expected;
};

// Starts from the defaults and lets a captureless lambda, which converts to this function pointer,
// change only the fields that one case is about.
TExpected With(void (*set)(TExpected&)) {
    TExpected e;
    set(e);
    return e;
}

// One row per text. The rows also pin down aliases: file= fills the output file and include= fills
// the header. In the unknown-mode row, a later unknown wemode value turns an earlier "during" (0)
// back into the default 2.
const TCase kCases[] = {
    {"CR LF lines, slashes turned", "netlist=C:/work/amp.sp\r\noutfile=C:/work/out/amp.log",
     With([](TExpected& e) {
         e.netlist = "C:\\work\\amp.sp";
         e.outfile = "C:\\work\\out\\amp.log";
     })},
    {"braces go, the blank stays", "netlist={C:/My Designs/amp.sp}",
     With([](TExpected& e) { e.netlist = "C:\\My Designs\\amp.sp"; })},
    {"a lone brace stays", "netlist={amp.sp", With([](TExpected& e) { e.netlist = "{amp.sp"; })},
    {"a Unix path keeps its form",
     "netlist=/home/u/amp.sp\nfile={/home/u/my out/amp.log}\ninclude=//srv/h.inc",
     With([](TExpected& e) {
         e.netlist = "/home/u/amp.sp";
         e.outfile = "/home/u/my out/amp.log";
         // The table expects "//srv/h.inc" with both slashes turned into backslashes, while the
         // other two paths in the same text keep their forward slashes.
         e.header = "\\\\srv\\h.inc";
     })},
    {"a Unix chart book too", "chartbook=/home/u/c.book",
     With([](TExpected& e) { e.chartbook = "/home/u/c.book"; })},
    {"key case matters", "NETLIST=amp.sp\nNetlist=b.sp", {}},
    {"blank before = stays in the key", "netlist = amp.sp", {}},
    {"blank after = stays in the value", "netlist= amp.sp",
     With([](TExpected& e) { e.netlist = " amp.sp"; })},
    {"a later key overwrites", "netlist=a.sp\nnetlist=b.sp\nfile=x.log\noutfile=y.log",
     With([](TExpected& e) {
         // The last occurrence wins, and it does so across the two aliases too: file=x.log
         // followed by outfile=y.log leaves y.log.
         e.netlist = "b.sp";
         e.outfile = "y.log";
     })},
    {"wemode during, any case", "wemode=During", With([](TExpected& e) { e.wemode = 0; })},
    {"wemode after", "wemode=AFTER", With([](TExpected& e) { e.wemode = 1; })},
    {"wemode postprocess", "wemode=postprocess", With([](TExpected& e) { e.wemode = 3; })},
    {"wemode unknown", "wemode=during\nwemode=never", {}},
    {"booleans: true in any case only", "keepallsimulationresults=TRUE\nparameterbrowsermode=True",
     With([](TExpected& e) {
         e.keepAll = true;
         e.paramMode = true;
     })},
    {"booleans: yes is false", "keepallsimulationresults=yes\nparameterbrowsermode=1", {}},
    {"probetarget hexadecimal", "probetarget=0x1A2B",
     With([](TExpected& e) { e.probeTarget = 6699; })},
    {"probetarget stops at a letter", "probetarget=12abc",
     With([](TExpected& e) { e.probeTarget = 12; })},
    {"a value holding =", "include=a=b.sp", With([](TExpected& e) { e.header = "a=b.sp"; })},
    {"lone CR, lone LF, blank lines, tabs",
     "\t netlist=a.sp\r\r\n\n\tdatabase=db\n\n\t\tchartbook=c.book\rinclude=h.inc",
     With([](TExpected& e) {
         // A lone CR ends a line just as LF and CR LF do, and the leading tabs and blanks are
         // trimmed off each line before its key is read.
         e.netlist = "a.sp";
         e.database = "db";
         e.chartbook = "c.book";
         e.header = "h.inc";
     })},
    {"lines without = and unknown keys", "just text\ndirectory=x\ndatafile=y\n=z", {}},
    {"empty text", "", {}},
    {"blanks only", "  \t \r\n ", {}},
    {"a quote in a path is refused",
     "netlist=a\".sp -o x\noutfile=ok.log\ninclude=h\"\ndatabase=\"db\"",
     With([](TExpected& e) { e.outfile = "ok.log"; })},
    {"a control character in a path is refused", "netlist=a\x01.sp\noutfile=o\tx.log", {}},
    {"a refused path empties an earlier one", "netlist=a.sp\nnetlist=b\".sp", {}},
    {"a quote in the chart book is not a path", "chartbook=my \"book\"",
     With([](TExpected& e) { e.chartbook = "my \"book\""; })},
};

// A fresh record per case keeps values from leaking between rows.
TEST(SimulationRequestTest, TextsGiveTheirRecords) {
    for (const TCase& c : kCases) {
        auto record = std::make_shared<TSimulationsData>();
        record->mnWaveformMode = 0; // the reader sets 2 itself
        app::ParseSimulationRequest(c.text, record);
        const TExpected& e = c.expected;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record->msNetlist.GetString(), e.netlist);
        EXPECT_EQ(record->msOutputFile.GetString(), e.outfile);
        EXPECT_EQ(record->msHeaderFile.GetString(), e.header);
        EXPECT_EQ(record->msDatabase.GetString(), e.database);
        EXPECT_EQ(record->msChartBook.GetString(), e.chartbook);
        EXPECT_EQ(record->mnWaveformMode, e.wemode);
        EXPECT_EQ(record->mbKeepAllResults, e.keepAll);
        EXPECT_EQ(record->mbParameterBrowserMode, e.paramMode);
        EXPECT_EQ(record->mnProbeTarget, e.probeTarget);
        // For every text these two fields stay untouched: kind is 0 and the user arguments are
        // empty.
        EXPECT_EQ(record->mnKind, 0u);
        EXPECT_TRUE(record->msUserArguments.IsEmpty());
    }
}

// The switch, constructed with false, holds for the rest of this test. Under it the table's
// Unix-form paths, including the chart book, come out with backslashes.
TEST(SimulationRequestTest, OnWindowsEveryPathTakesBackslashes) {
    testsupport::TWineSwitch windows(false);
    auto record = std::make_shared<TSimulationsData>();
    app::ParseSimulationRequest("netlist=/home/u/amp.sp\noutfile=C:/out/amp.log\nchartbook=/c.book",
                                record);
    EXPECT_STREQ(record->msChartBook.GetString(), "\\c.book");
    EXPECT_STREQ(record->msNetlist.GetString(), "\\home\\u\\amp.sp");
    EXPECT_STREQ(record->msOutputFile.GetString(), "C:\\out\\amp.log");
}

// The call with a null record must simply return; no value is checked after it.
TEST(SimulationRequestTest, NullTextOrRecordChangesNothing) {
    auto record = std::make_shared<TSimulationsData>();
    record->msNetlist = "kept.sp";
    record->mnWaveformMode = 1;
    app::ParseSimulationRequest(nullptr, record);
    EXPECT_STREQ(record->msNetlist.GetString(), "kept.sp");
    // The mode stays 1 rather than becoming the default 2, so a null text does not even reset
    // defaults.
    EXPECT_EQ(record->mnWaveformMode, 1u);
    app::ParseSimulationRequest("netlist=a.sp", nullptr);
}

TEST(SimulationRequestTest, TrimsDropTheirOwnCharacters) {
    struct TTrim {
        const char* in;
        const char* left;
        const char* right;
        const char* both;
    };
    // Each row gives the input, then the expected left, right and both-sides results. TrimRight
    // drops blanks, tabs and LF but not CR, so "\r\n" trimmed on the right leaves "\r". TrimLeft
    // drops CR as well, so trimming both sides of "\r\n" leaves nothing.
    const TTrim cases[] = {
        {" \t\r\na b \t\n", "a b \t\n", " \t\r\na b", "a b"},
        {"a\r", "a\r", "a\r", "a\r"}, // a trailing CR stays
        {"\r\n", "", "\r", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const TTrim& c : cases) {
        // Three copies of the same input, so each trim is judged on its own.
        CString left(c.in), right(c.in), both(c.in);
        app::TrimLeft(left);
        app::TrimRight(right);
        app::Trim(both);
        // The input is printed in quotes so that its blanks and control characters are visible in
        // a failure.
        EXPECT_STREQ(left.GetString(), c.left) << '"' << c.in << '"';
        EXPECT_STREQ(right.GetString(), c.right) << '"' << c.in << '"';
        EXPECT_STREQ(both.GetString(), c.both) << '"' << c.in << '"';
    }
}

TEST(SimulationRequestTest, BodyLosesItsByteOrderMarkAndIsReadAsUtf8WhenNeeded) {
    EXPECT_TRUE(app::gRequestTextFromBody(nullptr).IsEmpty());
    // The three bytes EF BB BF are the UTF-8 byte order mark; they are dropped.
    EXPECT_STREQ(app::gRequestTextFromBody("\xEF\xBB\xBFnetlist=a.sp").GetString(), "netlist=a.sp");
    // UTF-8 in, the ANSI code page (UTF-8 here) out.
    EXPECT_STREQ(app::gRequestTextFromBody("\xEF\xBB\xBFnetlist=\xC3\xA4.sp").GetString(),
                 "netlist=\xC3\xA4.sp");

    // Under code page 1252 a UTF-8 body becomes its 1252 bytes; plain bytes stay as they came.
    ASSERT_TRUE(win::gSetAnsiCodePage(1252));
    // This body has no byte order mark, yet it is still converted. C3 A4 is the UTF-8 form of
    // U+00E4, which code page 1252 stores as the single byte E4.
    const CString western = app::gRequestTextFromBody("netlist=\xC3\xA4.sp");
    const CString plain = app::gRequestTextFromBody("netlist=a.sp");
    // Set back to UTF-8 right after the two conversions and before any check runs.
    win::gSetAnsiCodePage(65001);
    EXPECT_STREQ(western.GetString(), "netlist=\xE4.sp");
    EXPECT_STREQ(plain.GetString(), "netlist=a.sp");

    auto record = std::make_shared<TSimulationsData>();
    // From body to record in one step: the mark is removed and the trailing CR LF is trimmed, so
    // the key reads as netlist.
    app::ParseSimulationRequest(app::gRequestTextFromBody("\xEF\xBB\xBFnetlist=a.sp\r\n"), record);
    EXPECT_STREQ(record->msNetlist.GetString(), "a.sp")
        << "the mark would have made the key unknown";
}

} // namespace
