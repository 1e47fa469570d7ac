// The folder browser of the settings dialogs: puts a chosen folder into an edit control of a
// dialog, replacing its text or appending to its ";"-separated list. Tests answer the browser
// through a hook.
#pragma once

#include "platform/win/CStringT.h"

#include <functional>

class CDialog;

// Shows the folder browser owned by the dialog and puts the chosen folder into the edit control
// `nIDC`; in append mode a folder already in the list changes nothing. The dialog then reads its
// controls into its members. Cancelling changes nothing. True when the edit changed.
bool BrowseForFolder(CDialog* pDialog, int nIDC, bool bAppend, const char* lpszTitle);

namespace app {
// Answers the browser: the title, the folder it opens at (empty: its default), the chosen folder
// out; false for Cancel.
using TFolderBrowserHook =
    std::function<bool(const CString& title, const CString& initial, CString& chosen)>;
TFolderBrowserHook gSetFolderBrowserHook(TFolderBrowserHook hook);
} // namespace app
