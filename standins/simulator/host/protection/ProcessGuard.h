// What other programs may do with ngspice's process in a run with protected blocks.
//
// Once a block is open its text is in this process's memory. A program of the same account reads
// nothing of a process that is not dumpable; but one that holds CAP_SYS_PTRACE (a deck's shell
// command in a run as root, which gets every capability the process may hand on) reads it all the
// same. So, before a block is opened, the process makes itself not dumpable and leaves nothing
// that could read it to the programs it starts.
//
// Thread rule: the host's main thread, before any other thread exists: capabilities and
// no-new-privileges belong to a thread, and a thread started before would keep them.
#pragma once

#include <string>

namespace standin::host {

// Makes this process not dumpable; false with a reason when it is not so afterwards.
bool gMakeNotDumpable(std::string& error);

// Gives up CAP_SYS_PTRACE, empties the inheritable and ambient sets and, where the process may,
// the bounding set, and sets no-new-privileges: no program it starts holds a capability. A
// process that holds no capability and may not change its bounding set leaves it as it is. False
// with a reason when a capability it holds cannot be dropped.
bool gDropCapabilities(std::string& error);

} // namespace standin::host
