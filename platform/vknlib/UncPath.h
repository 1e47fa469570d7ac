// Paths as another computer on the network reaches them. A local folder is shared under a UNC
// name ("\\host\share\dir") only where a mapping says so; without one a path is its own UNC form,
// which is what a run on this computer needs.
//
// Thread rule: every function may be called from any thread; the mappings are guarded inside.
#pragma once

#include "foundation/CStringU.h"

namespace vknlib {

// The path in the UNC form by which another computer reaches it: the longest mapped local folder
// that holds the path is replaced by its UNC folder and the rest is joined with "\". Unmapped
// paths come back unchanged.
CStringU gGetUncFromPath(const CStringU& path);

// The local path of a UNC path: the reverse of gGetUncFromPath. The UNC folder is compared
// without regard to ASCII case; the rest is joined with the local folder's separator.
CStringU gGetPathFromUnc(const CStringU& path);

// Adds or replaces the mapping of a local folder ("/home/u/sim", "C:\sim") to its UNC folder
// ("\\ws7\sim"). Empty texts are ignored.
void gSetUncMapping(const CStringU& localFolder, const CStringU& uncFolder);
void gClearUncMappings();

} // namespace vknlib
