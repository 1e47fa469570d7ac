/*
 * Asks for a folder, through the test hook when one is set or else a Qt directory dialog. Writes
 * the choice into a dialog's edit control, either replacing its text or appending it to a ";"-list
 * that never takes the same folder twice.
 */
#include "app/dialogs/BrowseForFolder.h"

#include "foundation/WineBridge.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"

#include <QFileDialog>

#include <utility>

namespace app {
namespace {
TFolderBrowserHook& Hook() {
    static TFolderBrowserHook hook;
    return hook;
}
} // namespace

// Returns the hook that was set before, so a caller can put it back later.
TFolderBrowserHook gSetFolderBrowserHook(TFolderBrowserHook hook) {
    return std::exchange(Hook(), std::move(hook));
}
} // namespace app

namespace {

bool AskForFolder(CDialog* pDialog, const CString& title, const CString& initial,
                  CString& chosen) {
    if (!mfc::gCheckModalLoop("folder dialog")) return false;
    if (app::Hook()) return app::Hook()(title, initial, chosen);
    const QString folder = QFileDialog::getExistingDirectory(
        pDialog ? pDialog->GetWidget() : nullptr, mfc::gToQString(title),
        mfc::gToQString(initial), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return false;
    chosen = mfc::gFromQString(folder);
    return true;
}

} // namespace

bool BrowseForFolder(CDialog* pDialog, int nIDC, bool bAppend, const char* lpszTitle) {
    CWnd* edit = pDialog ? pDialog->GetDlgItem(nIDC) : nullptr;
    if (edit == nullptr) return false;
    CString current;
    edit->GetWindowText(current);
    CString chosen;
    // In append mode the browser opens at its default folder, because the edit holds a list rather
    // than one path.
    if (!AskForFolder(pDialog, lpszTitle ? lpszTitle : "", bAppend ? CString() : current, chosen) ||
        chosen.IsEmpty())
        return false;
    // Only the chosen folder takes the host's form: the bridge reads a ";"-list as one path.
    const CString folder = gToUnixPath(gToDosPath(chosen));
    CString text = folder;
    if (bAppend) {
        // A ";" is added to both sides so only whole entries match: with current "a;b", folder "b"
        // finds "b;" in "a;b;" and nothing changes, while folder "a" is not found inside "ab;".
        if ((current + ";").Find(folder + ";") >= 0) return false;
        text = current.IsEmpty() ? folder : current + ";" + folder;
    }
    edit->SetWindowText(text);
    pDialog->UpdateData(TRUE);
    return true;
}
