/*
 * Joins with "/" only when the folder starts with "/" and holds no "\", adding a slash only if
 * missing; every other folder goes to gMakeAbsolutePath.
 */
#include "control/probe/ProbePaths.h"

#include "foundation/PathFunctions.h"

CStringU gJoinProbePath(const CStringU& folder, const CStringU& name) {
    const std::u16string f = folder.ToStdWString();
    if (f.empty() || f[0] != u'/' || f.find(u'\\') != std::u16string::npos)
        return gMakeAbsolutePath(folder, name);
    return CStringU(f.back() == u'/' ? f + name.ToStdWString() : f + u"/" + name.ToStdWString());
}
