// The simulator library loaded ahead, on a thread of its own, while the main window is built: the
// in-process engine that loads it next finds it loaded and only takes a reference. Loading it
// maps and binds a library of its own with everything it needs, which the window need not wait
// for.
//
// Thread rule: every call on the GUI thread.
#pragma once

#include <functional>
#include <string>

namespace simulation {

// The host path of "vkn64.dll" in the simulator folder.
std::string gEngineLibraryPath();
// Starts loading the library; nothing when a load is already under way or held.
void gStartEnginePrefetch();
// The load as a job for a thread of the caller's (an empty one when a load is already under way
// or held); the waits below wait for it to have run. A job dropped unrun loads nothing.
std::function<void()> gEnginePrefetchJob();
// Waits until the load started has ended (the engine's own load comes after it).
void gWaitEnginePrefetch();
// Waits, then drops the load's reference: the library stays only while an engine holds it.
void gEndEnginePrefetch();

} // namespace simulation
