/*
 * Builds the time-stamped replacement name and the dialog that offers it for a file a simulation
 * reads. The dialog starts with that name in the folder of the file in use. DoModal first asks the
 * framework's usual save question for a modified document, and only Yes opens the name dialog;
 * OnOK refuses a name that already exists as a non-folder. The template must be registered before
 * the dialog is shown.
 */
#include "app/SaveUsedFileDlg.h"

#include "foundation/PathFunctions.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/StringTable.h"
#include "platform/qctrl/Translator.h"
#include "platform/qsimdb/SimulationTimeStamp.h"

#include <sys/stat.h>

namespace {

// The text after the path's last "." when no separator follows it and it is not the last
// character.
bool FindExtension(const CStringU& path, CStringU& extension) {
    // Works on ANSI bytes: "net.cir" yields "cir", while "net." and "C:\dir.v1\net" (a separator
    // after the dot) yield none.
    const CString bytes = path.ToAnsi();
    const int dot = bytes.ReverseFind('.');
    if (dot < 0 || dot == bytes.GetLength() - 1) return false;
    for (int i = dot + 1; i < bytes.GetLength(); ++i) {
        const char c = bytes[i];
        if (c == '\\' || c == '/' || c == ':') return false;
    }
    extension.FromAnsi(bytes.Mid(dot + 1));
    return true;
}

} // namespace

CStringU MakeTimeStampedName(const CStringU& path, std::time_t now) {
    CStringU title = gGetPathFileTitle(path);
    // Removing an old stamp first means renaming an already stamped file gives one stamp, not two.
    qsimdb::gRemoveSimulationTimeStamp(&title);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp is sixteen characters, well within the buffer.
    std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
    CStringU name = title;
    name += CStringU(stamp);
    CStringU extension;
    if (FindExtension(path, extension)) {
        name += CStringU(".");
        name += extension;
    }
    return name;
}

// Uses the current clock; the other overload lets callers fix the time.
CStringU MakeTimeStampedName(const CStringU& path) { return MakeTimeStampedName(path, std::time(nullptr)); }

// The name is held as ANSI because the edit control's DDX binds a CString.
TSaveUsedFileAsDlg::TSaveUsedFileAsDlg(const CStringU& pathInUse, CDocument* pDocument)
    : CDialog(IDD), msFileName(MakeTimeStampedName(pathInUse).ToAnsi()),
      msFolder(gGetPathDirectory(pathInUse)), mpDocument(pDocument) {}

INT_PTR TSaveUsedFileAsDlg::DoModal() {
    if (mpDocument != nullptr) {
        // An unmodified document returns IDNO without asking anything.
        if (!mpDocument->IsModified()) return IDNO;
        CString name = mpDocument->GetPathName().IsEmpty()
                           ? mpDocument->GetTitle()
                           : mfc::gFileTitle(mpDocument->GetPathName());
        // A never-saved document is named by its title, and an empty title by the framework's
        // "untitled" string.
        if (name.IsEmpty()) name = mfc::gLoadString(AFX_IDS_UNTITLED);
        CString prompt;
        AfxFormatString1(prompt, AFX_IDP_ASK_TO_SAVE, name);
        const int answer = AfxMessageBox(prompt, MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE);
        // No and Cancel pass straight back to the caller, so the name dialog opens only after Yes.
        if (answer != IDYES) return answer;
    }
    return CDialog::DoModal();
}

CString TSaveUsedFileAsDlg::GetChosenPath() const {
    return gMakeAbsolutePath(msFolder, CStringU().FromAnsi(msFileName)).ToAnsi();
}

void TSaveUsedFileAsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILE_NAME, msFileName);
}

void TSaveUsedFileAsDlg::OnOK() {
    // A failed data exchange leaves the dialog open.
    if (!UpdateData(TRUE)) return;
    struct stat status;
    const CString path = GetChosenPath();
    // A missing file (stat fails) or a folder of that name is accepted; only an existing
    // non-folder entry is refused.
    if (::stat(path.GetString(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        AfxMessageBox(qlang::gTranslate("__$$Translatable$$_File with such name already exists. "
                                        "Please choose another name"),
                      MB_ICONERROR);
        return;
    }
    EndDialog(IDOK);
}

void gRegisterSaveUsedFileTemplate() {
    mfc::TDialogTemplate t("Varkon", 260, 84);
    // The static texts take id -1 because no code addresses them.
    t.Static(static_cast<UINT>(-1),
             "File cannot be saved because it is in use by a running or queued simulation. \n"
             "Would you like to save with a new name?",
             7, 7, 246, 26)
        .Static(static_cast<UINT>(-1), "File Name:", 7, 40, 44, 8)
        .Edit(TSaveUsedFileAsDlg::IDC_FILE_NAME, 54, 38, 199, 14, ES_AUTOHSCROLL)
        .Button(IDOK, "OK", 149, 63, 50, 14, BS_DEFPUSHBUTTON)
        .Button(IDCANCEL, "Cancel", 203, 63, 50, 14);
    mfc::gSetDialogTemplate(TSaveUsedFileAsDlg::IDD, t);
}
