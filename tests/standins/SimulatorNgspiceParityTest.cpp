// The stand-in against `ngspice -b` on the same netlists: what ngspice prints for a run (its
// control blocks' output, printed tables, measures) reaches the stand-in's log.
#include "StandinTestSupport.h"

namespace {

using namespace standintest;

class SimulatorNgspiceParityTest : public StandinTest {};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(SimulatorNgspiceParityTest, ExamplesPrintWhatNgspicePrints) {
    const struct {
        const char* example;
        std::vector<std::string> expected; // lines ngspice's output must hold, to keep it honest
    } cases[] = {
        {"rc_ac_control.sp",
         {"f3db = 1.587800e+05", "Kept As Written", "corner found at 158780 Hz"}},
        {"rc_tran_print_meas.sp",
         {"Index time v(out) v1#branch", "vpeak = 9.933375e-01 at= 1.500100e-05"}},
        {"rc_print_after_control.sp",
         {"Index frequency vdb(out) vp(out)", "15 1.000000e+06 -1.60722e+01 -1.41297e+00"}},
        {"rc_fourier_plot.sp", {"Fourier analysis for v(out):", "Legend: + = v(out)"}},
        {"xspice_gain.sp", {"vmax = 2.599613e+00 at= 2.528000e-04"}},
        {"rc_print_difference.sp",
         {"Index time v(in)-v(out) v1#branch", "Legend: + = v(in)-v(out)",
          "Fourier analysis for v(in,out):"}},
    };
    std::uint64_t job = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const std::string netlist = Example(std::string("ngspice/") + c.example, c.example);
        // Its exit code says whether the netlist's own analyses ran after the control block.
        ASSERT_GE(RunNgspiceBatch(netlist, mFolder / "ngspice.txt"), 0);
        const std::vector<std::string> reference = NgspicePrintedLines(ReadFile(mFolder / "ngspice.txt"));
        EXPECT_TRUE(MissingLines(c.expected, Joined(reference)).empty()) << Joined(reference);

        TRecordingServer server;
        EXPECT_EQ(Run({"-database", mFolder / "db", "-uri", server.Uri(), "-job_id", std::to_string(job), netlist}), 0);
        ASSERT_TRUE(server.WaitForSignal(job++));
        const std::string log = ReadFile(mFolder / ("db/" + std::filesystem::path(c.example).stem().string() + ".log"));
        EXPECT_EQ(Joined(MissingLines(reference, log)), "") << log;
        EXPECT_EQ(log.find("initialization file"), std::string::npos) << "ngspice's standard initialisation ran";
    }
}

} // namespace
