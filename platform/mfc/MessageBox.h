// Message boxes with the framework's flags and results. Tests (and headless runs) install a
// hook that answers in place of the user.
#pragma once

#include "platform/mfc/AfxRes.h"
#include "platform/win/CStringT.h"

#include <functional>

int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

class CWnd;

namespace mfc {

using TMessageBoxHook = std::function<int(const CString& text, const CString& caption, UINT type)>;

// Installs a hook that answers every message box (empty: show them again); returns the previous.
TMessageBoxHook gSetMessageBoxHook(TMessageBoxHook hook);

// Shows a message box owned by pParent (null: the active window) with the caption (null: the
// application's title). Without a hook and without a GUI the default button is the answer.
// Off the GUI thread, and while the GUI thread handles a message that another thread sent and
// waits on, the default button is the answer at once: a box with one button is posted
// (gPostMessageBox), a question is reported as the caller's fault (GuiThread.h) and not shown.
int gMessageBox(CWnd* pParent, const CString& text, const char* lpszCaption, UINT nType);

// Shows the box on the GUI thread after what it is doing now, from any thread; never waits.
// Posted boxes show one at a time, each after the one before has closed, in the order they were
// posted. A posted box is modal but the GUI thread does not wait in it: timers, messages and
// requests go on while it shows. Its owner is the main window; a null caption is the
// application's title.
void gPostMessageBox(const CString& text, const char* lpszCaption, UINT nType);

// The answer a box of that type gives when nobody can be asked: its default button.
int gDefaultMessageBoxResult(UINT nType);

} // namespace mfc
