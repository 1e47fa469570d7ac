// Menus as plain data: the frame shows them in its menu bar and rebuilds what it shows when a
// popup opens, after OnInitMenuPopup and the update handlers have changed the items. Menu
// resources are registered by id, written in the resource-script form:
//
//     POPUP "&File"
//     BEGIN
//         MENUITEM "&New...\tCtrl+N", 57600
//         MENUITEM SEPARATOR
//         MENUITEM "E&xit", 57665, GRAYED
//     END
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <memory>
#include <vector>

class CWnd;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_MENUBARBREAK = 0x0020;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_NONOTIFY = 0x0080;

class CMenu {
public:
    struct TItem {
        UINT nFlags = MF_STRING;
        UINT nID = 0;
        CString text;
        std::unique_ptr<CMenu> pPopup;
        bool bHidden = false; // left out of the popup as shown, kept in the menu
    };

    HMENU m_hMenu = nullptr; // this object's own handle while it holds a menu

    CMenu() = default;
    CMenu(const CMenu& other);
    CMenu& operator=(const CMenu& other);
    virtual ~CMenu();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    // Builds the menu from the registered resource; FALSE when there is none.
    BOOL LoadMenu(UINT nIDResource);
    BOOL DestroyMenu();
    static CMenu* FromHandle(HMENU hMenu);
    HMENU GetSafeHmenu() const { return m_hMenu; }

    UINT GetMenuItemCount() const;
    // The item's command id: 0 for a separator, (UINT)-1 for a popup or a bad position.
    UINT GetMenuItemID(int nPos) const;
    CMenu* GetSubMenu(int nPos) const;
    // The item's state flags (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR); (UINT)-1 when
    // there is no such item.
    UINT GetMenuState(UINT nIDItem, UINT nFlags) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                    LPCSTR lpszNewItem = nullptr);
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                    LPCSTR lpszNewItem = nullptr);
    // Takes the item out; a popup's submenu is destroyed with it (we have no detached menus).
    BOOL RemoveMenu(UINT nPosition, UINT nFlags);
    BOOL DeleteMenu(UINT nPosition, UINT nFlags);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    BOOL SetItemText(UINT nPosition, LPCSTR lpszText); // by position
    // Keeps the item (searched in submenus too) in the menu but leaves it out of what is shown;
    // FALSE when there is no such item.
    BOOL SetItemHidden(UINT nIDItem, BOOL bHidden);

    // Shows the menu as a popup at the screen point and sends the chosen command to pWnd as
    // WM_COMMAND; with TPM_RETURNCMD returns the command instead. 0 when nothing was chosen.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);

    const std::vector<TItem>& Items() const { return mItems; }
    std::vector<TItem>& Items() { return mItems; }
    // Increases whenever an item changes; the frame rebuilds what it shows when it differs.
    unsigned Revision() const;

private:
    // The item by command (searched in submenus too) or by position; null when absent.
    TItem* FindItem(UINT nIDItem, UINT nFlags, CMenu** ppOwner = nullptr);
    const TItem* FindItem(UINT nIDItem, UINT nFlags) const;
    void Touch();

    std::vector<TItem> mItems;
    unsigned mnRevision = 0;
};

namespace mfc {
// Registers a menu resource in resource-script form; false when the text does not parse (the
// resource is then not registered).
bool gSetMenuResource(UINT nID, const char* lpszScript);
bool gHasMenuResource(UINT nID);
// Parses a resource script into the menu (used by LoadMenu).
bool gParseMenuScript(const char* lpszScript, CMenu& menu);
} // namespace mfc
