/*
 * Routes commands, update requests and notifications to the handler rows of a target's message
 * maps, walking from the class's own map through its base maps. OnCmdMsg either calls the first
 * matching row or, with handler info, only reports that one exists. DispatchMapMessage does the
 * same for window-message rows. CCmdUI records or applies the state an update handler sets, and
 * DoUpdate uses OnCmdMsg to disable elements without a handler.
 */
#include "platform/mfc/CmdTarget.h"

#include "platform/mfc/Menu.h"

#include <QApplication>
#include <QCursor>

namespace {

// The bounds are inclusive; single-id rows have nID equal to nLastID.
bool IdInRange(const AFX_MSGMAP_ENTRY& e, UINT nID) {
    return nID >= e.nID && nID <= e.nLastID;
}

} // namespace

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // Holds only the terminator, and 620 gives it no base map, so every chain walk ends here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, TeMsgKind::None, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT nMsg = WM_COMMAND;
    UINT code = static_cast<UINT>(nCode);
    // Example: MAKELONG(5, WM_NOTIFY) searches WM_NOTIFY rows with code 5.
    if (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI && HIWORD(code) == WM_NOTIFY) {
        nMsg = WM_NOTIFY;
        code = LOWORD(code);
    }
    // The derived map is searched before its bases, so a derived row wins.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage != nMsg || e->nCode != code || !IdInRange(*e, nID)) continue;
            // The first match counts even for a CommandEx row that might have declined, and
            // nothing is called.
            if (pHandlerInfo != nullptr) {
                pHandlerInfo->pTarget = this;
                return TRUE;
            }
            if (e->kind == TeMsgKind::UpdateUI || e->kind == TeMsgKind::UpdateUIRange) {
                auto* pCmdUI = static_cast<CCmdUI*>(pExtra);
                pCmdUI->m_bContinueRouting = FALSE;
                e->pfn(this, nID, 0, 0, pExtra);
                // A handler that called ContinueRouting makes this return FALSE, so the caller's
                // routing goes on to the next target.
                if (pCmdUI->m_bContinueRouting) return FALSE;
                return TRUE;
            }
            if (e->kind == TeMsgKind::CommandEx) {
                if (e->pfn(this, nID, 0, 0, pExtra)) return TRUE;
                continue; // the handler declined; look further
            }
            e->pfn(this, nID, 0, 0, pExtra);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->kind != TeMsgKind::Message) continue;
            // Rows for registered messages match through their variable; while the variable is
            // still 0, the row matches nothing.
            const bool match = e->pRegistered != nullptr
                                   ? (*e->pRegistered != 0 && *e->pRegistered == message)
                                   : e->nMessage == message;
            if (!match) continue;
            const LRESULT r = e->pfn(this, 0, wParam, lParam, nullptr);
            if (pResult) *pResult = r;
            return TRUE;
        }
    }
    return FALSE;
}

void CCmdTarget::BeginWaitCursor() {
    if (QApplication::instance()) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CCmdTarget::EndWaitCursor() {
    // Restores only when an override cursor is set.
    if (QApplication::instance() && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// ---- CCmdUI

void CCmdUI::Enable(BOOL bOn) {
    // An item that opens a submenu is left unchanged in the menu, but the change is still
    // recorded.
    if (m_pMenu != nullptr) {
        if (m_pSubMenu == nullptr)
            m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED));
    }
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
    if (m_pMenu != nullptr && m_pSubMenu == nullptr)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL bOn) {
    SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCSTR lpszText) {
    if (m_pMenu != nullptr && m_pSubMenu == nullptr)
        m_pMenu->SetItemText(m_nIndex, lpszText ? lpszText : "");
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHandler) {
    if (pTarget == nullptr) return FALSE;
    // Cleared first so that, after the call, it shows whether a handler called Enable.
    m_bEnableChanged = FALSE;
    const BOOL bResult = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bDisableIfNoHandler && !m_bEnableChanged && m_nID < 0xF000) {
        AFX_CMDHANDLERINFO info;
        // Enabled exactly when a command handler exists.
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return bResult;
}

BOOL mfc::gHasCommandHandler(CCmdTarget* pTarget, UINT nID) {
    if (pTarget == nullptr) return FALSE;
    AFX_CMDHANDLERINFO info;
    return pTarget->OnCmdMsg(nID, CN_COMMAND, nullptr, &info);
}
