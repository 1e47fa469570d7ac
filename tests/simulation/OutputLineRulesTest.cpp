/*
 * Checks the output pane's line rules as plain functions. gParseOutputLine turns one log line and
 * an incoming state into coloured text blocks and a new state. gGetErrorLocation takes a quoted
 * file name and a line number out of a warning or error line. Each test walks a table of lines and
 * prints the line when a check fails; no view or document is involved.
 */
#include "simulation/OutputLineRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace simulation;

struct TColourCase {
    const char* line;
    std::vector<int> colours; // text colour of each block, all at position 0
    DWORD cookie;             // returned for incoming state 0x100
};

// Every row passes state 0x100. A plain line returns it unchanged, a warning gives 0x101, and an
// error, failure or completion line gives 0x108. A keyword must start at column 0 and be followed
// by " : ". A continuation is blanks as wide as the keyword plus its space: 8 for Warning, 6 for
// Error and 12 for Fatal Error.
TEST(OutputLineRules, LinesAreColouredByTheirPrefix) {
    const TColourCase cases[] = {
        {"plain text", {2}, 0x100},
        {"Warning : x", {2, 6}, 0x101},
        {"WARNING : upper case is a warning too", {2, 6}, 0x101},
        {"        : warning continuation", {2, 6}, 0x101},
        {"Error : y", {2, 9}, 0x108},
        {"      : error continuation", {2, 9}, 0x108},
        {"Fatal Error : z", {2, 9}, 0x108},
        {"            : fatal continuation", {2, 9}, 0x108},
        {"Simulation failed", {2, 9}, 0x108},
        {"Verilog-AMS compiler failed.", {2, 9}, 0x108},
        {"Simulation completed", {2, 6}, 0x108},
        {"simulation completed successfully", {2, 6}, 0x108},
        {"Simulation completed with 2 errors", {2}, 0x100},
        {"Simulation was stopped", {2, 6}, 0x108},
        {"Simulation stopped by user", {2, 6}, 0x108},
        {"Verilog-AMS compiler completed", {2, 6}, 0x108},
        {" Warning : indented is plain", {2}, 0x100},
        {"Warning: no blank is plain", {2}, 0x100},
        // Lines with other than ASCII near their start take the converting comparison; the
        // result is the same.
        {"Warning : \xc3\xbc" "ber", {2, 6}, 0x101},
        {"Error : \"\xc3\xa4.sp\"", {2, 9}, 0x108},
        {"\xc3\x89rror : an accent is no keyword", {2}, 0x100},
        {"Simulation completed \xe2\x9c\x93", {2, 6}, 0x108},
        {"Simulation", {2}, 0x100},
    };
    for (const TColourCase& c : cases) {
        qedit::TEXTBLOCK blocks[4] = {};
        int count = 0;
        const DWORD cookie = gParseOutputLine(c.line, static_cast<int>(std::strlen(c.line)), 0x100, blocks, count);
        EXPECT_EQ(cookie, c.cookie) << c.line;
        ASSERT_EQ(count, static_cast<int>(c.colours.size())) << c.line;
        for (int i = 0; i < count; ++i) {
            // Every block starts at position 0, so the last block sets the whole line's colour;
            // the background must follow the text colour: 2 with 17, 6 with 23 and 9 with 26.
            EXPECT_EQ(blocks[i].m_nCharPos, 0) << c.line;
            EXPECT_EQ(blocks[i].m_nColorIndex, c.colours[static_cast<std::size_t>(i)]) << c.line;
            EXPECT_EQ(blocks[i].m_nBgColorIndex, c.colours[static_cast<std::size_t>(i)] == 2 ? 17
                                                 : c.colours[static_cast<std::size_t>(i)] == 6 ? 23
                                                                                               : 26)
                << c.line;
        }
    }
}

TEST(OutputLineRules, EmptyLinesAndMissingBlockArrays) {
    int count = 0;
    // With no array and an empty line, the incoming state 5 comes back unchanged and count stays
    // 0.
    EXPECT_EQ(gParseOutputLine("", 0, 0x5, nullptr, count), 0x5u);
    EXPECT_EQ(count, 0);
    // Without an array the state is still answered and nothing is counted.
    EXPECT_EQ(gParseOutputLine("Error : x", 9, 0, nullptr, count), kOutputCookieFinal);
    EXPECT_EQ(count, 0);
    // The length bounds the line: "Warning :" cut short is plain.
    qedit::TEXTBLOCK blocks[4] = {};
    EXPECT_EQ(gParseOutputLine("Warning : x", 7, 0, blocks, count), 0u);
    EXPECT_EQ(count, 1);
    // No block goes after one that starts inside the line.
    blocks[0] = {5, 1, 1};
    count = 1;
    // One block is placed at position 5 first; count staying 1 shows that no block was added for
    // the error line.
    gParseOutputLine("Error : x", 9, 0, blocks, count);
    EXPECT_EQ(count, 1);
}

struct TLocationCase {
    const char* line;
    bool found;
    const char* file; // "old" when left as it was
    int number;
};

TEST(OutputLineRules, ErrorLocationsFollowTheLineGrammar) {
    // A location needs a double-quoted file name, the word line, spaces, a number and then more
    // text. The markers are case-sensitive and may appear anywhere in the line. The file name is
    // stored as soon as it is found: with only one quote the file stays old but 5 is still found,
    // and a trailing number or a missing word sets the file yet returns false.
    const TLocationCase cases[] = {
        {"Warning : in file \"a.sp\" at line 7 something", true, "a.sp", 7},
        {"Error : \"amp.sp\" line 12 unknown model", true, "amp.sp", 12},
        {"Fatal Error : \"f.sp\" line  3 x", true, "f.sp", 3},
        {"      : \"b.sp\" line 3 continued", true, "b.sp", 3},
        {"        : \"c.sp\" line 4 continued", true, "c.sp", 4},
        {"            : \"d.sp\" line 5 continued", true, "d.sp", 5},
        {"prefix Error : \"e.sp\" line 6 marker anywhere", true, "e.sp", 6},
        {"Warning : only \"one quote, line 5 here", true, "old", 5},
        {"Warning : \"a.sp\" line 7", false, "a.sp", -1},       // number at the end
        {"WARNING : \"a.sp\" line 7 x", false, "old", -1},       // markers are case-sensitive
        {"Warning : no quote line 7 x", false, "old", -1},
        {"Warning : \"a.sp\" no word", false, "a.sp", -1},
        {"Simulation completed", false, "old", -1},
        {"", false, "old", -1},
    };
    for (const TLocationCase& c : cases) {
        CString file("old");
        int number = -1;
        EXPECT_EQ(gGetErrorLocation(c.line, file, number), c.found) << c.line;
        EXPECT_STREQ(file.GetString(), c.file) << c.line;
        EXPECT_EQ(number, c.number) << c.line;
    }
}

} // namespace
