// The status lock: the one process-wide re-entrant lock that guards every status record and the
// status view's current record and page list. Status setters take it on any thread; the GUI
// thread may pump messages while it holds it, and handlers run by that pump may take it again
// while setters on other threads wait.
#pragma once

#include "platform/win/CriticalSection.h"

// Made before main runs (or by its first user, whichever is earlier) and never destroyed, so
// that a thread still reporting while the process exits does not find it gone.
win::TCriticalSection& gStatusLock();
