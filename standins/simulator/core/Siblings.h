// The simulator's programs lie in one folder: the command-line simulator and the library find
// ngspice's process and the utilities beside the file they are in, wherever that folder was
// copied or installed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace standin {

// The sibling program of that name; empty when this code cannot find its own file.
std::string gSiblingPath(const char* name);

// The utilities ("vknutil"): the packing of a netlist, a remote run, the initialization and the
// params file of a run in parameter mode, which need libraries a simulation does not.
inline constexpr const char* kUtilities = "vknutil";

// Runs the utilities with those arguments (core/ChildProcess.h: the clean-up ends them too), their
// output going where this process's goes and their error text to `err`, and returns their exit
// code.
int gRunUtilities(const std::vector<std::string>& arguments, std::ostream& err);

// Has the utilities write the params file of a run in parameter mode beside its output log.
bool gWriteParamsBeside(const std::string& netlist, const std::string& outputLog,
                        std::string& error);

} // namespace standin
