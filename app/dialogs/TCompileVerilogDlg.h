// The "Compile Verilog-AMS" dialog: an ordered list of Verilog-A/AMS sources (added through a
// file dialog, dropped on the dialog or read from a list file), the output database folder and
// the compiler options. A list file holds "Input,<path>", "Options,<text>" and
// "Database,<folder>" lines; paths are kept relative to the list file's folder where they can be.
// Submit queues one compilation run of all inputs (gRunCompileVerilogCommand).
//
// Thread rule: GUI thread only.
#pragma once

#include "platform/mfc/Dialog.h"
#include "simulation/CListCtrlVknEx.h"

#include <array>
#include <functional>
#include <list>

struct NMHDR;

// Whether the extension is "v", "va", "vams" or "verilog", without regard to case.
bool IsVerilogFileName(const CString& path);

class TCompileVerilogDlg : public CDialog {
public:
    enum { IDD = 1849 };
    static constexpr UINT kRemove = 1008;
    static constexpr UINT kDown = 1013;
    static constexpr UINT kUp = 1014;
    static constexpr UINT kAdd = 1016;
    static constexpr UINT kList = 1144;
    static constexpr UINT kLoad = 1266;
    static constexpr UINT kSave = 1267;
    static constexpr UINT kBrowseDatabase = 1273;
    static constexpr UINT kDatabase = 1274;
    static constexpr UINT kOptions = 1296;
    // The buttons' pictures.
    static constexpr UINT kPictureAdd = 1839;
    static constexpr UINT kPictureRemove = 137;
    static constexpr UINT kPictureRemoveGrey = 1838;
    static constexpr UINT kPictureUp = 135;
    static constexpr UINT kPictureUpGrey = 136;
    static constexpr UINT kPictureDown = 133;
    static constexpr UINT kPictureDownGrey = 134;

    explicit TCompileVerilogDlg(CWnd* pParent = nullptr);
    ~TCompileVerilogDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnDropFiles(const std::vector<CString>& paths) override;

    // Appends the list file's inputs (existing files only; a missing one is asked about) and
    // takes its options and database. False when the file cannot be read or the user stopped.
    bool LoadList(const CString& path);
    // Writes the list file (CR LF lines); false, after a message, when it cannot be written.
    bool SaveList(const CString& path);
    void AddInput(const CString& path);

    void OnAdd();
    void OnRemove();
    void OnUp();
    void OnDown();
    void OnBrowseDatabase();
    void OnLoad();
    void OnSave();

    const std::list<CString>& GetInputs() const { return mInputs; }
    int GetSelectedItem() const;
    void SelectItem(int nItem);
    // The picture a button shows now.
    UINT GetButtonPicture(UINT nButtonId) const;

    CString msOptions;
    CString msDatabase;

protected:
    void UpdateButtons();
    void MoveSelection(int nOffset);
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);

    CListCtrlVknEx mList;
    bool mbListReady = false;
    // Each item's data points at its entry; a list keeps the entries where they are.
    std::list<CString> mInputs;
    // The pictures the buttons show (add, remove, up, down) and their bitmaps, owned here.
    std::array<UINT, 4> mPictures{};
    std::array<HBITMAP, 4> mBitmaps{};
    DECLARE_MESSAGE_MAP()
};

// The compilation run the dialog's values make: the database (the per-user temporary
// "CompileVerilogAMS" when empty), the simulator arguments and the netlist (the first input).
struct TCompileRun {
    CString msNetlist;
    CString msDatabase;
    CString msArguments;
};
TCompileRun gMakeCompileRun(const CString& options, const CString& database,
                            const std::list<CString>& inputs);

// How the commands queue their run: the main window's StartSimulation (netlist, folder, extra
// arguments, run kind); false when nothing was queued.
using TStartRun = std::function<bool(const CString& netlist, const CString& folder,
                                     const CString& arguments, int kind)>;

// The menu command: runs the dialog and, on Submit, creates the database folder and queues the
// compilation (run kind 2). False when nothing was queued.
bool gRunCompileVerilogCommand(CWnd* pParent, const TStartRun& start);
