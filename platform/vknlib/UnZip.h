// Unpacking of results archives (zip, as "-archive" of the simulator writes them).
//
// Every entry name is checked before anything is written: a name that is absolute, carries a
// drive, or climbs out of the target folder with "..", and an existing symbolic link on the way
// into the folder, refuse the whole archive. Each file is written beside its final name and
// renamed over it when complete, so a failure never leaves a half-written file.
//
// Thread rule: no shared state; calls for different archives may run at once.
#pragma once

#include "foundation/CStringU.h"

namespace vknlib {

// Unpacks the archive into its own folder; failures are not reported.
void gUnZip(const CStringU& archivePath);

// Unpacks the archive into `folder` (created when missing). False with a reason in `error` when
// the archive cannot be read or is refused, or a file cannot be written.
bool gUnZipTo(const CStringU& archivePath, const CStringU& folder, CStringU* error = nullptr);

} // namespace vknlib
