/*
 * Maps the critical-section calls onto the optional recursive mutex inside CRITICAL_SECTION.
 * Initialize constructs the mutex and Delete destroys it; the other calls need it to exist between
 * those two.
 */
#include "platform/win/CriticalSection.h"

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->mutex.emplace();
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->mutex->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->mutex->unlock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return lpCriticalSection->mutex->try_lock() ? TRUE : FALSE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // Destroying a mutex that any thread still holds is undefined behaviour under the standard.
    lpCriticalSection->mutex.reset();
}
