// What the netlist's own output lines need kept of its analyses, as ngspice's batch mode keeps it.
#include "standins/simulator/core/Netlist.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(NetlistTest, TheVectorsTheOutputLinesNeed) {
    const struct {
        const char* lines;
        bool some; // false: every vector is kept
        std::vector<std::string> vectors;
    } cases[] = {
        {".tran 1n 1u\n.print tran v(n3000)\n", true, {"v(n3000)"}},
        {".ac dec 10 1 1g\n.PRINT AC VDB(Out) v(a,b) I(V1) @m1[id] out 0\n", true,
         {"v(out)", "v(a)", "v(b)", "i(v1)", "@m1[id]", "out"}},
        {".tran 1n 1u\n.meas tran d TRIG v(in) VAL=0.5 RISE=1 TARG v(out) VAL=0.5 RISE=1\n.four 1meg v(out)\n", true,
         {"v(in)", "v(out)"}},
        {".tran 1n 1u\n.plot tran v(out) 0 1\n", true, {"v(out)"}},
        {".tran 1n 1u\n", false, {}},
        {".tran 1n 1u\n.op\n.print tran v(out)\n", false, {}},
        {".tran 1n 1u\n.meas tran x FIND out AT=1n\n", false, {}},
        {".tran 1n 1u\n.print tran 'v(a)*2'\n", false, {}},
        {".tran 1n 1u\n.meas tran y param='x*2'\n", false, {}},
        {".tran 1n 1u\n.subckt s a\nr1 a 0 1\n.ends\n.control\nprint v(a)\n.endc\n", false, {}},
        {".tran 1n 1u\n.print tran v(out)\n.include models.inc\n", true, {"v(out)"}},
        {".tran 1n 1u\n.print tran v(out)\n.include measures.inc\n", false, {}},
    };
    testsupport::TTempFolder folder;
    std::ofstream(folder / "models.inc") << ".model d1 d\n";
    std::ofstream(folder / "measures.inc") << "* more\n.MEAS tran x FIND v(a) AT=1n\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string path = folder / "n.sp";
        std::ofstream(path, std::ios::trunc) << "title\nV1 a 0 1\nR1 a out 1k\n" << c.lines << ".end\n";
        standin::TNetlist netlist;
        std::string error;
        ASSERT_TRUE(netlist.Read(path, error)) << error;
        std::vector<std::string> vectors;
        EXPECT_EQ(netlist.GetOutputVectors(vectors), c.some);
        if (c.some) {
            EXPECT_EQ(vectors, c.vectors);
        }
    }
}

} // namespace
