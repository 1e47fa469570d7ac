// The time stamp that the system appends to the title of a copy it saves ("_YYYYMMDD_HHMMSS").
#pragma once

class CStringU;

namespace qsimdb {

// Shortens the title in place by a trailing "_" + eight digits + "_" + six digits, so that a
// copy of a copy gets one stamp, not two. Any other title stays as it is; null does nothing.
void gRemoveSimulationTimeStamp(CStringU* pTitle);

} // namespace qsimdb
