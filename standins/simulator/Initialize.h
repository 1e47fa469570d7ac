// "--initialize": prepares the simulator's per-user data, the models file that the parameter
// browser reads ("VarkonModels_v2019.264.params" in the per-user data folder).
#pragma once

#include <iosfwd>

namespace standin {

// Exit code 0 when the file is in place; 1 with the reason on `err`.
int gInitializeUserData(std::ostream& err);

} // namespace standin
