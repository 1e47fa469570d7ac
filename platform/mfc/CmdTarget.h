// Command targets, their message maps and the command-UI objects of update handlers.
//
// A class lists its handlers in a static map (BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP) chained to
// its base class's map. Commands and update requests travel through OnCmdMsg, which a class may
// override to pass them on to other targets first (the routing chain). Window messages listed
// with ON_MESSAGE or ON_REGISTERED_MESSAGE are dispatched by CWnd. The ON_WM_xxx rows are
// accepted for the system's maps but carry nothing: CWnd calls its virtual handlers itself.
//
// Thread rule: command routing runs on the GUI thread.
#pragma once

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/Object.h"
#include "platform/win/CStringT.h"

class CCmdTarget;
class CCmdUI;
class CMenu;
class CWnd;

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// Data of a notification routed through OnCmdMsg (nCode holds MAKELONG(code, WM_NOTIFY)).
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// Filled by OnCmdMsg when only the presence of a handler is asked for.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
};

// How an entry is called; the entry's thunk knows the member's signature.
enum class TeMsgKind : int {
    None,
    Command,       // void ()
    CommandEx,     // BOOL (UINT id): FALSE lets the search go on
    CommandRange,  // void (UINT id)
    UpdateUI,      // void (CCmdUI*)
    UpdateUIRange, // void (CCmdUI*, UINT id) or void (CCmdUI*)
    Notify,        // void (NMHDR*, LRESULT*)
    NotifyRange,   // void (UINT id, NMHDR*, LRESULT*)
    Message,       // LRESULT (WPARAM, LPARAM)
};

using AFX_THUNK = LRESULT (*)(CCmdTarget* pTarget, UINT nID, WPARAM wParam, LPARAM lParam,
                              void* pExtra);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;           // WM_COMMAND, WM_NOTIFY or a window message; 0 ends the map
    UINT nCode;              // notification code for WM_COMMAND / WM_NOTIFY rows
    UINT nID;                // first control or command id
    UINT nLastID;            // last id of a range
    const UINT* pRegistered; // the variable holding a registered message's id, or null
    TeMsgKind kind;
    AFX_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Finds a handler for the command or update request in this object's maps and calls it.
    // With pHandlerInfo set, only tells whether one exists. nCode: CN_COMMAND,
    // CN_UPDATE_COMMAND_UI (pExtra is the CCmdUI) or MAKELONG(code, WM_NOTIFY) (pExtra is an
    // AFX_NOTIFY).
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();

    // Looks up a window-message row (ON_MESSAGE, ON_REGISTERED_MESSAGE) and calls it.
    BOOL DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // The framework's wait cursor around long work.
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor() {}
};

// The object that an update handler receives: a menu item, a toolbar button, a status pane or
// any other user-interface element that shows a command's state.
class CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;        // index of the item in its menu, bar or pane list
    CMenu* m_pMenu = nullptr; // the menu being updated, when it is a menu item
    CMenu* m_pSubMenu = nullptr;
    CWnd* m_pOther = nullptr; // the bar or window being updated otherwise
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0;
    CMenu* m_pParentMenu = nullptr;

    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1); // 0 off, 1 on, 2 indeterminate
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target for the state. When no handler answered and bDisableIfNoHandler is set,
    // the element is enabled exactly when a command handler exists (system commands from 0xF000
    // excepted): a button disabled while no window could take its command comes back with one.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler);
};

namespace mfc {

// A command-UI object that only records what the update handlers said; the toolbar, status bar
// and accelerator code, and tests, read it back.
class TCmdUIState : public CCmdUI {
public:
    explicit TCmdUIState(UINT nID) { m_nID = nID; }
    void Enable(BOOL bOn = TRUE) override {
        mbEnabled = bOn != FALSE;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck = 1) override {
        mnCheck = nCheck;
        mbCheckChanged = true;
    }
    void SetRadio(BOOL bOn = TRUE) override { SetCheck(bOn ? 1 : 0); }
    void SetText(LPCSTR lpszText) override {
        msText = lpszText ? lpszText : "";
        mbTextChanged = true;
    }

    bool mbEnabled = true;
    int mnCheck = 0;
    bool mbCheckChanged = false;
    CString msText;
    bool mbTextChanged = false;
};

// Whether some target in the chain has a command handler for the id.
BOOL gHasCommandHandler(CCmdTarget* pTarget, UINT nID);

} // namespace mfc

// ---- message-map macros

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
                                                                                                   \
public:                                                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr, TeMsgKind::None, nullptr }                                              \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_COMMAND),                                                                \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(id),                                                                        \
     nullptr,                                                                                      \
     TeMsgKind::Command,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM, void*) -> LRESULT {                                   \
         (static_cast<ThisClass*>(t)->*(memberFxn))();                                             \
         return TRUE;                                                                              \
     }},

#define ON_COMMAND_EX(id, memberFxn)                                                               \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_COMMAND),                                                                \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(id),                                                                        \
     nullptr,                                                                                      \
     TeMsgKind::CommandEx,                                                                         \
     [](CCmdTarget* t, UINT nID, WPARAM, LPARAM, void*) -> LRESULT {                               \
         return (static_cast<ThisClass*>(t)->*(memberFxn))(nID) ? TRUE : FALSE;                    \
     }},

#define ON_COMMAND_RANGE(idFirst, idLast, memberFxn)                                               \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_COMMAND),                                                                \
     static_cast<UINT>(idFirst),                                                                   \
     static_cast<UINT>(idLast),                                                                    \
     nullptr,                                                                                      \
     TeMsgKind::CommandRange,                                                                      \
     [](CCmdTarget* t, UINT nID, WPARAM, LPARAM, void*) -> LRESULT {                               \
         (static_cast<ThisClass*>(t)->*(memberFxn))(nID);                                          \
         return TRUE;                                                                              \
     }},

#define ON_COMMAND_EX_RANGE(idFirst, idLast, memberFxn)                                            \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_COMMAND),                                                                \
     static_cast<UINT>(idFirst),                                                                   \
     static_cast<UINT>(idLast),                                                                    \
     nullptr,                                                                                      \
     TeMsgKind::CommandEx,                                                                         \
     [](CCmdTarget* t, UINT nID, WPARAM, LPARAM, void*) -> LRESULT {                               \
         return (static_cast<ThisClass*>(t)->*(memberFxn))(nID) ? TRUE : FALSE;                    \
     }},

#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                        \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_UPDATE_COMMAND_UI),                                                      \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(id),                                                                        \
     nullptr,                                                                                      \
     TeMsgKind::UpdateUI,                                                                          \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM, void* pExtra) -> LRESULT {                            \
         (static_cast<ThisClass*>(t)->*(memberFxn))(static_cast<CCmdUI*>(pExtra));                 \
         return TRUE;                                                                              \
     }},

#define ON_UPDATE_COMMAND_UI_RANGE(idFirst, idLast, memberFxn)                                     \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(CN_UPDATE_COMMAND_UI),                                                      \
     static_cast<UINT>(idFirst),                                                                   \
     static_cast<UINT>(idLast),                                                                    \
     nullptr,                                                                                      \
     TeMsgKind::UpdateUIRange,                                                                     \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM, void* pExtra) -> LRESULT {                            \
         (static_cast<ThisClass*>(t)->*(memberFxn))(static_cast<CCmdUI*>(pExtra));                 \
         return TRUE;                                                                              \
     }},

#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                      \
    {WM_NOTIFY,                                                                                    \
     static_cast<UINT>(static_cast<WORD>(wNotifyCode)),                                            \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(id),                                                                        \
     nullptr,                                                                                      \
     TeMsgKind::Notify,                                                                            \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM, void* pExtra) -> LRESULT {                            \
         auto* n = static_cast<AFX_NOTIFY*>(pExtra);                                               \
         (static_cast<ThisClass*>(t)->*(memberFxn))(n->pNMHDR, n->pResult);                        \
         return TRUE;                                                                              \
     }},

#define ON_NOTIFY_RANGE(wNotifyCode, idFirst, idLast, memberFxn)                                   \
    {WM_NOTIFY,                                                                                    \
     static_cast<UINT>(static_cast<WORD>(wNotifyCode)),                                            \
     static_cast<UINT>(idFirst),                                                                   \
     static_cast<UINT>(idLast),                                                                    \
     nullptr,                                                                                      \
     TeMsgKind::NotifyRange,                                                                       \
     [](CCmdTarget* t, UINT nID, WPARAM, LPARAM, void* pExtra) -> LRESULT {                        \
         auto* n = static_cast<AFX_NOTIFY*>(pExtra);                                               \
         (static_cast<ThisClass*>(t)->*(memberFxn))(nID, n->pNMHDR, n->pResult);                   \
         return TRUE;                                                                              \
     }},

// A control notification sent as WM_COMMAND (button clicks, selection changes).
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                     \
    {WM_COMMAND,                                                                                   \
     static_cast<UINT>(static_cast<WORD>(wNotifyCode)),                                            \
     static_cast<UINT>(id),                                                                        \
     static_cast<UINT>(id),                                                                        \
     nullptr,                                                                                      \
     TeMsgKind::Command,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM, LPARAM, void*) -> LRESULT {                                   \
         (static_cast<ThisClass*>(t)->*(memberFxn))();                                             \
         return TRUE;                                                                              \
     }},

constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

#define ON_MESSAGE(message, memberFxn)                                                             \
    {static_cast<UINT>(message),                                                                   \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     nullptr,                                                                                      \
     TeMsgKind::Message,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM w, LPARAM l, void*) -> LRESULT {                               \
         return (static_cast<ThisClass*>(t)->*(memberFxn))(w, l);                                  \
     }},

#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                         \
    {0xC000u,                                                                                      \
     0,                                                                                            \
     0,                                                                                            \
     0,                                                                                            \
     &(nMessageVariable),                                                                          \
     TeMsgKind::Message,                                                                           \
     [](CCmdTarget* t, UINT, WPARAM w, LPARAM l, void*) -> LRESULT {                               \
         return (static_cast<ThisClass*>(t)->*(memberFxn))(w, l);                                  \
     }},

// Window-message rows: CWnd calls the matching virtual handler itself.
#define ON_WM_CREATE()
#define ON_WM_DESTROY()
#define ON_WM_CLOSE()
#define ON_WM_SIZE()
#define ON_WM_MOVE()
#define ON_WM_PAINT()
#define ON_WM_TIMER()
#define ON_WM_SETFOCUS()
#define ON_WM_KILLFOCUS()
#define ON_WM_ACTIVATE()
#define ON_WM_ACTIVATEAPP()
#define ON_WM_SYSCOLORCHANGE()
#define ON_WM_INITMENUPOPUP()
#define ON_WM_MENUSELECT()
#define ON_WM_CONTEXTMENU()
#define ON_WM_LBUTTONDOWN()
#define ON_WM_LBUTTONUP()
#define ON_WM_LBUTTONDBLCLK()
#define ON_WM_RBUTTONDOWN()
#define ON_WM_MOUSEMOVE()
#define ON_WM_SETCURSOR()
#define ON_WM_GETMINMAXINFO()
#define ON_WM_SYSCOMMAND()
#define ON_WM_CTLCOLOR()
#define ON_WM_DROPFILES()
#define ON_WM_SHOWWINDOW()
#define ON_WM_CHAR()
#define ON_WM_KEYDOWN()
#define ON_WM_ERASEBKGND()
#define ON_WM_NCDESTROY()
