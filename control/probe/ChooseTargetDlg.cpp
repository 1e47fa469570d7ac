#include "control/probe/ChooseTargetDlg.h"

#include "platform/mfc/AfxRes.h"
#include "platform/win/Bus.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr DWORD kListStyle = WS_VSCROLL | WS_TABSTOP | WS_BORDER | LBS_SORT;

// The template is the dialog's own; it goes in once, at the first dialog.
void EnsureTemplate() {
    static const bool bDone = [] {
        mfc::TDialogTemplate t("Choose Target to Probe", 320, 106);
        t.List(CChooseTargetDlg::kListId, 7, 7, 308, 72, kListStyle);
        t.Button(IDOK, "OK", 209, 86, 50, 14);
        t.Button(IDCANCEL, "Cancel", 263, 86, 50, 14);
        mfc::gSetDialogTemplate(CChooseTargetDlg::kTemplateId, t);
        return true;
    }();
    (void)bDone;
}

} // namespace

CChooseTargetDlg::CChooseTargetDlg(const std::set<HWND>& candidates, CWnd* pParent)
    : CDialog((EnsureTemplate(), kTemplateId), pParent), mCandidates(candidates) {}

CChooseTargetDlg::~CChooseTargetDlg() = default;

void CChooseTargetDlg::DoDataExchange(CDataExchange*) {}

BOOL CChooseTargetDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* list = static_cast<CListBox*>(GetDlgItem(kListId));
    // A sorted list box orders its entries without regard to case; the framework's list keeps
    // the order of adding, so the titles are put in order here.
    std::vector<std::pair<std::string, HWND>> entries;
    for (HWND hWnd : mCandidates) {
        char title[512];
        if (GetWindowTextA(hWnd, title, sizeof title) > 0) entries.emplace_back(title, hWnd);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    for (const auto& [title, hWnd] : entries) {
        const int index = list->AddString(title.c_str());
        if (index >= 0) list->SetItemData(index, reinterpret_cast<DWORD_PTR>(hWnd));
    }
    return TRUE;
}

void CChooseTargetDlg::OnOK() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kListId));
    const int selected = list->GetCurSel();
    if (selected != LB_ERR) mhChosen = reinterpret_cast<HWND>(list->GetItemData(selected));
    CDialog::OnOK();
}
