// Selects the Windows or the Wine branch for one test and restores the program's default (Wine).
#pragma once

#include "platform/qcore/Wine.h"

namespace testsupport {

class TWineSwitch {
public:
    explicit TWineSwitch(bool wine) { qcore::gSetWineForTesting(wine); }
    ~TWineSwitch() { qcore::gSetWineForTesting(true); }
    TWineSwitch(const TWineSwitch&) = delete;
    TWineSwitch& operator=(const TWineSwitch&) = delete;
};

} // namespace testsupport
