// The stand-in's reading of a netlist before ngspice reads it: the output lines the batch mode
// acts on, the steering lines, and the files it includes, each checked before ngspice opens it.
#include "standins/simulator/core/Netlist.h"

#include "standins/simulator/core/InputFile.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/IncludeTree.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using standin::TNetlist;

// The deck as it is handed over, line by line.
std::vector<std::string> DeckLines(const TNetlist& netlist) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(netlist.ForEachDeckLine(
        std::string::npos,
        [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        },
        error))
        << error;
    return lines;
}

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// This process's high-water mark of resident memory, in KiB.
long HighWaterMarkKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
}

std::string ReadError(const std::string& path) {
    TNetlist netlist;
    std::string error;
    EXPECT_FALSE(netlist.Read(path, error)) << path;
    return error;
}

// The measures' names are taken from the same statements, continuation lines joined.
TEST(NetlistTest, TheOutputLinesAsTheBatchModeReadsThem) {
    const struct {
        const char* lines;
        std::vector<std::string> output;
        std::set<std::string> measures;
    } cases[] = {
        {".TRAN 1n 1u\n.PRINT TRAN V(Out) ; the output\n", {".print tran v(out)"}, {}},
        {".print tran v(a)\n* between\n+ v(b) $ more\n+ i(v1)\n", {".print tran v(a) v(b) i(v1)"}, {}},
        {".op\n.tf v(out) v1\n.width out=132\n.four 1k v(out)\n.meas tran x find v(a) at=1n\n",
         {".op", ".tf v(out) v1", ".width out=132", ".four 1k v(out)",
          ".meas tran x find v(a) at=1n"},
         {"x"}},
        {".meas tran\n+ vmax max v(out)\n.MEASURE TRAN\n* its name\n+ VMin\n+ min v(out)\n",
         {".meas tran vmax max v(out)", ".measure tran vmin min v(out)"},
         {"vmax", "vmin"}},
        {".control\n.print tran v(x)\nprint v(x)\nmeas tran z max v(x)\n.endc\n.plot ac vdb(out)\n",
         {".plot ac vdb(out)"},
         {}},
        {".print dc v(a)\n.include measures.inc\n.print dc v(b)\n",
         {".print dc v(a)", ".measure dc y find v(a) at=1", ".print dc v(b)"},
         {"y"}},
        // ngspice reads on past an ".end".
        {".print dc v(a)\n.end\n.print dc v(b)\n.meas dc w find v(a) at=1\n",
         {".print dc v(a)", ".print dc v(b)", ".meas dc w find v(a) at=1"},
         {"w"}},
        {".subckt s a\n.print tran v(a)\n.ends\n", {".print tran v(a)"}, {}},
    };
    testsupport::TTempFolder folder;
    std::ofstream(folder / "measures.inc") << "* measures\n.MEASURE DC Y FIND V(A) AT=1 // done\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string path = folder / "n.sp";
        std::ofstream(path, std::ios::trunc) << "title\nV1 a 0 1\nR1 a out 1k\n" << c.lines;
        TNetlist netlist;
        std::string error;
        ASSERT_TRUE(netlist.Read(path, error)) << error;
        EXPECT_EQ(netlist.mOutputLines, c.output);
        EXPECT_EQ(netlist.mMeasureNames, c.measures);
        EXPECT_FALSE(netlist.mbChanged) << "ngspice reads the file itself";
    }
}

TEST(NetlistTest, SteeringLinesAndHeadersChangeTheDeck) {
    testsupport::TTempFolder folder;
    const std::string path = folder / "n.sp";
    std::ofstream(path) << "title\n*#standin delay=100\nR1 a 0 1k\n.options emsetup\n.op\n";
    std::ofstream(folder / "head.inc") << ".param x=1\n.print op v(a)\n";
    TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(path, error, {folder / "head.inc"})) << error;
    EXPECT_TRUE(netlist.mbChanged);
    EXPECT_EQ(netlist.Steering("delay"), "100");
    EXPECT_TRUE(netlist.mbEmSetup);
    EXPECT_EQ(DeckLines(netlist),
              (std::vector<std::string>{"title", ".include \"" + folder / "head.inc" + "\"", "*",
                                        "R1 a 0 1k", "*", ".op"}));
    EXPECT_EQ(netlist.mOutputLines, (std::vector<std::string>{".print op v(a)", ".op"}));
    EXPECT_EQ(netlist.msFirstAnalysis, "op");
    EXPECT_EQ(netlist.mCounts.mnPassive, 1);
}

TEST(NetlistTest, IncludeCirclesAreRefusedWithTheirChain) {
    testsupport::TTempFolder folder;
    const std::string self = folder / "self.sp";
    std::ofstream(self) << "self\n.include self.sp\n.op\n";
    EXPECT_EQ(ReadError(self), "The netlist includes itself: " + self + " -> " + self);

    std::ofstream(folder / "a.sp") << "a\n.inc 'b.inc'\n";
    std::ofstream(folder / "b.inc") << "r1 1 0 1\n.include \"sub/c.inc\"\n";
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sub/c.inc") << ".include ../b.inc\n";
    EXPECT_EQ(ReadError(folder / "a.sp"), "The netlist includes itself: " + folder / "a.sp" +
                                              " -> " + folder / "b.inc" + " -> " +
                                              folder / "sub/c.inc" + " -> " + folder / "b.inc");

    // A library that takes its own sections is no circle; a section that takes itself is.
    std::ofstream(folder / "models.lib") << ".lib tt\n.lib models.lib nmos\n.endl\n"
                                         << ".lib nmos\n.model n1 nmos\n.endl\n"
                                         << ".lib loop\n.lib 'models.lib' loop\n.endl\n";
    std::ofstream(folder / "lib.sp") << "lib\n.lib models.lib tt\n.op\n";
    TNetlist netlist;
    std::string error;
    EXPECT_TRUE(netlist.Read(folder / "lib.sp", error)) << error;
    EXPECT_EQ(netlist.mIncludes, std::vector<std::string>{folder / "models.lib"});
    std::ofstream(folder / "loop.sp") << "loop\n.LIB models.lib LOOP\n.op\n";
    EXPECT_EQ(ReadError(folder / "loop.sp"), "The netlist includes itself: " + folder / "loop.sp" +
                                                 " -> " + folder / "models.lib (loop)" + " -> " +
                                                 folder / "models.lib (loop)");
}

TEST(NetlistTest, OnlyRegularFilesAreRead) {
    testsupport::TTempFolder folder;
    const std::string fifo = folder / "pipe.sp";
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    const struct {
        std::string include;
        std::string error;
    } cases[] = {
        {"/dev/zero", "Cannot read the included file \"/dev/zero\": it is a device"},
        {fifo, "Cannot read the included file \"" + fifo + "\": it is a pipe"},
        {folder / "", "Cannot read the included file \"" + folder / "" + "\": it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        const std::string path = folder / "n.sp";
        std::ofstream(path, std::ios::trunc) << "title\n.include " << c.include << "\n.op\n";
        std::string error;
        EXPECT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] { error = ReadError(path); }));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] { error = ReadError(fifo); }));
    EXPECT_EQ(error, "Cannot read the netlist \"" + fifo + "\": it is a pipe");
    EXPECT_EQ(ReadError("/dev/zero"), "Cannot read the netlist \"/dev/zero\": it is a device");
    const std::string empty = folder / "empty.sp";
    std::ofstream(empty).flush();
    EXPECT_EQ(ReadError(empty), "The netlist \"" + empty + "\" is empty");

    // A file that is not there is ngspice's to report.
    std::ofstream(folder / "missing.sp") << "title\n.include nowhere.inc\n.op\n";
    TNetlist netlist;
    EXPECT_TRUE(netlist.Read(folder / "missing.sp", error)) << error;
}

// An include tree that doubles at each level, under the depth limit and without a circle, fails
// at once at the bound of the whole: the files it includes, or the bytes they hold.
TEST(NetlistTest, AnIncludeTreeThatGrowsAtEachLevelFailsAtTheBoundOfTheWhole) {
    const struct {
        int levels;
        std::string leaf;
        std::string error;
    } cases[] = {
        {30, "R1 a 0 1k\n",
         "The netlist includes too many files: more than 100000, counting each file as often as it "
         "is included (the last was \""},
        // 2^13 copies of a 1 MiB leaf are twice the bytes allowed, in a few thousand files.
        {13, Repeated("*" + std::string(64 * 1024 - 2, 'x') + "\n", 16),
         "The netlist is too long with the files it includes: more than 4096 MiB, counting each "
         "file as often as it is included (reading stopped in \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        testsupport::TTempFolder folder;
        const std::string netlist =
            testsupport::gWriteDoublingTree(folder.Path(), c.levels, c.leaf);
        const std::string error = ReadError(netlist);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

// The caller is asked between files whether to go on; its no ends the reading there.
TEST(NetlistTest, ReadingStopsWhenTheCallerSaysSo) {
    testsupport::TTempFolder folder;
    const std::string netlist = testsupport::gWriteDoublingTree(folder.Path(), 30);
    int asked = 0;
    TNetlist reader;
    std::string error;
    EXPECT_FALSE(reader.Read(netlist, error, {}, [&asked] { return ++asked < 3; }));
    EXPECT_EQ(error, "The reading of the netlist was stopped");
    EXPECT_EQ(asked, 3);

    // A long file of one's own is asked about as it is read too.
    const std::string flat = folder / "flat.sp";
    {
        std::ofstream out(flat);
        out << "flat\n";
        for (int i = 0; i < 100000; ++i)
            out << "R" << i << " a 0 1k\n";
    }
    asked = 0;
    EXPECT_FALSE(reader.Read(flat, error, {}, [&asked] { return ++asked < 2; }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(reader.Read(flat, error, {}, [] { return true; })) << error;
    EXPECT_EQ(reader.mCounts.mnPassive, 100000);
}

// A file past the input limit is refused before a byte of it is read, as the netlist, a file it
// includes or a header; the sparse file takes no room on the disk.
TEST(NetlistTest, AFileLongerThanTheInputLimitIsRefusedUnread) {
    testsupport::TTempFolder folder;
    const std::string huge = folder / "huge.inc";
    std::ofstream(huge).close();
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(standin::kMaxInputFileBytes + 1)), 0);
    std::ofstream(folder / "n.sp") << "title\n.include huge.inc\n.op\n";
    std::ofstream(folder / "plain.sp") << "title\n.op\n";
    const std::string tooLong = "\": it is longer than 1024 MiB";
    EXPECT_EQ(ReadError(huge), "Cannot read the netlist \"" + huge + tooLong);
    EXPECT_EQ(ReadError(folder / "n.sp"), "Cannot read the included file \"" + huge + tooLong);
    TNetlist netlist;
    std::string error;
    EXPECT_FALSE(netlist.Read(folder / "plain.sp", error, {huge}));
    EXPECT_EQ(error, "Cannot read the header file \"" + huge + tooLong);
    std::vector<std::string> lines;
    EXPECT_FALSE(standin::gReadInputLines(huge, "the log", lines, error));
    EXPECT_EQ(error, "Cannot read the log \"" + huge + tooLong);
}

// A netlist of tens of megabytes and the file it includes are read, and a changed deck handed
// over, holding about a line at a time, not their lines.
TEST(NetlistTest, ReadingAndHandingOverHoldNoMoreThanAFewLines) {
    testsupport::TTempFolder folder;
    const auto write = [](const std::string& path, const std::string& head) {
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::fputs(head.c_str(), out);
        char line[64];
        for (int i = 0; i < 1500000; ++i) {
            const int n = std::snprintf(line, sizeof line, "R%d n%d n%d 1k\n", i, i, i + 1);
            std::fwrite(line, 1, static_cast<std::size_t>(n), out);
        }
        std::fclose(out);
    };
    write(folder / "part.inc", "");
    write(folder / "n.sp", "title\n.include part.inc\n");
    write(folder / "changed.sp", "title\n*#standin delay=1\n.include part.inc\n");
    const long before = HighWaterMarkKb();
    ASSERT_GT(before, 0);
    TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(folder / "n.sp", error)) << error;
    EXPECT_FALSE(netlist.mbChanged);
    EXPECT_EQ(netlist.mCounts.mnPassive, 1500000);
    ASSERT_TRUE(netlist.Read(folder / "changed.sp", error)) << error;
    ASSERT_TRUE(netlist.mbChanged);
    std::size_t lines = 0;
    std::size_t bytes = 0;
    ASSERT_TRUE(netlist.ForEachDeckLine(
        std::string::npos,
        [&](std::string_view line) {
            ++lines;
            bytes += line.size() + 1;
            return true;
        },
        error))
        << error;
    EXPECT_EQ(lines, 1500003u);
    EXPECT_GT(bytes, 30u << 20) << "the deck is tens of megabytes";
    EXPECT_LT(HighWaterMarkKb() - before, 16 * 1024) << "KiB more at the peak";
}

// A line longer than the caller takes fails the hand-over, naming the file and line.
TEST(NetlistTest, ADeckLineLongerThanTheLimitIsNamed) {
    testsupport::TTempFolder folder;
    const std::string path = folder / "n.sp";
    std::ofstream(path) << "title\n*#standin delay=1\n* " << std::string(98, 'x') << "\n.op\n";
    TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(path, error)) << error;
    std::vector<std::string> handed;
    EXPECT_FALSE(netlist.ForEachDeckLine(
        64,
        [&](std::string_view line) {
            handed.emplace_back(line);
            return true;
        },
        error));
    EXPECT_EQ(error, "Line 3 of \"" + path +
                         "\" is 100 bytes long: ngspice is handed lines of at "
                         "most 64 bytes");
    EXPECT_EQ(handed, (std::vector<std::string>{"title", "*"}));
}

} // namespace
