/*
 * Keeps the text editor's settings as integers in the "TextEditor" section of the application
 * profile, falling back to defaults when no application object exists. It also reloads an open
 * editor document named by a find-dialog notification. TTextDocumentMgr records named view classes
 * in order, and builds a style for an entry by creating a temporary view of that class.
 */
#include "platform/qedit/EditorSettings.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/WinApp.h"
#include "platform/qedit/EditDocument.h"
#include "platform/qedit/EditView.h"

#include <memory>

namespace qedit {

namespace {
constexpr const char* kSection = "TextEditor";

// Without an application object the profile is not read and the fallback is returned as it stands.
int ReadInt(const char* entry, int fallback) {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kSection, entry, fallback)) : fallback;
}
void WriteInt(const char* entry, int value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kSection, entry, value);
}
} // namespace

int GetRegistrySaveOptions() {
    return ReadInt("SaveOptions", 0);
}
void SetRegistrySaveOptions(int nOption) {
    WriteInt("SaveOptions", nOption);
}
int GetRegistryAutoLoad() {
    return ReadInt("AutoLoad", 1);
}
void SetRegistryAutoLoad(int nOption) {
    WriteInt("AutoLoad", nOption);
}
int GetRegistryTabSize() {
    const int size = ReadInt("TabSize", 4);
    // A stored value outside 1 to 64 reads as 4: a stored 0 or 100 both give 4.
    return size >= 1 && size <= 64 ? size : 4;
}
void SetRegistryTabSize(int nTabSize) {
    WriteInt("TabSize", nTabSize);
}
bool GetRegistryShowLineNumbers() {
    return ReadInt("ShowLineNumbers", 1) != 0;
}
void SetRegistryShowLineNumbers(bool bShow) {
    WriteInt("ShowLineNumbers", bShow ? 1 : 0);
}

// Acts only for dialog type 0, with bit 1 set in the flags and non-null text. It stops at the
// first editor document that matches and reloads only that one.
void UpdateDocumentView(int nDialogType, const char* lpszText, DWORD dwFlags) {
    if (nDialogType != 0 || !(dwFlags & 1) || lpszText == nullptr) return;
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    const CString text(lpszText);
    for (POSITION tp = app->GetFirstDocTemplatePosition(); tp != nullptr;) {
        CDocTemplate* t = app->GetNextDocTemplate(tp);
        for (POSITION dp = t->GetFirstDocPosition(); dp != nullptr;) {
            auto* doc = dynamic_cast<TEditDocument*>(t->GetNextDoc(dp));
            if (doc == nullptr) continue;
            // A document without a path matches on its title; one with a path is compared through
            // gSamePath.
            const bool match = doc->GetPathName().IsEmpty()
                                   ? doc->GetTitle() == text
                                   : mfc::gSamePath(doc->GetPathName(), text);
            if (match) {
                doc->ReloadFromDisk();
                return;
            }
        }
    }
}

TTextDocumentMgr::TTextDocumentMgr() = default;
TTextDocumentMgr::~TTextDocumentMgr() = default;

void TTextDocumentMgr::AddDocument(const char* lpszName, CRuntimeClass* pViewClass) {
    // A null name is stored as an empty string. The entry's index is its position in insertion
    // order, which CreateStyle takes.
    mEntries.push_back(TEntry{CString(lpszName ? lpszName : ""), pViewClass});
}

TDocumentStyle* TTextDocumentMgr::CreateStyle(int nIndex) const {
    // Returns null for an out-of-range index, for an entry without a class, and for a class that
    // is not a TEditView.
    if (nIndex < 0 || nIndex >= static_cast<int>(mEntries.size())) return nullptr;
    CRuntimeClass* cls = mEntries[static_cast<std::size_t>(nIndex)].pViewClass;
    if (cls == nullptr) return nullptr;
    // The unique_ptr deletes the temporary view when the method returns.
    std::unique_ptr<CObject> object(cls->CreateObject());
    auto* view = dynamic_cast<TEditView*>(object.get());
    if (view == nullptr) return nullptr;
    TDocumentStyle* style = view->CreateStyle();
    // The view would delete its style with itself; the caller keeps this one.
    view->DetachStyle();
    return style;
}

} // namespace qedit
