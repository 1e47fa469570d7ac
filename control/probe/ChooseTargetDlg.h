// The choice among several windows of a probe's target: their titles in a sorted list; OK gives
// the selected window, Cancel none. Built from a template of its own, not from a resource.
#pragma once

#include "platform/mfc/Dialog.h"

#include <set>

class CChooseTargetDlg : public CDialog {
public:
    static constexpr UINT kTemplateId = 0x7E10;
    static constexpr UINT kListId = 256;

    explicit CChooseTargetDlg(const std::set<HWND>& candidates, CWnd* pParent = nullptr);
    ~CChooseTargetDlg() override;

    HWND GetChosen() const { return mhChosen; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::set<HWND> mCandidates;
    HWND mhChosen = nullptr;
};
