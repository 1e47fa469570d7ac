#include "platform/win/StatusLock.h"

win::TCriticalSection& gStatusLock() {
    static win::TCriticalSection* const pLock = new win::TCriticalSection;
    return *pLock;
}

namespace {
// Made with the other process-wide objects, before the program's main code runs.
[[maybe_unused]] win::TCriticalSection& sStatusLockAtStart = gStatusLock();
} // namespace
