// Every kind of device ngspice knows (its "devhelp" list: the built-in devices, the numerical
// devices, the analog, digital and hybrid code models) and the elements ngspice adds by itself,
// each in a small deck with a bias point, run alone, with its device's current probed, with every
// current probed and with ".options savecurrents", through the simulator and through `ngspice -b`:
// the same exit code, the same device and model tables in the same order, and ngspice's standard
// error lines in the log.
#include "StandinTestSupport.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace standintest;

// One device kind under test, with the deck that exercises it and what ngspice -b is expected to
// do with that deck.
struct TKind {
    TKind(std::string name, std::string device, std::string circuit, std::string table = {},
          std::map<std::string, int> failures = {}, std::vector<std::string> lost = {})
        : msName(std::move(name)), msDevice(std::move(device)), msCircuit(std::move(circuit)),
          msTable(std::move(table)), mFailures(std::move(failures)), mLost(std::move(lost)) {}

    std::string msName;    // ngspice's name of the kind, or what the deck makes ngspice add
    std::string msDevice;  // the device whose current is probed
    std::string msCircuit; // without its title, analysis and end
    std::string msTable;   // the table ngspice -b must print alone; the kind's own when empty
    // The variants ngspice -b itself ends with an error, with its exit code (-1: by a signal).
    std::map<std::string, int> mFailures;
    // Lines ngspice -b prints that ngspice's shared library loses (README): a piece of text that
    // follows a line feed within one print call.
    std::vector<std::string> mLost;
};

// Lets gtest print a kind by its name in failure output instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const TKind& kind) {
    return out << kind.msName;
}

// The files the code models read.
const std::pair<const char*, const char*> kFiles[] = {
    {"source.txt", "0 0.5\n1 1\n"},
    {"dsource.txt", "0 0s\n1e-3 1s\n"},
    {"state.txt", "0 0s 1 0\n0 0s 0 1\n1 1s 1 1\n1 1s 0 0\n"},
    {"table2.txt", "4\n4\n0 1 2 3\n0 1 2 3\n0 1 2 3\n1 2 3 4\n2 3 4 5\n3 4 5 6\n"},
    {"table3.txt",
     "4\n3\n2\n0 1 2 3\n0 1 2\n0 2\n0 1 2 3\n1 2 3 4\n2 3 4 5\n1 2 3 4\n2 3 4 5\n3 4 5 6\n"},
};

// A MOSFET biased on, but for its model's level and parameters; digital inputs from two sources
// and the output of a gate "y" to a load.
const std::string kMosfet = "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos ";
// Two analog levels that an adc_bridge turns into the digital nodes d1 and d2, which the digital
// kinds take as inputs.
const std::string kDigitalInputs = "v1 in 0 dc 1\nv2 in2 0 dc 0\na0 [in in2] [d1 d2] ab\n"
                                   ".model ab adc_bridge(in_low=0.5 in_high=0.5)\n";
// Starts with a newline because it is appended straight after a .model line without parameters.
// The test adds the newline after the circuit.
const std::string kDigitalOutput = "\naz [y] [out] da\nr1 out 0 1k\n.model da dac_bridge";

// Built once, on first call, and shared by every parameter instance, since `ValuesIn` keeps
// references into it.
const std::vector<TKind>& Kinds() {
    // Most entries use only the first three fields. SOI3 ends by a signal under savecurrents and
    // loses a piece of text. spice2poly and ValueSources fail the probe variant with exit code 1.
    // AutoBridge wires analog nodes straight to a digital gate and expects an adc_bridge table.
    // ValueSources expects ASRC tables for its value expressions, and SubcircuitProbe probes a
    // subcircuit instance and expects the Resistor table.
    static const std::vector<TKind> kinds = {
        {"URC", "u1",
         "v1 in 0 dc 1\nu1 in out 0 um l=50u n=4\nr1 out 0 1k\n.model um urc(k=1.2 fmax=1g "
         "rperl=1k cperl=1e-15)"},
        {"ASRC", "b1", "v1 in 0 dc 1\nb1 out 0 v=v(in)*2\nr1 out 0 1k"},
        {"BJT", "q1", "vc c 0 5\nvb b 0 0.7\nq1 c b 0 qm\n.model qm npn(bf=100)"},
        {"BSIM1", "m1", kMosfet + "level=4 tox=0.03 vfb=-1 phi=0.8 k1=1.3 muz=600 vdd=5"},
        {"BSIM2", "m1",
         kMosfet + "level=5 tox=0.03 vfb=-1 phi=0.8 k1=1.3 mu0=600 vdd=5 vgg=5 vbb=-5"},
        {"BSIM3", "m1", kMosfet + "level=8 version=3.3.0"},
        {"BSIM3v0", "m1", kMosfet + "level=8 version=3.0"},
        {"BSIM3v1", "m1", kMosfet + "level=8 version=3.1"},
        {"BSIM3v32", "m1", kMosfet + "level=8 version=3.2.4"},
        {"B4SOI", "m1", kMosfet + "level=10"},
        {"BSIM4", "m1", kMosfet + "level=14 version=4.8"},
        {"BSIM4v5", "m1", kMosfet + "level=14 version=4.5"},
        {"BSIM4v6", "m1", kMosfet + "level=14 version=4.6"},
        {"BSIM4v7", "m1", kMosfet + "level=14 version=4.7"},
        {"B3SOIPD", "m1", kMosfet + "level=57"},
        {"B3SOIFD", "m1", kMosfet + "level=55"},
        {"B3SOIDD", "m1", kMosfet + "level=56"},
        {"Capacitor", "c1", "v1 in 0 dc 1\nr1 in out 1k\nc1 out 0 1n"},
        {"CCCS", "f1", "v1 in 0 dc 1\nr1 in 0 1k\nf1 out 0 v1 2\nr2 out 0 1k"},
        {"CCVS", "h1", "v1 in 0 dc 1\nr1 in 0 1k\nh1 out 0 v1 100\nr2 out 0 1k"},
        {"CplLines", "p1",
         "v1 in 0 dc 1\nr1 in a 50\nr2 in b 50\np1 a b 0 c d 0 pm\nr3 c 0 50\nr4 d 0 50\n.model pm "
         "cpl r=0.1 0 0.1 l=1e-7 1e-8 1e-7 g=0 0 0 c=1e-10 -1e-11 1e-10 length=0.1"},
        {"CSwitch", "w1",
         "v1 in 0 dc 1\nr1 in 0 1k\nv2 a 0 1\nw1 a b v1 wm\nr2 b 0 1k\n.model wm csw(it=0.5m "
         "ih=0.1m ron=1 roff=1meg)"},
        {"Diode", "d1", "v1 in 0 dc 1\nr1 in a 1k\nd1 a 0 dm\n.model dm d(is=1e-14)"},
        {"HFET1", "z1", "vd d 0 1\nvg g 0 0\nz1 d g 0 zm l=1u w=10u\n.model zm nhfet level=5"},
        {"HFET2", "z1", "vd d 0 1\nvg g 0 0\nz1 d g 0 zm l=1u w=10u\n.model zm nhfet level=6"},
        {"hicum2", "q1", "vc c 0 2\nvb b 0 0.8\nq1 c b 0 0 qm\n.model qm npn level=8"},
        {"HiSIM2", "m1", kMosfet + "level=68"},
        {"HiSIMHV1", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=10u w=10u\n.model mm nmos level=73 "
         "version=1.2.4"},
        {"HiSIMHV2", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=10u w=10u\n.model mm nmos level=73 "
         "version=2.2.0"},
        {"Inductor", "l1", "v1 in 0 dc 1\nr1 in a 1k\nl1 a 0 1u"},
        {"mutual", "l1", "v1 in 0 dc 1\nr1 in a 1k\nl1 a 0 1u\nl2 b 0 1u\nr2 b 0 1k\nk1 l1 l2 0.5"},
        {"Isource", "i1", "i1 0 a dc 1m\nr1 a 0 1k"},
        {"JFET", "j1", "vd d 0 5\nvg g 0 -1\nj1 d g 0 jm\n.model jm njf(vto=-2)"},
        {"JFET2", "j1", "vd d 0 5\nvg g 0 -1\nj1 d g 0 jm\n.model jm njf(level=2 vto=-2)"},
        {"LTRA", "o1",
         "v1 in 0 dc 1\nr1 in a 50\no1 a 0 b 0 om\nr2 b 0 50\n.model om ltra(r=0.1 l=1e-7 g=0 "
         "c=1e-10 len=1)"},
        {"MES", "z1", "vd d 0 1\nvg g 0 0\nz1 d g 0 zm area=1\n.model zm nmf level=1"},
        {"MESA", "z1", "vd d 0 1\nvg g 0 0\nz1 d g 0 zm l=1u w=10u\n.model zm nmf level=2"},
        {"Mos1", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos(level=1 vto=0.7 "
         "kp=1e-4)"},
        {"Mos2", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos(level=2 vto=0.7 "
         "kp=1e-4)"},
        {"Mos3", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos(level=3 vto=0.7 "
         "kp=1e-4)"},
        {"Mos6", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos(level=6 vto=0.7)"},
        {"Mos9", "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 mm l=1u w=10u\n.model mm nmos(level=9 vto=0.7 "
         "kp=1e-4)"},
        {"Resistor", "r1", "v1 in 0 dc 1\nr1 in 0 1k"},
        {"SOI3",
         "m1",
         "vd d 0 1.8\nvg g 0 1.2\nm1 d g 0 0 0 t mm l=1u w=10u\nrt t 0 1k\n.model mm nsoi level=60 "
         "tof=20n tob=400n tb=100n nsub=1e15 vto=0.5 kp=1e-4",
         "",
         {{"savecurrents", -1}},
         {"for this model to be valid"}},
        {"Switch", "s1",
         "v1 in 0 dc 1\nvc c 0 1\ns1 in out c 0 sm\nr1 out 0 1k\n.model sm sw(vt=0.5 ron=1 "
         "roff=1meg)"},
        {"Tranline", "t1", "v1 in 0 dc 1\nr1 in a 50\nt1 a 0 b 0 z0=50 td=1n\nr2 b 0 50"},
        {"TransLine", "y1",
         "v1 in 0 dc 1\nr1 in a 50\ny1 a 0 b 0 ym\nr2 b 0 50\n.model ym txl r=0.1 l=1e-7 g=0 "
         "c=1e-10 length=0.1"},
        {"VBIC", "q1", "vc c 0 5\nvb b 0 0.7\nq1 c b 0 qm\n.model qm npn(level=4)"},
        {"VCCS", "g1", "v1 in 0 dc 1\nr1 in 0 1k\ng1 out 0 in 0 1m\nr2 out 0 1k"},
        {"VCVS", "e1", "v1 in 0 dc 1\nr1 in 0 1k\ne1 out 0 in 0 2\nr2 out 0 1k"},
        {"Vsource", "v1", "v1 in 0 dc 1\nr1 in 0 1k"},
        {"VDMOS", "m1", "vd d 0 5\nvg g 0 5\nm1 d g 0 mm\n.model mm vdmos(vto=2 kp=1)"},
        {"NUMD", "d1",
         "v1 in 0 dc 0.5\nd1 in 0 dm area=100\n.model dm numd level=1\n+ options defa=1p\n+ x.mesh "
         "loc=0.0 n=1\n+ x.mesh loc=1.3 n=41\n+ domain num=1 material=1\n+ material num=1 "
         "silicon\n+ doping unif p.type conc=1e17 x.l=0.0 x.h=0.5\n+ doping unif n.type conc=1e16 "
         "x.l=0.5 x.h=1.3"},
        {"NUMD2", "d1",
         "v1 in 0 dc 0.5\nd1 in 0 dm w=1u\n.model dm numd level=2\n+ options defw=1u\n+ x.mesh "
         "loc=0.0 n=1\n+ x.mesh loc=1.0 n=11\n+ y.mesh loc=0.0 n=1\n+ y.mesh loc=1.3 n=21\n+ "
         "domain num=1 material=1\n+ material num=1 silicon\n+ electrode num=1 x.l=0.0 x.h=1.0 "
         "y.l=0.0 y.h=0.0\n+ electrode num=2 x.l=0.0 x.h=1.0 y.l=1.3 y.h=1.3\n+ doping unif p.type "
         "conc=1e17 y.l=0.0 y.h=0.5\n+ doping unif n.type conc=1e16 y.l=0.5 y.h=1.3"},
        {"NBJT", "q1",
         "vc c 0 2\nvb b 0 0.7\nq1 c b 0 qm area=1\n.model qm nbjt level=1\n+ options "
         "base.depth=0.2 base.area=0.1 base.length=0.1 defa=1p\n+ x.mesh loc=0.0 n=1\n+ x.mesh "
         "loc=0.1 n=11\n+ x.mesh loc=0.3 n=31\n+ x.mesh loc=1.0 n=51\n+ domain num=1 material=1\n+ "
         "material num=1 silicon\n+ doping unif n.type conc=1e19 x.l=0.0 x.h=0.1\n+ doping unif "
         "p.type conc=1e17 x.l=0.1 x.h=0.3\n+ doping unif n.type conc=1e16 x.l=0.3 x.h=1.0"},
        {"NBJT2", "q1",
         "vc c 0 2\nvb b 0 0.7\nq1 c b 0 qm w=1u\n.model qm nbjt level=2\n+ options defw=1u\n+ "
         "x.mesh l=0.0 n=1\n+ x.mesh l=1.0 n=11\n+ y.mesh l=0.0 n=1\n+ y.mesh l=0.1 n=4\n+ y.mesh "
         "l=0.3 n=8\n+ y.mesh l=1.0 n=14\n+ domain num=1 material=1\n+ material num=1 silicon\n+ "
         "elec num=1 x.l=0.0 x.h=1.0 y.l=1.0 y.h=1.0\n+ elec num=2 x.l=0.0 x.h=0.4 y.l=0.0 "
         "y.h=0.0\n+ elec num=3 x.l=0.6 x.h=1.0 y.l=0.0 y.h=0.0\n+ doping unif n.type conc=1e16\n+ "
         "doping unif p.type conc=1e17 y.l=0.0 y.h=0.3\n+ doping unif n.type conc=1e19 x.l=0.6 "
         "x.h=1.0 y.l=0.0 y.h=0.1"},
        {"NUMOS", "m1",
         "vd d 0 1\nvg g 0 1\nm1 d g 0 0 mm w=1u\n.model mm numos\n+ x.mesh l=0.0 n=1\n+ x.mesh "
         "l=0.5 n=4\n+ x.mesh l=1.5 n=10\n+ x.mesh l=2.0 n=13\n+ y.mesh l=-0.02 n=1\n+ y.mesh "
         "l=0.0 n=3\n+ y.mesh l=0.3 n=8\n+ y.mesh l=1.0 n=12\n+ region num=1 material=1 y.l=0.0\n+ "
         "material num=1 silicon\n+ region num=2 material=2 y.h=0.0 x.l=0.5 x.h=1.5\n+ material "
         "num=2 oxide\n+ elec num=1 x.l=1.5 x.h=2.0 y.l=0.0 y.h=0.0\n+ elec num=2 x.l=0.5 x.h=1.5 "
         "iy.l=1 iy.h=1\n+ elec num=3 x.l=0.0 x.h=0.5 y.l=0.0 y.h=0.0\n+ elec num=4 x.l=0.0 "
         "x.h=2.0 y.l=1.0 y.h=1.0\n+ doping unif p.type conc=1e16\n+ doping unif n.type conc=1e19 "
         "x.l=0.0 x.h=0.5 y.l=0.0 y.h=0.2\n+ doping unif n.type conc=1e19 x.l=1.5 x.h=2.0 y.l=0.0 "
         "y.h=0.2"},
        {"spice2poly",
         "e1",
         "v1 in 0 dc 1\nr1 in 0 1k\ne1 out 0 poly(1) in 0 0 2 0.5\nr2 out 0 1k",
         "",
         {{"probe", 1}},
         {}},
        {"climit", "a1",
         "v1 in 0 dc 1\nvp p 0 2\nvn n 0 -2\na1 in p n out cl\nr1 out 0 1k\n.model cl "
         "climit(in_offset=0 gain=1 upper_delta=0.1 lower_delta=0.1 limit_range=0.1)"},
        {"divide", "a1",
         "v1 in 0 dc 1\nv2 den 0 2\na1 in den out dv\nr1 out 0 1k\n.model dv "
         "divide(den_lower_limit=1e-10)"},
        {"d_dt", "a1",
         "v1 in 0 dc 1\na1 in out dd\nr1 out 0 1k\n.model dd d_dt(gain=1 out_lower_limit=-10 "
         "out_upper_limit=10)"},
        {"gain", "a1", "v1 in 0 dc 1\na1 in out gm\nr1 out 0 1k\n.model gm gain(gain=2)"},
        {"hyst", "a1",
         "v1 in 0 dc 1\na1 in out hm\nr1 out 0 1k\n.model hm hyst(in_low=0 in_high=2 hyst=0.1 "
         "out_lower_limit=0 out_upper_limit=5)"},
        {"ilimit", "a1",
         "v1 in 0 dc 1\nvp p 0 5\nvn n 0 -5\na1 in p n out il\nr1 out 0 1k\n.model il "
         "ilimit(gain=1m r_out_source=1 r_out_sink=1 i_limit_source=1m i_limit_sink=1m "
         "v_pwr_range=0.1 i_source_range=1e-6 i_sink_range=1e-6 r_out_domain=1e-6)"},
        {"int", "a1",
         "v1 in 0 dc 1\na1 in out im\nr1 out 0 1k\n.model im int(gain=1 out_lower_limit=-10 "
         "out_upper_limit=10 out_ic=0)"},
        {"limit", "a1",
         "v1 in 0 dc 1\na1 in out lm\nr1 out 0 1k\n.model lm limit(gain=2 out_lower_limit=-1 "
         "out_upper_limit=1)"},
        {"mult", "a1", "v1 in 0 dc 1\nv2 b 0 2\na1 [in b] out mm\nr1 out 0 1k\n.model mm mult"},
        {"multi_input_pwl", "a1",
         "v1 in 0 dc 1\nv2 b 0 2\na1 [%vd(in 0) %vd(b 0)] %vd(out 0) mp\nr1 out 0 1k\n.model mp "
         "multi_input_pwl(x=[0 1 2] y=[0 1 4] model=\"and\")"},
        {"oneshot", "a1",
         "v1 clk 0 dc 0\na1 clk 0 0 out os\nr1 out 0 1k\n.model os oneshot(cntl_array=[0 1] "
         "pw_array=[1u 1u] out_low=0 out_high=1)"},
        {"pwl", "a1",
         "v1 in 0 dc 1\na1 in out pm\nr1 out 0 1k\n.model pm pwl(x_array=[0 1 2] y_array=[0 2 3])"},
        {"sine", "a1",
         "v1 in 0 dc 1\na1 in out sm\nr1 out 0 1k\n.model sm sine(cntl_array=[0 1] freq_array=[1k "
         "2k] out_low=-1 out_high=1)"},
        {"slew", "a1",
         "v1 in 0 dc 1\na1 in out sm\nr1 out 0 1k\n.model sm slew(rise_slope=1e6 fall_slope=1e6)"},
        {"square", "a1",
         "v1 in 0 dc 1\na1 in out sm\nr1 out 0 1k\n.model sm square(cntl_array=[0 1] "
         "freq_array=[1k 2k] out_low=0 out_high=1)"},
        {"summer", "a1",
         "v1 in 0 dc 1\nv2 b 0 2\na1 [in b] out sm\nr1 out 0 1k\n.model sm summer(in_gain=[1 1] "
         "out_gain=1)"},
        {"s_xfer", "a1",
         "v1 in 0 dc 1\na1 in out sx\nr1 out 0 1k\n.model sx s_xfer(num_coeff=[1] den_coeff=[1 1] "
         "int_ic=[0])"},
        {"triangle", "a1",
         "v1 in 0 dc 1\na1 in out tm\nr1 out 0 1k\n.model tm triangle(cntl_array=[0 1] "
         "freq_array=[1k 2k] out_low=0 out_high=1)"},
        {"filesource", "a1",
         "a1 %vd([out 0]) fs\nr1 out 0 1k\n.model fs filesource(file=\"source.txt\" amploffset=[0] "
         "amplscale=[1] timeoffset=0 timescale=1 timerelative=false amplstep=false)"},
        {"delay", "a1",
         "v1 in 0 dc 1\nvc c 0 0\na1 in out c dl\nr1 out 0 1k\n.model dl delay(delay=1u "
         "buffer_size=1024)"},
        {"pwlts", "a1",
         "a1 out pt\nr1 out 0 1k\n.model pt pwlts(x_array=[0 1m 2m] y_array=[1 2 3])"},
        {"adc_bridge", "a1",
         "v1 in 0 dc 1\na1 [in] [d] ab\na2 [d] [out] da\nr1 out 0 1k\n.model ab "
         "adc_bridge(in_low=0.5 in_high=0.5)\n.model da dac_bridge(out_low=0 out_high=1)"},
        {"dac_bridge", "a2",
         "v1 in 0 dc 1\na1 [in] [d] ab\na2 [d] [out] da\nr1 out 0 1k\n.model ab "
         "adc_bridge(in_low=0.5 in_high=0.5)\n.model da dac_bridge(out_low=0 out_high=1)"},
        {"bidi_bridge", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\nvd dir 0 dc 0\na0 [dir] [ddir] ab\na1 [a] [d] [ddir] bb\na2 d "
         "y inv\na3 [y] [out] da\nr1 out 0 1k\n.model ab adc_bridge(in_low=0.5 "
         "in_high=0.5)\n.model bb bidi_bridge(direction=0)\n.model inv d_inverter\n.model da "
         "dac_bridge"},
        {"d_and", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_and" + kDigitalOutput},
        {"d_buffer", "a1", kDigitalInputs + "a1 d1 y dm\n.model dm d_buffer" + kDigitalOutput},
        {"d_dff", "a1",
         kDigitalInputs + "a1 d1 d2 ~d2 ~d2 y yb dm\n.model dm d_dff" + kDigitalOutput},
        {"d_dlatch", "a1",
         kDigitalInputs + "a1 d1 d2 ~d2 ~d2 y yb dm\n.model dm d_dlatch" + kDigitalOutput},
        {"d_fdiv", "a1",
         kDigitalInputs + "a1 d1 y dm\n.model dm d_fdiv(div_factor=2)" + kDigitalOutput},
        {"d_genlut", "a1",
         kDigitalInputs +
             std::string("a1 [d1 d2] [y] dm\n.model dm d_genlut(rise_delay=[1n] fall_delay=[1n] "
                         "input_load=[1p 1p] input_delay=[0 0] table_values=\"0001\")") +
             kDigitalOutput},
        {"d_inverter", "a1", kDigitalInputs + "a1 d1 y dm\n.model dm d_inverter" + kDigitalOutput},
        {"d_jkff", "a1",
         kDigitalInputs + "a1 d1 d2 d2 ~d2 ~d2 y yb dm\n.model dm d_jkff" + kDigitalOutput},
        {"d_lut", "a1",
         kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_lut(table_values=\"0001\")" +
             kDigitalOutput},
        {"d_nand", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_nand" + kDigitalOutput},
        {"d_nor", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_nor" + kDigitalOutput},
        {"d_open_c", "a1", kDigitalInputs + "a1 d1 y dm\n.model dm d_open_c" + kDigitalOutput},
        {"d_open_e", "a1", kDigitalInputs + "a1 d1 y dm\n.model dm d_open_e" + kDigitalOutput},
        {"d_or", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_or" + kDigitalOutput},
        {"d_osc", "a1",
         "v1 in 0 dc 1\na1 in y dm\n.model dm d_osc(cntl_array=[0 1] freq_array=[1k 2k])" +
             kDigitalOutput},
        {"d_pulldown", "a1", "a1 y dm\n.model dm d_pulldown" + kDigitalOutput},
        {"d_pullup", "a1", "a1 y dm\n.model dm d_pullup" + kDigitalOutput},
        {"d_pwm", "a1",
         "v1 in 0 dc 0.5\na1 in y dm\n.model dm d_pwm(cntl_array=[0 1] dc_array=[0 1] "
         "frequency=1k)" +
             kDigitalOutput},
        {"d_ram", "a1",
         kDigitalInputs + "a1 [d1] [y] [d2] d1 [d2] dm\n.model dm d_ram(select_value=1)" +
             kDigitalOutput},
        {"d_source", "a1",
         "a1 [y] dm\n.model dm d_source(input_file=\"dsource.txt\")" + kDigitalOutput},
        {"d_srff", "a1",
         kDigitalInputs + "a1 d1 d2 d2 ~d2 ~d2 y yb dm\n.model dm d_srff" + kDigitalOutput},
        {"d_srlatch", "a1",
         kDigitalInputs + "a1 d1 d2 d2 ~d2 ~d2 y yb dm\n.model dm d_srlatch" + kDigitalOutput},
        {"d_state", "a1",
         kDigitalInputs + "a1 [d1] d2 ~d2 [y] dm\n.model dm d_state(state_file=\"state.txt\")" +
             kDigitalOutput},
        {"d_tff", "a1",
         kDigitalInputs + "a1 d1 d2 ~d2 ~d2 y yb dm\n.model dm d_tff" + kDigitalOutput},
        {"d_tristate", "a1",
         kDigitalInputs + "a1 d1 d2 y dm\n.model dm d_tristate" + kDigitalOutput},
        {"d_xnor", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_xnor" + kDigitalOutput},
        {"d_xor", "a1", kDigitalInputs + "a1 [d1 d2] y dm\n.model dm d_xor" + kDigitalOutput},
        {"aswitch", "a1",
         "v1 in 0 dc 1\nvc c 0 1\na1 c (in out) sw\nr1 out 0 1k\n.model sw aswitch(cntl_off=0 "
         "cntl_on=1 r_off=1e6 r_on=10)"},
        {"capacitoric", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 a 0 cm\n.model cm capacitoric(c=1n ic=0)"},
        {"cmeter", "a1",
         "v1 in 0 dc 1\nc1 in 0 1n\na1 in out cm\nr1 out 0 1k\n.model cm cmeter(gain=1)"},
        {"core", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 a 0 cm\n.model cm core(mode=1 h_array=[-1 0 1] b_array=[-1 "
         "0 1] area=1 length=1)"},
        {"inductoric", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 a 0 lm\n.model lm inductoric(l=1u ic=0)"},
        {"lcouple", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 (a 0) (mmf 0) lc\na2 mmf 0 cm\n.model lc "
         "lcouple(num_turns=10)\n.model cm core(mode=1 h_array=[-1 0 1] b_array=[-1 0 1] area=1 "
         "length=1)"},
        {"lmeter", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\nl1 a 0 1u\na1 a out lm\nr1 out 0 1k\n.model lm lmeter(gain=1)"},
        {"potentiometer", "a1",
         "v1 in 0 dc 1\na1 in w 0 pm\nr1 w 0 1meg\n.model pm potentiometer(r=1k position=0.5)"},
        {"zener", "a1",
         "v1 in 0 dc 5\nr0 in a 1k\na1 0 a zm\n.model zm zener(v_breakdown=3 i_breakdown=1m "
         "r_breakdown=1 i_rev=1e-6 i_sat=1e-12 n_forward=1 limit_switch=false)"},
        {"memristor", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 a 0 mm\n.model mm memristor(rmin=100 rmax=10k rinit=5k "
         "alpha=0 beta=1 vt=4.6)"},
        {"sidiode", "a1",
         "v1 in 0 dc 1\nr0 in a 1k\na1 a 0 sd\n.model sd sidiode(ron=1 roff=1meg vfwd=0.7 "
         "vrev=10)"},
        {"pswitch", "a1",
         "v1 in 0 dc 1\nvc c 0 1\na1 c 0 (in out) sw\nr1 out 0 1k\n.model sw pswitch(vt=0.5 vh=0.1 "
         "ron=1 roff=1meg)"},
        {"d_to_real", "a1",
         kDigitalInputs +
             "a1 d1 ~d2 r dr\na2 r out rv\nr1 out 0 1k\n.model dr d_to_real\n.model rv real_to_v"},
        {"real_delay", "a2",
         kDigitalInputs + "a1 d1 ~d2 r dr\na2 r d1 r2 rd\na3 r2 out rv\nr1 out 0 1k\n.model dr "
                          "d_to_real\n.model rd real_delay\n.model rv real_to_v"},
        {"real_gain", "a2",
         kDigitalInputs + "a1 d1 ~d2 r dr\na2 r r2 rg\na3 r2 out rv\nr1 out 0 1k\n.model dr "
                          "d_to_real\n.model rg real_gain(gain=2)\n.model rv real_to_v"},
        {"real_to_v", "a2",
         kDigitalInputs +
             "a1 d1 ~d2 r dr\na2 r out rv\nr1 out 0 1k\n.model dr d_to_real\n.model rv real_to_v"},
        {"table2d", "a1",
         "v1 in 0 dc 1\nv2 b 0 1\na1 in b %id(0 out) tm\nr1 out 0 1k\n.model tm table2d(offset=0 "
         "gain=1 order=2 file=\"table2.txt\")"},
        {"table3d", "a1",
         "v1 in 0 dc 1\nv2 b 0 1\nv3 c 0 1\na1 in b c %id(0 out) tm\nr1 out 0 1k\n.model tm "
         "table3d(offset=0 gain=1 order=2 file=\"table3.txt\")"},
        {"AutoBridge",
         "a1",
         "v1 in 0 dc 1\nv2 in2 0 dc 0\na1 [in in2] y dm\nr1 y 0 1k\n.model dm d_and",
         "adc_bridge",
         {},
         {}},
        {"ValueSources",
         "e1",
         "v1 in 0 dc 1\nr0 in 0 1k\ne1 out 0 value={v(in)*2}\nr1 out 0 1k\ng1 0 g "
         "value={v(in)*1m}\nr2 g 0 1k\nr3 in r3 r={1k+v(in)}\nr4 r3 0 1k",
         "ASRC",
         {{"probe", 1}},
         {}},
        {"SubcircuitProbe",
         "x1",
         "v1 in 0 dc 1\nx1 in out div\nr1 out 0 1k\n.subckt div a b\nra a b 1k\nrb b 0 2k\n.ends",
         "Resistor",
         {},
         {}},
    };
    return kinds;
}

// The lines each variant adds before ".op". A '%' is replaced by the kind's probed device, so for
// Resistor the probe line becomes ".probe i(r1)". The first names are the keys looked up in
// `mFailures`.
const std::pair<std::string_view, std::string_view> kVariants[] = {
    {"alone", ""},
    {"probe", ".probe i(%)\n"},
    {"alli", ".probe alli\n"},
    {"savecurrents", ".options savecurrents\n"},
};

// Turns each run of blanks into one space, then strips one leading and one trailing space. For
// example, "\tNode   Voltage\r" becomes "Node Voltage". After the collapse at most one blank is
// left at either end, so the single-space pattern is enough.
std::string Collapsed(const std::string& line) {
    static const std::regex blanks("[ \\t\\r\\f]+");
    return std::regex_replace(std::regex_replace(line, blanks, " "), std::regex("^ | $"), "");
}

// The tables a text holds, as one sequence of rows, blanks collapsed and blank lines gone: the
// bias point's (to the blank after its currents), a model kind's (its models, a blank, its
// parameters, a blank) and a device kind's (to a blank). ngspice itself prints no stable value
// for a code model's "locdata" (memory printed as text, up to the first zero byte, new lines
// and all) nor for a MESFET's "type" (never set): those values are left out, locdata's to the
// end of its table.
std::vector<std::string> Tables(const std::string& text) {
    // The header lines that open a table: the bias point's node list, a model kind's " Name models
    // (...)" line and a device kind's " Name: " line.
    static const std::regex bias("^\\tNode +Voltage$");
    static const std::regex model("^ [A-Za-z0-9_]+ models \\(.*\\)$");
    static const std::regex device("^ [A-Za-z0-9_]+: ");
    std::vector<std::string> rows;
    // Counts the blank lines still to pass before the current table ends. Zero means outside a
    // table, where lines are skipped until a header. A bias table runs to its third blank, a model
    // table to its second and a device table to its first.
    int blanksLeft = 0;
    bool mesfet = false;
    bool locdata = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (blanksLeft == 0) {
            if (std::regex_search(line, bias))
                blanksLeft = 3;
            else if (std::regex_search(line, model))
                blanksLeft = 2;
            else if (std::regex_search(line, device))
                blanksLeft = 1;
            else
                continue;
            // Decided only at a table's header, so the flag holds for the whole of that table.
            mesfet = line.rfind(" MES:", 0) == 0 || line.rfind(" MES models", 0) == 0;
        }
        std::string row = Collapsed(line);
        // A blank line is never kept. It moves toward the table's end and stops the skipping that
        // a locdata row starts.
        if (row.empty()) {
            --blanksLeft;
            locdata = false;
            continue;
        }
        // A locdata value may span several lines. Everything after a locdata row up to the next
        // blank is dropped.
        if (locdata) continue;
        locdata = row.rfind("locdata", 0) == 0;
        // Cuts the row to its first word. For example, "locdata <bytes>" becomes "locdata", and in
        // a MES table "type nmf" becomes "type".
        if (locdata || (mesfet && row.rfind("type ", 0) == 0)) row = row.substr(0, row.find(' '));
        rows.push_back(row);
    }
    return rows;
}

// Every line ends with a newline, so an empty vector joins to "". That makes the last check pass
// only when no line is missing, and it prints the missing lines readably when it fails.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class SimulatorDeviceKindTest : public StandinTest, public ::testing::WithParamInterface<TKind> {};

TEST_P(SimulatorDeviceKindTest, PrintsTheTablesNgspicePrintsAndEndsAsItEnds) {
    const TKind& kind = GetParam();
    // The data files the code models read, written beside the deck before each kind runs.
    for (const auto& [name, text] : kFiles)
        WriteFile(mFolder / name, text);
    const std::string netlist = mFolder / "kind.cir";
    // The same netlist file is rewritten for each variant, and both simulators run that same text.
    for (const auto& [variant, lines] : kVariants) {
        SCOPED_TRACE(variant);
        std::string extra(lines);
        // Only the first '%' is replaced, which is the single one in the probe line.
        if (const std::size_t at = extra.find('%'); at != std::string::npos)
            extra.replace(at, 1, kind.msDevice);
        // The kind's name becomes the deck's title line, then the circuit, the variant's line, a
        // bias point and the end.
        WriteFile(netlist, kind.msName + "\n" + kind.msCircuit + "\n" + extra + ".op\n.end\n");
        // ngspice -b's exit code on the same deck, with -1 meaning it ended by a signal, as in
        // `mFailures`.
        const int theirs =
            RunNgspiceBatch(netlist, mFolder / "ngspice.txt", mFolder / "errors.txt");
        const std::string output = ReadFile(mFolder / "ngspice.txt");
        const std::string errors = ReadFile(mFolder / "errors.txt");
        const auto failure = kind.mFailures.find(std::string(variant));
        // Keeps the deck honest: ngspice -b runs it as the table says.
        ASSERT_EQ(theirs, failure == kind.mFailures.end() ? 0 : failure->second) << errors;
        // Checks that the plain deck really makes ngspice print the expected kind's table, so a
        // deck that silently builds another device fails here.
        if (variant == "alone") {
            const std::string table = kind.msTable.empty() ? kind.msName : kind.msTable;
            ASSERT_NE(output.find("\n " + table + ": "), std::string::npos) << output;
        }

        const int ours = Run({netlist});
        const std::string log = ReadFile(mFolder / "kind.log");
        // Only success or failure has to agree, not the exact exit code.
        EXPECT_EQ(ours == 0, theirs == 0) << log;
        // What ngspice -b printed before a fault is lost in its buffer.
        if (theirs >= 0) {
            // The rows are compared after `Tables` has dropped the unstable values, so only stable
            // table content must match.
            EXPECT_EQ(Joined(Tables(log)), Joined(Tables(output))) << log;
        }
        // The lines ngspice wrote to its error output that the log lacks.
        std::vector<std::string> missing = MissingLines(NgspicePrintedLines(errors), log);
        for (const std::string& lost : kind.mLost) {
            // Pinned: once the library keeps it, the README's note goes.
            EXPECT_NE(errors.find(lost), std::string::npos) << errors;
            EXPECT_EQ(log.find(lost), std::string::npos) << log;
            // A known lost piece is removed from the missing list after its own two checks, so it
            // is not reported again.
            missing.erase(std::remove(missing.begin(), missing.end(), lost), missing.end());
        }
        EXPECT_EQ(Joined(missing), "") << log;
    }
}

// Each instance is named after the kind, so a failure shows which kind's deck failed.
INSTANTIATE_TEST_SUITE_P(Kinds, SimulatorDeviceKindTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<TKind>& info) {
                             return info.param.msName;
                         });

} // namespace
