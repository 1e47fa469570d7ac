// Simulations that the design-flow tool runs keep their results inside one of its projects: a
// folder that holds the project file "marsten.prj".
//
// Thread rule: any thread.
#pragma once

#include "foundation/CStringU.h"

namespace vknlib {

inline constexpr const char* kDesignFlowProjectFile = "marsten.prj";

// Whether the file lies in a design-flow project: its folder or one of the folders above it holds
// the project file. False for an empty path.
bool gIsaQuorinMarstenSimulation(const CStringU& path);

} // namespace vknlib
