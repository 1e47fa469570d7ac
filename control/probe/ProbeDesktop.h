// What probe delivery reaches outside its record: the top-level windows, posting, the clock,
// the program folder, starting a program and the questions it asks. The system's own desktop
// serves it in the program; tests put a recording fake in its place.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <set>
#include <vector>

class TProbeDesktop {
public:
    virtual ~TProbeDesktop() = default;
    // Every top-level window, in the order of the listing.
    virtual std::vector<HWND> ListWindows() = 0;
    // Whether it exists, is enabled and is visible.
    virtual bool IsUsable(HWND hWnd) = 0;
    // Texts in the ANSI code page; the class name at most 255 characters.
    virtual CString GetTitle(HWND hWnd) = 0;
    virtual CString GetClassName(HWND hWnd) = 0;
    virtual BOOL Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual ULONGLONG GetTicks() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual CStringU GetProgramFolder() = 0;
    virtual bool FileExists(const CStringU& path) = 0;
    // OK/Cancel question with a question icon; the button pressed (IDOK, IDCANCEL).
    virtual int AskOkCancel(const CStringU& text) = 0;
    virtual void ShowError(const CStringU& text) = 0;
    // Starts the program (no inherited handles, this program's environment and folder) and waits
    // up to timeoutMs for it to own a window on the bus or to end. false with the error text when
    // the start failed.
    virtual bool StartProgram(const CString& application, const CString& commandLine,
                              DWORD timeoutMs, CStringU& error) = 0;
    // The choice among several windows; null for Cancel or no selection.
    virtual HWND ChooseWindow(const std::set<HWND>& candidates) = 0;
};

// The system's own desktop; programFolder replaces the program's own folder when not empty.
class TSystemProbeDesktop : public TProbeDesktop {
public:
    explicit TSystemProbeDesktop(const CStringU& programFolder = CStringU());
    std::vector<HWND> ListWindows() override;
    bool IsUsable(HWND hWnd) override;
    CString GetTitle(HWND hWnd) override;
    CString GetClassName(HWND hWnd) override;
    BOOL Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    ULONGLONG GetTicks() override;
    void Sleep(DWORD milliseconds) override;
    CStringU GetProgramFolder() override;
    bool FileExists(const CStringU& path) override;
    int AskOkCancel(const CStringU& text) override;
    void ShowError(const CStringU& text) override;
    bool StartProgram(const CString& application, const CString& commandLine, DWORD timeoutMs,
                      CStringU& error) override;
    HWND ChooseWindow(const std::set<HWND>& candidates) override;

private:
    struct TSeen {
        bool bUsable;
        CString title;
        CString className;
    };
    CStringU msProgramFolder;
    // The windows as the last listing read them: one pass over the records answers the questions
    // about them that follow; a window not listed is asked live.
    std::map<HWND, TSeen> mSeen;
};
