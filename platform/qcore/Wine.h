// Whether the program runs under Wine. The program always does (paths users see are Unix
// paths); tests switch the answer to exercise the Windows branch of every function that asks.
#pragma once

namespace qcore {

bool gIsWine();

// For tests: selects the branch; the program never calls it.
void gSetWineForTesting(bool wine);

} // namespace qcore
