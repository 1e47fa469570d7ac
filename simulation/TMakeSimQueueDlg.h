// The Create Batch dialog: a queue of simulations (input netlist, optional header, optional
// output folder) assembled one at a time, several at once, by dropping files or from a batch
// file; reordered, removed, saved to a batch file and submitted. The caller reads the queue in
// order after IDOK; the dialog starts nothing itself.
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"
#include "simulation/CListCtrlVknEx.h"

#include <array>
#include <memory>
#include <vector>

class TSimStruct;

class TMakeSimQueueDlg : public CDialog {
public:
    enum { IDD = 190 };
    static constexpr UINT kList = 1144;
    static constexpr UINT kAddSimulation = 1017;
    static constexpr UINT kAddFiles = 1016;
    static constexpr UINT kRemove = 1008;
    static constexpr UINT kMoveUp = 1014;
    static constexpr UINT kMoveDown = 1013;
    static constexpr UINT kLoad = 1266;
    static constexpr UINT kSave = 1267;
    static constexpr UINT kSettings = 1020;
    // The pictures of the five buttons.
    static constexpr UINT kPictureAddSimulation = 144;
    static constexpr UINT kPictureAddFiles = 1839;
    static constexpr UINT kPictureRemove = 137;
    static constexpr UINT kPictureRemoveGrey = 1838;
    static constexpr UINT kPictureUp = 135;
    static constexpr UINT kPictureUpGrey = 136;
    static constexpr UINT kPictureDown = 133;
    static constexpr UINT kPictureDownGrey = 134;

    explicit TMakeSimQueueDlg(CWnd* pParent = nullptr);
    ~TMakeSimQueueDlg() override;

    void AddToQueue(const CString& input, const CString& header, const CString& output);
    // Inserts a row whose cells come from the display callback after the index.
    void InsertRow(int nIndex, TSimStruct* pData);
    // FALSE when a queued entry has that output already and the user answers No.
    BOOL ConfirmOutputFile(const CString& outputFile);
    void SwapQueueEntries(int i, int j);
    void SwapRows(int i, int j);
    void SwapSelection(int i, int j);
    bool IsValidQueueIndex(int i) const { return i >= 0 && i < GetQueueLength(); }
    bool IsValidRowIndex(int i) const { return i >= 0 && i < GetRowCount(); }
    int GetRowCount() const;
    void ClearQueue();
    void UpdateButtons();
    void OnUpdateNeedsSelection(CCmdUI* pCmdUI);
    void ReadBatchFile(const CString& path);
    void WriteBatchFile(const CString& path);

    // The queue, in order.
    int GetQueueLength() const { return static_cast<int>(mQueue.size()); }
    const TSimStruct& GetQueueEntry(int i) const { return *mQueue[static_cast<std::size_t>(i)]; }
    // The first selected row, -1 for none.
    int GetSelectedRow() const;
    // The picture a button shows (0 before the dialog starts).
    UINT GetButtonPicture(UINT nButtonId) const;
    // The text a cell shows before the list fits it to its column.
    CString GetCellText(const TSimStruct& entry, int nColumn) const;

    // Commands.
    void OnAddSimulation();
    void OnAddFiles();
    void OnRemove();
    void OnMoveUp();
    void OnMoveDown();
    void OnLoad();
    void OnSave();
    void OnSettings();

    void DoDataExchange(CDataExchange* pDX) override {}
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnDropFiles(const std::vector<CString>& paths) override;

    CListCtrlVknEx mList;

protected:
    // Runs the duplicate-output question; IDOK for Yes.
    virtual INT_PTR AskDuplicateOutput();
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void MoveSelection(int nOffset);

    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::unique_ptr<TSimStruct>> mQueue;
    // The buttons' bitmaps, in the order of kPictureButtons; replaced on every update.
    std::array<HBITMAP, 5> mBitmaps{};
    std::array<UINT, 5> mPictures{};
    bool mbListReady = false;
};
