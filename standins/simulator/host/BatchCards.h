// How ngspice's batch mode reads the arguments of a deck's ".print", ".plot" and ".four" lines:
// the vectors it keeps for them, and the spice2 forms it turns into its own.
#pragma once

#include <string>
#include <vector>

namespace standin::host {

// The vectors an output line's arguments name, as the batch mode keeps them: "v(a,b)" gives "a"
// and "b", "i(x)" gives "x#branch", "vdb(out)" gives "out"; a bare word stays.
std::vector<std::string> gSavedVectors(const std::string& arguments);

// The vectors a ".meas" line measures ("trig v(in) ... targ v(out)" gives "in" and "out"); false
// when it names none that the batch mode keeps (a measure of parameters, or of bare names).
bool gMeasuredVectors(const std::string& line, std::vector<std::string>& vectors);

// One ".print" or ".plot" argument in ngspice's own form: "v(a,b)" is "v(a)-v(b)" ("v(a)" when b
// is ground, "-v(b)" when a is), "vm(a,b)" "mag(...)", "vp" "ph", "vi" "imag", "vr" "real",
// "vdb" "db", "i(x)" "x#branch"; anything else stays.
std::string gFixOutputArgument(const std::string& argument);

// A ".plot" line's arguments: each fixed, and a trailing "(a,b)" turned into "xlimit a b". False
// with ngspice's message when the limits do not parse; the arguments before it are then fixed.
bool gFixPlotArguments(std::vector<std::string>& arguments, std::string& error);

// A number as ngspice prints a value in its tables: "%.*e" with `digits` (6 when not above 1),
// one less for a negative number; gPrintDigits gives the precision.
std::string gPrintNumber(double value, int digits);
int gPrintDigits(double value, int digits);

// Splits a line at blanks and tabs.
std::vector<std::string> gWords(const std::string& line);

// A command line's words as ngspice's reader takes them apart: at blanks and tabs, and at commas
// outside parentheses, which go; text in single quotes is one word without them, text in double
// quotes keeps them.
std::vector<std::string> gCommandWords(const std::string& line);

// Whether `prefix` begins `text`, regardless of case.
bool gHasPrefix(const std::string& text, const std::string& prefix);

} // namespace standin::host
