#include "platform/qsimdb/SimulationTimeStamp.h"

#include "foundation/CStringU.h"

namespace qsimdb {

void gRemoveSimulationTimeStamp(CStringU* pTitle) {
    if (pTitle == nullptr) return;
    static constexpr char kPattern[] = "_dddddddd_dddddd";
    constexpr int kLength = sizeof(kPattern) - 1;
    // The stamp is ASCII, so its bytes are the text's last bytes in either storage form.
    const CStringU& title = *pTitle;
    const int length = title.GetLength();
    if (length < kLength) return;
    const char* tail = title.GetString() + length - kLength;
    for (int i = 0; i < kLength; ++i) {
        const char c = tail[i];
        if (kPattern[i] == 'd' ? (c < '0' || c > '9') : c != '_') return;
    }
    pTitle->Truncate(length - kLength);
}

} // namespace qsimdb
