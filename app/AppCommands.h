// The commands the application object answers itself (About, the two New commands, Close All,
// the help documents) and the small services other windows call on it: reloading documents that
// changed on disk, the recent-file rule, and printing the file of a /p or /pt command line.
// The application maps its command ids onto these functions; each takes what it works on as
// arguments, so tests drive them with a plain application object.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/win/CStringT.h"
#include "platform/win/WinTypes.h"

class CCommandLineInfo;
class CDocTemplate;
class CDocument;
class CWinApp;
class CWnd;
class TApp;

namespace app {

constexpr UINT ID_FILE_NEW_SPICE = 32825;
constexpr UINT ID_FILE_CLOSE_ALL = 1227;
constexpr UINT ID_HELP_RELEASE_HIGHLIGHTS = 32828;
constexpr UINT ID_HELP_RELEASE_NOTES = 32829;
constexpr UINT ID_HELP_TUTORIAL = 32830;
constexpr UINT ID_HELP_EXAMPLES_GUIDE = 32838;

// The templates the New File dialog offers, in its order.
struct TNewFileTemplates {
    CDocTemplate* spice = nullptr;
    CDocTemplate* verilog = nullptr;
    CDocTemplate* text = nullptr;
};

// About: the version text as both version arguments of the about box.
void gShowAbout(TApp& app);
// A new untitled SPICE netlist, without a question; null when it cannot be made.
CDocument* gNewSpiceDocument(CDocTemplate* spice);
// The New File dialog; on OK a new untitled document of the chosen type. Null after Cancel.
CDocument* gNewFile(const TNewFileTemplates& templates, CWnd* pParent = nullptr);

// Close All: every frame whose document agrees to close goes, except the status view's frame,
// which is only hidden.
void gCloseAll(CWinApp& app);
// The update handler's answer: whether any open document has a view.
bool gCanCloseAll(CWinApp& app);

// Whether the help documents come in Japanese: the interface language, or the system's
// language when that is empty or "Windows", contains "japanese" (any case).
bool gIsJapaneseInterface();
// The release highlights and notes, and the tutorial (the set-up dialog when it is not
// installed); other ids do nothing. A document that cannot be opened is reported by name.
void gOpenHelpDocument(UINT nID);
// The examples guide: Japanese only when the interface language itself is "japanese".
void gOpenExamplesGuide();

// Offers to reload the editor documents whose files changed on disk (nothing when `active` is
// false), as the editor's reload setting says: 1 asks with a check list, 0 reloads those without
// unsaved changes, other values do nothing. The status view's document is never offered.
void gReloadModifiedDocuments(CWinApp& app, BOOL active);

// While one lives (GUI thread), reloading as above does nothing: the windows that become active
// while others close (Close All, the main window's close) are closing too.
class TReloadPause {
public:
    TReloadPause();
    ~TReloadPause();
    TReloadPause(const TReloadPause&) = delete;
    TReloadPause& operator=(const TReloadPause&) = delete;
};

// The application's AddToRecentFileList: a path with the extension "tmp" (exactly) stays off
// the list; a failure of the list is dropped.
void gAddToRecentFileList(CWinApp& app, LPCSTR lpszPathName);
// The host path of the recent-file entry of a command id (57616 and up); empty for another id,
// an unused entry or no list.
CString gGetRecentFilePath(const CWinApp& app, UINT nCommandId);

// /p and /pt: hides the program, opens the file as a document and sends the main window the
// print-without-dialog command while the command line is the application's current one; /pt
// prints on the printer it names. False when the file did not open, the named printer is not
// there (reported) or there is no main window; the shell command's result is FALSE either way.
bool gPrintCommandLineFile(CWinApp& app, CCommandLineInfo& info);

} // namespace app
