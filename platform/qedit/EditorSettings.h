// The editor's settings in the application's profile (section "TextEditor") and the
// text-document manager that knows which view class edits which kind of document.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/win/CStringT.h"

#include <vector>

namespace qedit {

class TDocumentStyle;

// Before a run: 0 save every modified document, 1 ask with a check list, other values save
// nothing. Default 0.
int GetRegistrySaveOptions();
void SetRegistrySaveOptions(int nOption);
// When files change on disk: 0 reload the documents (those without unsaved changes), 1 ask.
// Default 1.
int GetRegistryAutoLoad();
void SetRegistryAutoLoad(int nOption);
int GetRegistryTabSize(); // default 4
void SetRegistryTabSize(int nTabSize);
bool GetRegistryShowLineNumbers(); // default true
void SetRegistryShowLineNumbers(bool bShow);

// The check lists' callback: called for each entry (the document's path or title, and its flags,
// bit 0 the tick) when the user confirms a list of dialog type 0 (reload): ticked documents are
// read again from disk. Lists of other types are left to their callers.
void UpdateDocumentView(int nDialogType, const char* lpszText, DWORD dwFlags);

class TTextDocumentMgr {
public:
    struct TEntry {
        CString name;              // the file-type name shown to the user
        CRuntimeClass* pViewClass; // the view class that edits it
    };
    TTextDocumentMgr();
    ~TTextDocumentMgr();
    void AddDocument(const char* lpszName, CRuntimeClass* pViewClass);
    const std::vector<TEntry>& GetDocuments() const { return mEntries; }
    // A new style of the entry's view class (made by a view object of that class, without a
    // window); the caller owns it. Null when the class cannot be created.
    TDocumentStyle* CreateStyle(int nIndex) const;

private:
    std::vector<TEntry> mEntries;
};

} // namespace qedit
