// Joining a folder and a file name the way the folder is written: "/" for a Unix folder (the
// paths users see here), else the system's own joining with "\".
#pragma once

#include "foundation/CStringU.h"

CStringU gJoinProbePath(const CStringU& folder, const CStringU& name);
