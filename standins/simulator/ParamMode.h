// "-param_mode": after a successful run the simulator leaves a params file beside its output
// log ("<log without extension>.qparams", a text archive as params/ writes it) that describes the
// netlist's models and devices: per subcircuit definition the ".model" cards with their given
// values and the device lines with their instance values, each linked to the stand-in's model
// class of its kind. A bias point's node voltages and source currents from the log become the
// devices' state values.
//
// The model classes are the stand-in's own small set (diode, resistor, capacitor, inductor,
// sources, bipolar, level-1 MOS, JFET); "--initialize" writes the same set as the models file.
#pragma once

#include "params/TCircuitParams.h"

#include <string>

namespace standin {

// The model classes the stand-in knows, and nothing else.
TCircuitParams gSupportedModelClasses();

// The model of the netlist (its own lines and the files it includes) and the bias point found
// in the output log (none when the log holds none).
TCircuitParams gBuildNetlistParams(const std::string& netlistPath, const std::string& outputLog);

// Writes the params file beside the output log; false with a reason when it cannot be written.
bool gWriteNetlistParams(const std::string& netlistPath, const std::string& outputLog,
                         std::string& error);

} // namespace standin
