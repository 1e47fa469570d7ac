// ngspice's "show" in a form its shared library can run. The shared library's voltage and current
// sources have a text parameter ("external") that they never fill in, and "show" prints every
// parameter of a device it is not given a list for: it would read through a pointer that was never
// set. The batch program has no such parameter. The safe form names, for the sources, the
// parameters the batch program prints; every other kind of device is shown as written. Its tables
// come out between two marker lines, which ngspice's host takes away, putting the tables into
// ngspice's order of device kinds as one "show" prints them (host/ShowTables.h).
#pragma once

#include <string>
#include <vector>

namespace standin {

// The lines a deck's control line "show ..." (continuation lines joined, comments allowed) is
// replaced by: the begin marker, the safe command and the end marker (host/HostProtocol.h); one
// such group for each group of devices the command names. False, with `lines` untouched, when the
// line is no "show" or asks nothing of a source that it has not set.
bool gSafeShowLines(const std::string& line, std::vector<std::string>& lines);

} // namespace standin
