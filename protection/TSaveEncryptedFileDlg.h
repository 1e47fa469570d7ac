// The Encrypt command for netlists: parses the active document's text, and the modal dialog that
// asks for a password where a block needs one and saves an encrypted copy under a new name. The
// document itself is never changed. The dialog only shows TSaveEncryptedFileState, which does
// the work.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"
#include "protection/TSaveEncryptedFileState.h"

#include <vector>

class TSaveEncryptedFileDlg : public CDialog, private TSaveEncryptedFilePort {
public:
    enum { IDD = 1846 };
    static constexpr UINT IDC_USE_DEFAULT_PASSWORD = 1259;
    static constexpr UINT IDC_PASSWORD = 1036;
    static constexpr UINT IDC_CONFIRM_PASSWORD = 1037;
    static constexpr UINT IDC_ENCRYPTED_COUNT = 1035;
    static constexpr UINT IDC_OWN_PASSWORD_COUNT = 1257;
    static constexpr UINT IDC_NEEDING_PASSWORD_COUNT = 1034;

    TSaveEncryptedFileDlg(std::vector<TProtectedSegment> segments, CString documentPath,
                          CWnd* pParentWnd = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnUseDefaultPassword();

    TSaveEncryptedFileState& GetState() { return mState; }

private:
    void ShowError(const CString& text) override;
    CString PromptFileName(const CString& documentPath) override;
    void Close(int result) override;

    TSaveEncryptedFileState mState;

    DECLARE_MESSAGE_MAP()
};

// The command's entry: the document's whole text and its path, both ANSI. A grammar error is
// shown and no dialog opens.
void gSaveEncryptedFileDialog(CString text, CString documentPath);

// Asks for the name of the encrypted copy in the document's folder; the document's own file, by
// whatever name, is refused and the question comes again. Empty when cancelled.
CString PromptEncryptedFileName(const CString& documentPath);
