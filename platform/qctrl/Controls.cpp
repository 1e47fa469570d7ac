/*
 * Backs the controls library's small services with the framework profile and Qt widgets. A window
 * placement becomes ten comma-separated numbers under one profile section. The file dialogs fill
 * in a starting folder before the framework's dialog runs and store the chosen folder afterwards.
 * The check-list dialog keeps its entries in a vector; DoModal lets a process-wide hook answer in
 * place of the user, otherwise it builds a Qt dialog, and on OK it hands every entry to the
 * callback. The document functions build paths under the documents folder and test them through
 * the host file system.
 */
#include "platform/qctrl/Controls.h"

#include "platform/mfc/GuiThread.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/QtBridge.h"
#include "platform/win/FileSystem.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

// ---- window placements

namespace {
constexpr const char* kPlacementSection = "WindowPlacements";
}

// Expects the ten numbers gWriteWindowPlacement stores, in this order: flags, show command, the
// minimised and maximised points, then the normal rectangle. Fewer than ten parsed numbers return
// 0 and leave *pPlacement untouched.
int gReadWindowPlacement(WINDOWPLACEMENT* pPlacement, const char* lpszName) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr || pPlacement == nullptr || lpszName == nullptr) return 0;
    const CString text = app->GetProfileString(kPlacementSection, lpszName, "");
    WINDOWPLACEMENT wp{};
    int flags = 0, show = 0;
    if (std::sscanf(text.GetString(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &show,
                    &wp.ptMinPosition.x, &wp.ptMinPosition.y, &wp.ptMaxPosition.x,
                    &wp.ptMaxPosition.y, &wp.rcNormalPosition.left, &wp.rcNormalPosition.top,
                    &wp.rcNormalPosition.right, &wp.rcNormalPosition.bottom) != 10)
        return 0;
    // The text does not store length, so it is restored here.
    wp.length = sizeof(WINDOWPLACEMENT);
    wp.flags = static_cast<UINT>(flags);
    wp.showCmd = static_cast<UINT>(show);
    *pPlacement = wp;
    return 1;
}

int gWriteWindowPlacement(const WINDOWPLACEMENT* pPlacement, const char* lpszName) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr || pPlacement == nullptr || lpszName == nullptr) return 0;
    // Ten numbers of at most eleven characters plus nine commas need 119 bytes, so 160 never cuts
    // the text.
    char text[160];
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", pPlacement->flags,
                  pPlacement->showCmd, pPlacement->ptMinPosition.x, pPlacement->ptMinPosition.y,
                  pPlacement->ptMaxPosition.x, pPlacement->ptMaxPosition.y,
                  pPlacement->rcNormalPosition.left, pPlacement->rcNormalPosition.top,
                  pPlacement->rcNormalPosition.right, pPlacement->rcNormalPosition.bottom);
    return app->WriteProfileString(kPlacementSection, lpszName, text) ? 1 : 0;
}

// ---- check lists

namespace {
// Function-local statics are built on first use, so static initialisation order does not matter;
// the mutex guards swapping the hook.
std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}
qctrl::TCheckListHook& Hook() {
    static qctrl::TCheckListHook hook;
    return hook;
}
} // namespace

// Returns the hook it replaced, so a test can put it back.
qctrl::TCheckListHook qctrl::gSetCheckListHook(TCheckListHook hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    TCheckListHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

TCheckListDialog::TCheckListDialog(int nType, const char* lpszTitle, const char* lpszNote,
                                   TCallback pCallback)
    : mnType(nType), msTitle(lpszTitle ? lpszTitle : ""), msNote(lpszNote ? lpszNote : ""),
      mpCallback(pCallback) {}

int TCheckListDialog::AddString(const char* lpszText, DWORD dwFlags) {
    mEntries.push_back(TEntry{CString(lpszText ? lpszText : ""), dwFlags});
    return static_cast<int>(mEntries.size()) - 1;
}

BOOL TCheckListDialog::GetString(int nIndex, CString& rText, DWORD& rFlags) const {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    rText = mEntries[static_cast<std::size_t>(nIndex)].text;
    rFlags = mEntries[static_cast<std::size_t>(nIndex)].flags;
    return TRUE;
}

void TCheckListDialog::SetFlags(int nIndex, DWORD dwFlags) {
    if (nIndex >= 0 && nIndex < GetCount())
        mEntries[static_cast<std::size_t>(nIndex)].flags = dwFlags;
}

INT_PTR TCheckListDialog::DoModal() {
    qctrl::TCheckListHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        // The hook is copied under the lock and called without it, so a hook may itself call
        // gSetCheckListHook without deadlock.
        hook = Hook();
    }
    INT_PTR result = IDCANCEL;
    // When gCheckModalLoop refuses, the result is IDCANCEL, and neither the hook nor the callback
    // runs.
    if (!mfc::gCheckModalLoop("check-list dialog")) return result;
    if (hook) {
        result = hook(*this);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        CWnd* owner = mfc::gDefaultDialogOwner();
        QDialog dialog(owner ? owner->GetWidget() : nullptr);
        dialog.setWindowTitle(mfc::gToQString(msTitle));
        auto* layout = new QVBoxLayout(&dialog);
        auto* list = new QListWidget(&dialog);
        for (const TEntry& e : mEntries) {
            auto* item = new QListWidgetItem(mfc::gToQString(e.text), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Bit 0 sets the tick, and bit 1 paints the entry red.
            item->setCheckState((e.flags & 1) ? Qt::Checked : Qt::Unchecked);
            if (e.flags & 2) item->setForeground(QColor(200, 40, 40));
        }
        layout->addWidget(list);
        auto* note = new QLabel(mfc::gToQString(msNote), &dialog);
        note->setWordWrap(true);
        layout->addWidget(note);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        if (dialog.exec() == QDialog::Accepted) {
            for (int i = 0; i < list->count(); ++i) {
                DWORD& flags = mEntries[static_cast<std::size_t>(i)].flags;
                // Only bit 0 is rewritten and the other bits survive: flags 3 left unticked become
                // 2. The list rows match mEntries index for index because they were added in
                // order.
                flags = (flags & ~1u) | (list->item(i)->checkState() == Qt::Checked ? 1u : 0u);
            }
            result = IDOK;
        }
    }
    // Every entry is passed, ticked or not, whether the hook or the user gave IDOK.
    if (result == IDOK && mpCallback != nullptr)
        for (const TEntry& e : mEntries)
            mpCallback(mnType, e.text, e.flags);
    return result;
}

// ---- file dialogs

TCustomFileDialog::TCustomFileDialog(int nType, LPCSTR lpszDefExt, LPCSTR lpszFileName,
                                     DWORD dwFlags, LPCSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(nType == OpenType, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd) {}

INT_PTR TCustomFileDialog::DoModal() {
    // The process's current folder is used only when the caller gave no starting folder.
    if (m_ofn.lpstrInitialDir.empty()) m_ofn.lpstrInitialDir = QDir::currentPath().toStdString();
    return CFileDialog::DoModal();
}

TFileDialog::TFileDialog(LPCSTR lpszRecentValueName, BOOL bOpenFileDialog, LPCSTR lpszDefExt,
                         LPCSTR lpszFileName, DWORD dwFlags, LPCSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd),
      msValueName(lpszRecentValueName ? lpszRecentValueName : "") {}

INT_PTR TFileDialog::DoModal() {
    CWinApp* app = AfxGetApp();
    // The remembered folder is read from the value named msValueName at the profile root, and only
    // when no starting folder was given.
    if (app != nullptr && !msValueName.IsEmpty() && m_ofn.lpstrInitialDir.empty()) {
        const CString folder = app->GetProfileString("", msValueName, "");
        if (!folder.IsEmpty()) m_ofn.lpstrInitialDir = folder.GetString();
    }
    const INT_PTR result = CFileDialog::DoModal();
    // Only an OK stores the chosen folder.
    if (result == IDOK && app != nullptr && !msValueName.IsEmpty())
        app->WriteProfileString("", msValueName, GetFolderPath());
    return result;
}

void TEditCtrl::OnDropFiles(const std::vector<CString>& paths) {
    // Only the first dropped path is kept.
    if (!paths.empty()) SetWindowText(paths.front());
}

// ---- small dialogs and documents

void gAboutVarkon(const char* lpszVersion, const char* lpszBuild, const char* lpszText, bool) {
    CString text("Varkon\nVersion ");
    text += lpszVersion ? lpszVersion : "";
    // A build line appears only when the build text is non-empty and differs from the version:
    // with version and build both "5.1" there is no build line.
    if (lpszBuild && *lpszBuild && std::string(lpszBuild) != (lpszVersion ? lpszVersion : "")) {
        text += "\nBuild ";
        text += lpszBuild;
    }
    if (lpszText && *lpszText) {
        text += "\n";
        text += lpszText;
    }
    text += "\nQuorin EDA";
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

namespace {
std::string& DocumentsFolder() {
    static std::string folder;
    return folder;
}
} // namespace

void qctrl::gSetDocumentsFolder(const char* lpszFolder) {
    DocumentsFolder() = lpszFolder ? lpszFolder : "";
}

CString qctrl::gGetDocumentsFolder() {
    // A folder set by gSetDocumentsFolder wins. Otherwise the folder is "docs" beside the
    // executable, or beside the current folder when no application object exists.
    if (!DocumentsFolder().empty()) return CString(DocumentsFolder().c_str());
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return mfc::gFromQString(dir + "/docs");
}

namespace {
// The folder may come in its Windows form ("Z:\...\docs"); the file system knows its host form.
bool IsInstalled(const CString& path) {
    // Returns false when the path has no host form, or when it names a folder or nothing at all.
    const std::optional<std::string> host = win::gHostPathOfAnsi(path.GetString());
    return host && QFileInfo(QString::fromStdString(*host)).isFile();
}
} // namespace

bool gIsTutorialInstalled(int nKind, CString& rPath) {
    char name[64];
    // The kind number ends the file name, so kind 2 looks for the tutorial file ending in _2.pdf.
    std::snprintf(name, sizeof name, "/quorin_tutorial_%d.pdf", nKind);
    const CString path = qctrl::gGetDocumentsFolder() + name;
    if (!IsInstalled(path)) return false;
    // rPath is written only when the file exists.
    rPath = path;
    return true;
}

bool gIsExamplesGuideInstalled(CString& rPath) {
    const CString path = qctrl::gGetDocumentsFolder() + "/quorin_examples_guide.pdf";
    if (!IsInstalled(path)) return false;
    rPath = path;
    return true;
}

bool gSetupExamplesDialog(bool) {
    CString path;
    // The examples guide being present counts as the examples being installed.
    if (gIsExamplesGuideInstalled(path)) return true;
    CString text("The examples are not installed.\nThey belong in the folder:\n");
    text += qctrl::gGetDocumentsFolder();
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    return false;
}

void gConfigureEmailDialog() {
    CWinApp* app = AfxGetApp();
    // Returns without a dialog when there is no application object, no widget application, or the
    // modal check refuses.
    if (app == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        !mfc::gCheckModalLoop("e-mail settings dialog"))
        return;
    CWnd* owner = mfc::gDefaultDialogOwner();
    QDialog dialog(owner ? owner->GetWidget() : nullptr);
    dialog.setWindowTitle("E-mail Settings");
    auto* form = new QFormLayout(&dialog);
    auto* server =
        new QLineEdit(mfc::gToQString(app->GetProfileString("Email", "Server", "")), &dialog);
    auto* port = new QSpinBox(&dialog);
    // The port stays within 1..65535, and the profile's default is 25.
    port->setRange(1, 65535);
    port->setValue(static_cast<int>(app->GetProfileInt("Email", "Port", 25)));
    auto* sender =
        new QLineEdit(mfc::gToQString(app->GetProfileString("Email", "Sender", "")), &dialog);
    form->addRow("SMTP server:", server);
    form->addRow("Port:", port);
    form->addRow("Sender:", sender);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel writes nothing; OK writes all three values.
    if (dialog.exec() != QDialog::Accepted) return;
    app->WriteProfileString("Email", "Server", mfc::gFromQString(server->text()));
    app->WriteProfileInt("Email", "Port", port->value());
    app->WriteProfileString("Email", "Sender", mfc::gFromQString(sender->text()));
}
