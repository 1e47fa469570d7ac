// The signals that ask the workbench to end: SIGTERM (a logout, `kill`), SIGHUP (a closed
// terminal) and SIGINT (Ctrl+C). The handler only writes the signal's number into a pipe; the GUI
// thread's event loop reads it and runs the given action, once, whatever number of signals
// follows.
//
// Thread rule: Install and Remove on the GUI thread; the signals may come on any thread.
#pragma once

#include <functional>

namespace app {

// Takes the three signals from now on; false when the pipe or a handler could not be set up (the
// signals then end the process as before). A second Install replaces the action.
bool gInstallTerminationSignals(std::function<void(int signal)> onSignal);
// The signals end the process again.
void gRemoveTerminationSignals();

} // namespace app
