// The GUI thread: the thread of the Qt application, the only one that may make, show, change or
// end a window, a dialog or a message box. The framework's entry points check it, so that a call
// from another thread is found where it is made instead of crashing somewhere in Qt later.
#pragma once

#include <functional>
#include <string>

namespace mfc {

// Whether the calling thread is the GUI thread. Without a Qt application there are no windows,
// and every thread counts as it.
bool gIsGuiThread();

// Learns of a window, dialog or box asked for off the GUI thread, a fault of the caller; the text
// names the entry point and the fault. The default handler writes it on stderr. Returns the
// previous one.
using TWrongThreadHandler = std::function<void(const std::string& fault)>;
TWrongThreadHandler gSetWrongThreadHandler(TWrongThreadHandler handler);

// true on the GUI thread; otherwise tells the handler and answers false. The caller then does
// nothing of what it was asked for (a box is posted instead, see gPostMessageBox).
bool gCheckGuiThread(const char* what);

// gCheckGuiThread for a modal loop, which also must not run while the GUI thread handles a
// message that another thread sent and waits on: that thread would wait for a person.
bool gCheckModalLoop(const char* what);

// Runs the task on the GUI thread after what it is doing now, from any thread; never waits.
// false when there is no GUI thread to run it on.
bool gRunOnGuiThread(std::function<void()> task);

// GUI thread: ends every event loop running on it, a modal one's too, each with the code, and
// none runs again until the outermost has returned. Outside any loop it does nothing: Qt would
// otherwise end the next loop to run (a modal dialog's) at once. The framework's quit (WM_QUIT)
// and the end a signal asks for both end the loops here.
void gEndEventLoops(int nExitCode);

} // namespace mfc
