// The code ngspice's process holds in a run with protected blocks.
//
// Once a block is open its text is in this process's memory, where any code of the user's could
// read it: a library preloaded by the environment, one that an init file (".spiceinit") or a
// deck's "codemodel" or "pre_osdi" loads. So the process loads nothing but ngspice's own code
// models, from its start, and before a block is opened it checks that it holds no library from
// outside the system's folders and that nothing traces it.
//
// ngspice's own code models are those in the folder that the init script of the ngspice library
// this process loaded loads them from (its "spinit", in the data folder the library was built
// with, whatever the environment says), else in the folder "ngspice" beside that library; the
// library's own folder counts as a system folder, so that an ngspice installed elsewhere than the
// system's library folders is accepted.
//
// Thread rule: the host's main thread, except gMayLoad (any thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin::host {

// From now on only ngspice's own code models load; `report` says why another did not.
void gLoadOnlyCodeModels(std::function<void(const std::string&)> report);
// Whether the library `path` may be loaded now (the process's dlopen asks); reports when not.
bool gMayLoad(const char* path);

// The libraries mapped into this process that lie outside the system's folders.
std::vector<std::string> gUserLibraries();
// Whether a debugger or another tracer is attached to this process.
bool gIsTraced();

// Of `words` (lower case), those that no text of ngspice's library and code models holds as a
// word: names and keywords ngspice does not know itself.
std::vector<std::string> gWordsUnknownToNgspice(const std::vector<std::string>& words);

} // namespace standin::host
