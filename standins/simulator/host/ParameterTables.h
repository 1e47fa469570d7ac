// ngspice's shared library, made to ask its devices only what they answer.
//
// The library's voltage and current sources have a text parameter, "external", that the batch
// program lacks: their ask function answers it without setting a value, so a reader takes
// whatever the last answer left in ngspice's one static value as a text pointer and ends the
// process. Every way to it goes through the parameter's entry in the source's table ("show" in
// any form, from any command, alias, variable or sourced file, and "@v1[external]"), so the entry
// is withdrawn from what can be asked, in the library's own table, before anything runs: what
// can be asked is then what the batch program asks.
//
// Thread rule: once, on ngspice's thread, before the first command.
#pragma once

#include <string>

namespace standin::host {

// True when nothing is left to withdraw (done, or the library has no such parameter); false with
// a reason when the library has it but its table cannot be found or changed.
bool gWithdrawUnsetParameters(std::string& error);

} // namespace standin::host
