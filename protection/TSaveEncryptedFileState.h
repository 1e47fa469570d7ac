// What the Encrypt dialog does, apart from its window: the password rules, the encryption of the
// blocks, the name of the copy and its writing. The dialog shows the members and forwards OK and
// Cancel; everything it must show or ask goes through a small port, so that tests drive the
// whole failure table without a window.
//
// The copy is written into a replacement file beside the target, one formatted segment after
// another, and put in the target's place only when it is complete on the disk: a failed save
// leaves the target as it was. The password and its confirmation are secrets: never logged,
// shown or written, and wiped when the state goes.
//
// Thread rule: GUI thread only, inside the modal dialog.
#pragma once

#include "platform/win/WinTypes.h"
#include "protection/ProtectedText.h"

#include <vector>

// What the state needs of the dialog's window.
class TSaveEncryptedFilePort {
public:
    virtual ~TSaveEncryptedFilePort() = default;
    // A message box with the error icon; the text is already translated.
    virtual void ShowError(const CString& text) = 0;
    // The name of the encrypted copy of the document; empty when the user cancelled.
    virtual CString PromptFileName(const CString& documentPath) = 0;
    // Ends the dialog with IDOK or IDCANCEL.
    virtual void Close(int result) = 0;
};

// Every block to encrypt (kind 2) gets the armour of its text under its own key, else under
// `password` (empty: the default password). Keys are never carried over: written blocks start
// with a bare ".PROTECT" line. A block whose armour could not be made has an empty text.
std::vector<TProtectedSegment> EncryptProtectedSegments(const std::vector<TProtectedSegment>& segments,
                                                        CString password);

// Writes the formatted segments in order as the new contents of `path` (ANSI), streamed into a
// replacement file; the target is replaced only once the whole file is synced, and keeps its
// permissions. False when anything failed; the target is then untouched.
bool WriteProtectedSegmentsFile(const CString& path, const std::vector<TProtectedSegment>& segments);

// Whether `candidate` names the document's own file: the same text without regard to case, or
// the same file on the disk (device and inode), whatever the spelling or link leads there.
bool IsSameFilePath(const CString& documentPath, const CString& candidate);

class TSaveEncryptedFileState {
public:
    TSaveEncryptedFileState(std::vector<TProtectedSegment> segments, CString documentPath);
    ~TSaveEncryptedFileState();
    TSaveEncryptedFileState(const TSaveEncryptedFileState&) = delete;
    TSaveEncryptedFileState& operator=(const TSaveEncryptedFileState&) = delete;

    // No block needs a password: the dialog goes on to the name prompt without waiting.
    bool GoesOnAlone() const { return mCounts.mnNeedingPassword == 0; }
    // The password edits are for use only while the default password is not.
    bool ArePasswordEditsEnabled() const { return mbUseDefaultPassword == FALSE; }

    // OK with the members as the controls left them: refuses, asks for the name when there is
    // none yet, writes, and closes or stays open as the failure table says.
    void OnOK(TSaveEncryptedFilePort& port);
    void OnCancel(TSaveEncryptedFilePort& port);

    // Overwrites the password and confirmation and empties them.
    void WipeSecrets();

    const CString& GetSavePath() const { return msSavePath; }
    const CString& GetDocumentPath() const { return msDocumentPath; }

    // Exchanged with the dialog's controls.
    BOOL mbUseDefaultPassword = TRUE;
    CString msPassword;
    CString msConfirmation;
    TSegmentCounts mCounts;

private:
    std::vector<TProtectedSegment> mSegments;
    CString msDocumentPath;
    CString msSavePath; // set by the name prompt, kept after a failed write
};
