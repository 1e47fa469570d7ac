// The stand-in's reading of a netlist before ngspice reads it: the output lines the batch mode
// acts on, the steering lines, and the files it includes, each checked before ngspice opens it.
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ShowCommand.h"

#include "tests/support/FifoGuard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using standin::TNetlist;

std::string ReadError(const std::string& path) {
    TNetlist netlist;
    std::string error;
    EXPECT_FALSE(netlist.Read(path, error)) << path;
    return error;
}

TEST(NetlistTest, TheOutputLinesAsTheBatchModeReadsThem) {
    const struct {
        const char* lines;
        std::vector<std::string> output;
    } cases[] = {
        {".TRAN 1n 1u\n.PRINT TRAN V(Out) ; the output\n", {".print tran v(out)"}},
        {".print tran v(a)\n* between\n+ v(b) $ more\n+ i(v1)\n", {".print tran v(a) v(b) i(v1)"}},
        {".op\n.tf v(out) v1\n.width out=132\n.four 1k v(out)\n.meas tran x find v(a) at=1n\n",
         {".op", ".tf v(out) v1", ".width out=132", ".four 1k v(out)",
          ".meas tran x find v(a) at=1n"}},
        {".control\n.print tran v(x)\nprint v(x)\n.endc\n.plot ac vdb(out)\n",
         {".plot ac vdb(out)"}},
        {".print dc v(a)\n.include measures.inc\n.print dc v(b)\n",
         {".print dc v(a)", ".measure dc y find v(a) at=1", ".print dc v(b)"}},
        {".print dc v(a)\n.end\n.print dc v(b)\n", {".print dc v(a)"}},
        {".subckt s a\n.print tran v(a)\n.ends\n", {".print tran v(a)"}},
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
    EXPECT_EQ(netlist.mLines,
              (std::vector<std::string>{"title", ".include \"" + folder / "head.inc" + "\"", "*",
                                        "R1 a 0 1k", "*", ".op"}));
    EXPECT_EQ(netlist.mOutputLines, (std::vector<std::string>{".print op v(a)", ".op"}));
    EXPECT_EQ(netlist.msFirstAnalysis, "op");
    EXPECT_EQ(netlist.mCounts.mnPassive, 1);
}

// A control block's "show" that would ask a source for everything is given to ngspice in its safe
// form, continuation lines and all; every other line stays as written.
TEST(NetlistTest, AControlBlocksShowIsMadeSafe) {
    testsupport::TTempFolder folder;
    const std::string path = folder / "n.sp";
    std::ofstream(path) << "title\nV1 a 0 1\nR1 a 0 1k\n.control\nshow r1 : resistance\nop\n"
                           "show\n* the source\n+ v1\nshowmod all\n.endc\n.end\n";
    TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(path, error)) << error;
    EXPECT_TRUE(netlist.mbChanged);
    std::vector<std::string> safe;
    ASSERT_TRUE(standin::gSafeShowLines("show v1", safe));
    std::vector<std::string> expected{"title", "V1 a 0 1", "R1 a 0 1k", ".control",
                                      "show r1 : resistance", "op"};
    expected.insert(expected.end(), safe.begin(), safe.end());
    expected.insert(expected.end(), {"showmod all", ".endc", ".end"});
    EXPECT_EQ(netlist.mLines, expected);
    EXPECT_EQ(netlist.msFirstAnalysis, "op");

    std::ofstream(path, std::ios::trunc) << "title\nR1 a 0 1k\n.control\nshow r1\n.endc\n";
    ASSERT_TRUE(netlist.Read(path, error)) << error;
    EXPECT_FALSE(netlist.mbChanged) << "ngspice reads the file itself";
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

} // namespace
