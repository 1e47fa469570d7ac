// The columns file of a run: the last waveform analysis's vectors, taken from ngspice's plot at the
// end of the run. A header of the vectors' names (the scale first, a complex vector as
// "<name>.re" and "<name>.im"), then one row a point, comma-separated. Written to "<path>.part",
// which the simulator puts in place when the run succeeds and removes otherwise. A bias point
// writes no columns.
#pragma once

#include "standins/simulator/host/Ngspice.h"

#include <string>

namespace standin::host {

// Writes the columns of the latest plot that is not a bias point. Empty when written or when there
// is no such plot, else the reason.
std::string gWriteResultColumns(const TNgspice& ngspice, const std::string& path);

} // namespace standin::host
