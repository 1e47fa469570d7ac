// The tables of a "show" made safe (core/ShowCommand.h), put back as one "show" prints them: it
// prints its tables in ngspice's order of device kinds, which the safe form, with the sources
// asked apart, does not keep.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace standin::host {

// ngspice's device kinds in its own order, each as its name and description, from what "devhelp"
// prints ("Resistor             :\tSimple linear resistor"); other lines are passed over.
std::vector<std::pair<std::string, std::string>>
gDeviceKinds(const std::vector<std::string>& devhelp);

// One printed line of a "show": its text and whether it went to the standard error.
struct TShowLine {
    std::string msText;
    bool mbError = false;
};

// The lines between the markers, each table (from its heading " Resistor: Simple linear
// resistor" or " Diode models (Junction Diode model)" to the next) moved into the order of its
// kind, tables of one kind keeping theirs. The rows of a source's values that exist only after
// an analysis ("---------" for each device) go, as the batch program prints none.
std::vector<TShowLine>
gOrderShowTables(const std::vector<TShowLine>& lines,
                 const std::vector<std::pair<std::string, std::string>>& kinds);

} // namespace standin::host
