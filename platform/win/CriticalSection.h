// The re-entrant lock of the system: the critical-section functions over a recursive mutex, and
// a class that owns one. A thread that holds it may take it again; it holds it until it has left
// as often as it entered.
#pragma once

#include "platform/win/WinTypes.h"

#include <mutex>
#include <optional>

struct CRITICAL_SECTION {
    // Made by InitializeCriticalSection, ended by DeleteCriticalSection.
    std::optional<std::recursive_mutex> mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// The spin count has no meaning here; always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Enters without waiting: TRUE when the calling thread now holds it (also when it already did).
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

namespace win {

// A critical section made with the object and deleted with it. It is Lockable, so the standard
// lock guards take it as well.
class TCriticalSection {
public:
    TCriticalSection() { InitializeCriticalSection(&mSection); }
    ~TCriticalSection() { DeleteCriticalSection(&mSection); }
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&mSection); }
    void Unlock() { LeaveCriticalSection(&mSection); }
    bool TryLock() { return TryEnterCriticalSection(&mSection) != FALSE; }
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }
    LPCRITICAL_SECTION Get() { return &mSection; }

private:
    CRITICAL_SECTION mSection;
};

// Holds a critical section from its construction to its destruction, also when an exception
// leaves the scope.
class TCriticalSectionLock {
public:
    explicit TCriticalSectionLock(TCriticalSection& section) : mSection(section) {
        mSection.Lock();
    }
    ~TCriticalSectionLock() { mSection.Unlock(); }
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

private:
    TCriticalSection& mSection;
};

} // namespace win
