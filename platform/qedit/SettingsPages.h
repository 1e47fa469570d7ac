// The editor's settings pages for a property sheet: the editor page (tab size, line numbers,
// saving before a run, reloading files changed on disk) and the text-style page (the colours of
// each document type's style).
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/qedit/EditorSettings.h"

#include <memory>
#include <vector>

namespace qedit {

class TDocumentStyle;

class TTextEditorPage : public CPropertyPage {
public:
    enum { IDD = 0x7E00 };
    TTextEditorPage(); // reads the settings
    void DoDataExchange(CDataExchange* pDX) override;
    // Writes the page's values to the settings.
    void SaveSettings();

    int mnTabSize;
    int mnShowLineNumbers;
    int mnSaveOption; // 0 save all, 1 ask, 2 save nothing
    int mnAutoLoad;   // 0 reload, 1 ask
};

class TTextStylePage : public CPropertyPage {
public:
    enum { IDD = 0x7E01 };
    // The colour groups of a style, in the page's list: text, comments, strings, numbers,
    // preprocessor lines, then the keyword sections.
    enum TeGroup {
        GroupText,
        GroupComments,
        GroupStrings,
        GroupNumbers,
        GroupPreprocessor,
        GroupKeywordFirst
    };

    explicit TTextStylePage(TTextDocumentMgr& manager);
    ~TTextStylePage() override;
    BOOL OnInitDialog() override;

    int GetDocumentCount() const;
    // The style of a document type, made on first use; null when the type has none.
    TDocumentStyle* GetStyle(int nDocument);
    int GetGroupCount(int nDocument);
    CString GetGroupName(int nDocument, int nGroup);
    COLORREF GetGroupColor(int nDocument, int nGroup, int first);
    void SetGroupColor(int nDocument, int nGroup, int first, COLORREF color);
    // Puts the type's style back to its defaults.
    void ResetStyle(int nDocument);
    // Saves the styles that changed; the number saved.
    int ApplyChanges();

protected:
    void OnDocumentChanged();
    void OnChooseColor(int first);
    void OnTextColor() { OnChooseColor(1); }
    void OnBackColor() { OnChooseColor(0); }
    void OnReset();
    void FillGroups();

    TTextDocumentMgr& mManager;
    std::vector<std::unique_ptr<TDocumentStyle>> mStyles;
    DECLARE_MESSAGE_MAP()
};

} // namespace qedit
