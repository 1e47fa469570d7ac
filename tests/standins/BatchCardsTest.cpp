// How the ngspice host reads a deck's output lines as ngspice's batch mode does, and how it
// counts the circuit ngspice lists.
#include "standins/simulator/host/BatchCards.h"
#include "standins/simulator/host/CircuitCounts.h"

#include <gtest/gtest.h>

namespace {

using namespace standin::host;

TEST(BatchCardsTest, TheVectorsAnOutputLineKeeps) {
    const struct {
        const char* arguments;
        std::vector<std::string> vectors;
    } cases[] = {
        {"v(out)", {"out"}},
        {"v(a,b) i(v1)", {"a", "b", "v1#branch"}},
        {"v( a , b )", {"a", "b"}},
        {"vdb(out) vp(out)", {"out", "out"}},
        {"inoise_spectrum", {"inoise_spectrum"}},
        {"v(in), v(out)", {"in", "out"}},
        {"I(Vdd) @m1[id]", {"Vdd#branch", "@m1[id]"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(gSavedVectors(c.arguments), c.vectors);
    }
}

TEST(BatchCardsTest, TheVectorsAMeasurementKeeps) {
    const struct {
        const char* line;
        bool some;
        std::vector<std::string> vectors;
    } cases[] = {
        {".meas tran vpeak max v(out)", true, {"out"}},
        {".meas tran d trig v(in) val=0.5 rise=1 targ v( out ) val=0.5 rise=1",
         true,
         {"in", "out"}},
        {".meas tran t when v(a)=v(b) cross=1", true, {"a", "b"}},
        {".meas ac x find i(v1) at=1k", true, {"v1#branch"}},
        // As the batch mode reads it: a measured quantity is "v" or "i" and one parenthesised
        // group, so "vdb(out)" gives "vd", which ngspice then warns it cannot save.
        {".measure dc y find vdb(out) when v(in)=1", true, {"vd", "in"}},
        {".meas tran p param='x*2'", false, {}},
        {".meas tran z max out", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> vectors;
        EXPECT_EQ(gMeasuredVectors(c.line, vectors), c.some);
        EXPECT_EQ(vectors, c.vectors);
    }
}

TEST(BatchCardsTest, OutputArgumentsInNgspicesOwnForm) {
    const struct {
        const char* argument;
        const char* fixed;
    } cases[] = {
        {"v(a,b)", "v(a)-v(b)"},
        {"v(a,0)", "v(a)"},
        {"v(0,b)", "-v(b)"},
        {"vm(a,b)", "mag(v(a)-v(b))"},
        {"vp(a,0)", "ph(v(a))"},
        {"vdb(0,b)", "db(-v(b))"},
        {"vr(a,b)", "real(v(a)-v(b))"},
        {"vi(a,b)", "imag(v(a)-v(b))"},
        {"i(vsrc)", "vsrc#branch"},
        {"v(out)", "v(out)"},
        {"vdb(out)", "vdb(out)"},
        {"out", "out"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gFixOutputArgument(c.argument), c.fixed) << c.argument;

    std::vector<std::string> plot{"v(a,b)", "(0,5)"};
    std::string error;
    ASSERT_TRUE(gFixPlotArguments(plot, error)) << error;
    EXPECT_EQ(plot,
              (std::vector<std::string>{"v(a)-v(b)", "xlimit", "0.000000e+00", "5.000000e+00"}));
    std::vector<std::string> bad{"v(a)", "(0,x)"};
    EXPECT_FALSE(gFixPlotArguments(bad, error));
    EXPECT_EQ(error, "Error: bad limits \"(0,x)\"");
}

TEST(BatchCardsTest, CommandWordsAndNumbers) {
    EXPECT_EQ(gCommandWords(".print dc v(in), v(out)"),
              (std::vector<std::string>{".print", "dc", "v(in)", "v(out)"}));
    EXPECT_EQ(gCommandWords(".print tran v(a,b) 'v(x) * 2' \"q r\""),
              (std::vector<std::string>{".print", "tran", "v(a,b)", "v(x) * 2", "\"q r\""}));
    EXPECT_EQ(gCommandWords("  a\t b  "), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gPrintNumber(0.5, -1), "5.000000e-01");
    EXPECT_EQ(gPrintNumber(-0.0005, 0), "-5.00000e-04");
    EXPECT_EQ(gPrintNumber(12.0, 3), "1.200e+01");
}

TEST(CircuitCountsTest, NodesAndDevicesOfTheExpandedCircuit) {
    // As ngspice lists a circuit with two inverter instances, a polynomial source turned into a
    // code model and a bipolar transistor with its substrate node.
    const std::vector<std::string> listing = {
        "     1 : test listing",
        "     7 : vdd vdd 0 1.8",
        "     8 : vin in 0 pulse(0 1.8 0 1n 1n 5n 10n)",
        "     4 : m.x1.m1 mid in x1.vdd x1.vdd pm w=1u l=1u",
        "     5 : m.x1.m2 mid in 0 0 nm w=1u l=1u",
        "     4 : m.x2.m1 out mid x2.vdd x2.vdd pm w=1u l=1u",
        "     5 : m.x2.m2 out mid 0 0 nm w=1u l=1u",
        "    11 : r1 out 0 1k",
        "    12 : e1 e 0 out 0 2",
        "    13 : a$poly$g1 %vd [ out 0 ] %id ( g 0 ) a$poly$g1",
        "    13 : .model a$poly$g1 spice2poly coef = [ 0 1m ]",
        "    14 : q1 c b 0 sub qm",
        "    15 : k1 l1 l2 0.5",
        "    16 : b1 bb gnd v= v(out) *   2.0000000000e+00",
        "    17 : .model pm pmos level=1",
        "    18 : .model nm nmos level=1",
        "    19 : .model qm npn",
        "    25 : .end",
    };
    const TCircuitCounts counts = gCountCircuit(listing);
    // vdd in mid x1.vdd x2.vdd out e g c b sub bb
    EXPECT_EQ(counts.mnNodes, 12);
    EXPECT_EQ(counts.mElements.mnTotal, 12);
    EXPECT_EQ(counts.mElements.mnActive, 6); // four MOSFETs, the code model, the transistor
    EXPECT_EQ(counts.mElements.mnPassive, 2);
    EXPECT_EQ(counts.mElements.mnIndependentSources, 2);
    EXPECT_EQ(counts.mElements.mnControlledSources, 2);
    EXPECT_EQ(gCountsText(counts).find("NodeCount=12\nTotalDeviceCount=12\n"), 0u);
    EXPECT_EQ(gCountCircuit({"     1 : empty"}).mnNodes, 0);
}

TEST(CircuitCountsTest, ALargeCircuitCountsEachNodeOnceWhateverItsCase) {
    // A chain whose nodes are each met on two lines, the second time in capitals, and a line of
    // another kind that names nodes already met: the set grows through many doublings.
    constexpr int kSections = 20000;
    TCircuitCounter counter;
    counter.Line("     1 : a chain");
    for (int i = 0; i < kSections; ++i) {
        const std::string from = i % 2 ? "N" + std::to_string(i) : "n" + std::to_string(i);
        counter.Line("  " + std::to_string(i + 2) + " : R" + std::to_string(i) + "\t" + from +
                     "   n" + std::to_string(i + 1) + " 1k");
    }
    counter.Line("     3 : e1 n5 0 N7 gnd 2");
    const TCircuitCounts counts = counter.Counts();
    EXPECT_EQ(counts.mnNodes, kSections + 1);
    EXPECT_EQ(counts.mElements.mnTotal, kSections + 1);
    EXPECT_EQ(counts.mElements.mnPassive, kSections);
}

} // namespace
