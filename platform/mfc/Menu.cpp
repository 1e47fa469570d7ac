/*
 * Holds menus as in-memory trees of items, whose handle is the menu object's own address, and
 * shows them through Qt. Every edit bumps a counter, and Revision sums those counters over all
 * submenus, so a viewer can tell when to rebuild what it shows. TrackPopupMenu fills a QMenu from
 * the tree, lets a frame owner update each popup as it opens, and turns the chosen action into a
 * command. Resource scripts are parsed into menus and kept in a registry keyed by id under a
 * mutex. LoadMenu deep-copies a registered menu, so the parsed original is never changed.
 */
#include "platform/mfc/Menu.h"

#include "platform/mfc/Frame.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/Wnd.h"

#include <QAction>
#include <QMenu>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Kept parsed: frames and document templates load the same menus at every start. The script
// stays with its menu: several resources share one script, and a language change registers them
// all again, so a script seen before is not parsed again.
struct TMenuResource {
    // Kept so a later registration with identical text can reuse the parsed menu instead of
    // parsing again.
    std::string script;
    // Shared and const: several ids may point at one parsed menu, and LoadMenu only copies from
    // it.
    std::shared_ptr<const CMenu> menu;
};
std::map<UINT, TMenuResource>& MenuResources() {
    static std::map<UINT, TMenuResource> resources;
    return resources;
}
std::mutex& MenuResourceLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

CMenu::CMenu(const CMenu& other) {
    *this = other;
}

// Deep copy: each popup gets its own CMenu, so edits to the copy never reach the source's
// submenus.
CMenu& CMenu::operator=(const CMenu& other) {
    if (this == &other) return *this;
    mItems.clear();
    for (const TItem& item : other.mItems) {
        TItem copy;
        copy.nFlags = item.nFlags;
        copy.nID = item.nID;
        copy.text = item.text;
        copy.bHidden = item.bHidden;
        if (item.pPopup) copy.pPopup = std::make_unique<CMenu>(*item.pPopup);
        mItems.push_back(std::move(copy));
    }
    // A handle is the owning object's address, so the copy takes its own address rather than the
    // source's; otherwise FromHandle on the copy's handle would return the source.
    m_hMenu = other.m_hMenu ? reinterpret_cast<HMENU>(this) : nullptr;
    Touch();
    return *this;
}

CMenu::~CMenu() = default;

BOOL CMenu::CreateMenu() {
    mItems.clear();
    // The handle stays valid only while this object lives at this address; FromHandle simply casts
    // it back.
    m_hMenu = reinterpret_cast<HMENU>(this);
    Touch();
    return TRUE;
}

BOOL CMenu::CreatePopupMenu() {
    return CreateMenu();
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    std::shared_ptr<const CMenu> parsed;
    {
        std::lock_guard<std::mutex> guard(MenuResourceLock());
        auto it = MenuResources().find(nIDResource);
        if (it == MenuResources().end()) return FALSE;
        // Copying the shared_ptr keeps the parsed menu alive after the lock is released, even if
        // the id is registered again meanwhile.
        parsed = it->second.menu;
    }
    *this = *parsed;
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    mItems.clear();
    m_hMenu = nullptr;
    Touch();
    return TRUE;
}

CMenu* CMenu::FromHandle(HMENU hMenu) {
    return reinterpret_cast<CMenu*>(hMenu);
}

UINT CMenu::GetMenuItemCount() const {
    return static_cast<UINT>(mItems.size());
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(mItems.size())) return static_cast<UINT>(-1);
    const TItem& item = mItems[static_cast<std::size_t>(nPos)];
    // A popup is checked before the separator flag, so a popup always reports (UINT)-1.
    if (item.pPopup) return static_cast<UINT>(-1);
    if (item.nFlags & MF_SEPARATOR) return 0;
    return item.nID;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= static_cast<int>(mItems.size())) return nullptr;
    return mItems[static_cast<std::size_t>(nPos)].pPopup.get();
}

// By position only this level is searched, and an unsigned index means (UINT)-1 never matches. By
// command the search is depth-first, with each item checked before its popup's contents, and the
// first match wins among duplicates. ppOwner receives the menu whose list holds the item, so
// callers can erase, insert or touch there.
CMenu::TItem* CMenu::FindItem(UINT nIDItem, UINT nFlags, CMenu** ppOwner) {
    if (nFlags & MF_BYPOSITION) {
        if (nIDItem >= mItems.size()) return nullptr;
        if (ppOwner) *ppOwner = this;
        return &mItems[nIDItem];
    }
    for (TItem& item : mItems) {
        if (!item.pPopup && !(item.nFlags & MF_SEPARATOR) && item.nID == nIDItem) {
            if (ppOwner) *ppOwner = this;
            return &item;
        }
        if (item.pPopup) {
            if (TItem* found = item.pPopup->FindItem(nIDItem, nFlags, ppOwner)) return found;
        }
    }
    return nullptr;
}

const CMenu::TItem* CMenu::FindItem(UINT nIDItem, UINT nFlags) const {
    // Shares the search with the mutable form; nothing is written through the result here.
    return const_cast<CMenu*>(this)->FindItem(nIDItem, nFlags, nullptr);
}

UINT CMenu::GetMenuState(UINT nIDItem, UINT nFlags) const {
    const TItem* item = FindItem(nIDItem, nFlags);
    if (item == nullptr) return static_cast<UINT>(-1);
    UINT state = item->nFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR);
    // The popup's item count goes in the high byte: a popup with 3 items gives 0x300 | MF_POPUP =
    // 0x310.
    if (item->pPopup) state |= MF_POPUP | (item->pPopup->GetMenuItemCount() << 8);
    return state;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    const TItem* item = FindItem(nIDItem, nFlags);
    rString = item ? item->text : CString();
    return rString.GetLength();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    // (UINT)-1 is never below the item count, so InsertMenu leaves the index at the end.
    return InsertMenu(static_cast<UINT>(-1), nFlags | MF_BYPOSITION, nIDNewItem, lpszNewItem);
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    TItem item;
    // Popups are recognised by pPopup, not by a stored flag.
    item.nFlags = nFlags & ~(MF_BYPOSITION | MF_POPUP);
    item.text = lpszNewItem ? lpszNewItem : "";
    if (nFlags & MF_POPUP) {
        // The popup's items move into the new item, as a menu handed to its parent does.
        auto* source = reinterpret_cast<CMenu*>(nIDNewItem);
        item.pPopup = std::make_unique<CMenu>();
        item.pPopup->CreatePopupMenu();
        if (source != nullptr) {
            item.pPopup->mItems = std::move(source->mItems);
            source->mItems.clear();
            source->m_hMenu = nullptr;
        }
    } else if (!(nFlags & MF_SEPARATOR)) {
        item.nID = static_cast<UINT>(nIDNewItem);
    }
    std::vector<TItem>* list = &mItems;
    std::size_t index = mItems.size();
    if (nFlags & MF_BYPOSITION) {
        // A position past the end appends.
        if (nPosition < mItems.size()) index = nPosition;
    } else {
        // Before the item with that command, wherever it is.
        CMenu* owner = nullptr;
        // The command is searched in submenus as well; when it is absent the item is appended to
        // this menu.
        TItem* before = FindItem(nPosition, MF_BYCOMMAND, &owner);
        if (before != nullptr) {
            list = &owner->mItems;
            // The index is taken from the pointer before the insert, which may reallocate the
            // list.
            index = static_cast<std::size_t>(before - owner->mItems.data());
            owner->Touch();
        }
    }
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    // Touching this also marks the change when the item went into a submenu, since Revision sums
    // both.
    Touch();
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
    CMenu* owner = nullptr;
    // Only the MF_BYPOSITION bit is passed, so the search is by command or by position.
    TItem* item = FindItem(nPosition, nFlags & MF_BYPOSITION, &owner);
    if (item == nullptr) return FALSE;
    // The flags are replaced whole: leaving out MF_CHECKED or MF_GRAYED clears them.
    item->nFlags = nFlags & ~(MF_BYPOSITION | MF_POPUP);
    // Separators and popups keep their old id, and a null text keeps the old text.
    if (!(nFlags & MF_SEPARATOR) && !(nFlags & MF_POPUP)) item->nID = static_cast<UINT>(nIDNewItem);
    if (lpszNewItem != nullptr) item->text = lpszNewItem;
    owner->Touch();
    Touch();
    return TRUE;
}

BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags) {
    CMenu* owner = nullptr;
    TItem* item = FindItem(nPosition, nFlags & MF_BYPOSITION, &owner);
    if (item == nullptr) return FALSE;
    // Erasing the item also destroys its popup, which the unique_ptr owns.
    owner->mItems.erase(owner->mItems.begin() + (item - owner->mItems.data()));
    owner->Touch();
    Touch();
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
    return RemoveMenu(nPosition, nFlags);
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    CMenu* owner = nullptr;
    TItem* item = FindItem(nIDEnableItem, nEnable & MF_BYPOSITION, &owner);
    if (item == nullptr) return static_cast<UINT>(-1);
    // Returns the old MF_GRAYED/MF_DISABLED bits, or (UINT)-1 when the item is absent.
    const UINT previous = item->nFlags & (MF_GRAYED | MF_DISABLED);
    item->nFlags =
        (item->nFlags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    // Touched only on a real change, so repeated update handlers do not force a rebuild. Touching
    // the owner is enough, because the root's Revision includes it.
    if (previous != (item->nFlags & (MF_GRAYED | MF_DISABLED))) owner->Touch();
    return previous;
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    CMenu* owner = nullptr;
    TItem* item = FindItem(nIDCheckItem, nCheck & MF_BYPOSITION, &owner);
    if (item == nullptr) return static_cast<UINT>(-1);
    // Same scheme as EnableMenuItem: returns the previous MF_CHECKED bit.
    const UINT previous = item->nFlags & MF_CHECKED;
    item->nFlags = (item->nFlags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
    if (previous != (item->nFlags & MF_CHECKED)) owner->Touch();
    return previous;
}

BOOL CMenu::SetItemText(UINT nPosition, LPCSTR lpszText) {
    // Works by position on this level only; no submenu is searched.
    if (nPosition >= mItems.size()) return FALSE;
    CString text(lpszText ? lpszText : "");
    if (mItems[nPosition].text != text) {
        mItems[nPosition].text = text;
        Touch();
    }
    return TRUE;
}

BOOL CMenu::SetItemHidden(UINT nIDItem, BOOL bHidden) {
    TItem* item = FindItem(nIDItem, MF_BYCOMMAND);
    if (item == nullptr) return FALSE;
    if (item->bHidden != (bHidden != FALSE)) {
        item->bHidden = bHidden != FALSE;
        Touch();
    }
    return TRUE;
}

unsigned CMenu::Revision() const {
    // This menu's own count plus every submenu's, recursively: a root at 3 with one popup at 2,
    // which holds a popup at 1, gives 6.
    unsigned r = mnRevision;
    for (const TItem& item : mItems)
        if (item.pPopup) r += item.pPopup->Revision();
    return r;
}

void CMenu::Touch() {
    // Unsigned, so it wraps to 0 after its maximum instead of overflowing.
    ++mnRevision;
}

namespace {

// Each popup, the tracked one and every submenu, goes to the owner's OnInitMenuPopup as it opens,
// as the system tells the owner window of a tracked menu: a frame's update handlers set its items
// before they are shown. Other owners take the items as they are.
void FillTracked(CMenu& menu, UINT nIndex, QMenu* pQMenu, CFrameWnd* pOwner) {
    // The owner's handlers run before the QMenu is filled, so their changes are the ones shown.
    if (pOwner != nullptr) pOwner->OnInitMenuPopup(&menu, nIndex, FALSE);
    mfc::gFillQMenu(menu, pQMenu);
    if (pOwner == nullptr) return;
    const QList<QAction*> actions = pQMenu->actions();
    for (int pos = 0; pos < static_cast<int>(menu.GetMenuItemCount()) && pos < actions.size();
         ++pos) {
        CMenu* sub = menu.GetSubMenu(pos);
        QMenu* qsub = actions[pos]->menu();
        if (sub == nullptr || qsub == nullptr) continue;
        // Each submenu is filled only when Qt is about to show it, with its position as the index.
        // Because qsub is the connection's context, the connection ends with qsub. sub is a raw
        // pointer into this menu, so the tree must keep its popups while the popup runs.
        QObject::connect(qsub, &QMenu::aboutToShow, qsub, [sub, pos, qsub, pOwner] {
            FillTracked(*sub, static_cast<UINT>(pos), qsub, pOwner);
        });
    }
}

} // namespace

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT) {
    // Refused as a dismissed menu: nothing chosen.
    if (!mfc::gCheckModalLoop("popup menu")) return FALSE;
    QMenu popup(pWnd ? pWnd->GetWidget() : nullptr);
    // Only a frame owner gets OnInitMenuPopup; any other window sees the items as they are.
    FillTracked(*this, 0, &popup, dynamic_cast<CFrameWnd*>(pWnd));
    // Blocks until an action is chosen or the menu is dismissed.
    QAction* chosen = popup.exec(QPoint(x, y));
    const UINT id = mfc::gActionCommandId(chosen);
    // With TPM_RETURNCMD the command itself is returned and nothing is sent. Otherwise WM_COMMAND
    // goes to pWnd unless TPM_NONOTIFY is given.
    if (nFlags & TPM_RETURNCMD) return static_cast<BOOL>(id);
    if (id != 0 && pWnd != nullptr && !(nFlags & TPM_NONOTIFY))
        pWnd->SendMessage(WM_COMMAND, id, 0);
    return id != 0;
}

// ---- resource scripts

namespace {

// A cursor over NUL-terminated text. It is copyable, so ParseBody can save it for lookahead and
// restore it.
class TScriptReader {
public:
    explicit TScriptReader(const char* text) : mp(text) {}

    // The next token: a quoted string (unescaped), a word, a number or a punctuation mark.
    bool Next(std::string& token, bool& quoted) {
        SkipBlanks();
        quoted = false;
        token.clear();
        if (*mp == 0) return false;
        if (*mp == '"') {
            quoted = true;
            ++mp;
            // The string ends at a quote not followed by another quote, and a doubled quote is one
            // literal quote: "a""b" reads as a"b.
            while (*mp && !(*mp == '"' && mp[1] != '"')) {
                if (*mp == '"' && mp[1] == '"') { // doubled quote
                    token += '"';
                    mp += 2;
                    continue;
                }
                if (*mp == '\\' && mp[1] == 't') {
                    token += '\t';
                    mp += 2;
                    continue;
                }
                if (*mp == '\\' && mp[1] == 'n') {
                    token += '\n';
                    mp += 2;
                    continue;
                }
                if (*mp == '\\' && mp[1] == '\\') {
                    token += '\\';
                    mp += 2;
                    continue;
                }
                const char* run = mp;
                while (*mp && *mp != '"' && *mp != '\\')
                    ++mp;
                // At a backslash that none of the escapes above matched, one character is taken as
                // is, so the loop always advances.
                if (mp == run) ++mp; // a backslash that escapes nothing stands for itself
                token.append(run, mp);
            }
            // A string with no closing quote ends reading with false.
            if (*mp != '"') return false;
            ++mp;
            return true;
        }
        if (*mp == ',' || *mp == '{' || *mp == '}') {
            token = *mp++;
            return true;
        }
        // BEGIN, END, keywords and numbers all arrive here as words, ended by a blank, comma,
        // quote or brace.
        const char* word = mp;
        while (*mp && !IsBlank(*mp) && *mp != ',' && *mp != '"' && *mp != '{' && *mp != '}')
            ++mp;
        token.assign(word, mp);
        return true;
    }

private:
    // The C locale's blanks: scripts are ASCII.
    static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    void SkipBlanks() {
        for (;;) {
            while (IsBlank(*mp))
                ++mp;
            if (mp[0] == '/' && mp[1] == '/') {
                while (*mp && *mp != '\n')
                    ++mp;
                // Loops, because blanks or another comment may follow a comment.
                continue;
            }
            break;
        }
    }
    const char* mp;
};

bool IsOpen(const std::string& t) {
    return t == "BEGIN" || t == "{";
}
bool IsClose(const std::string& t) {
    return t == "END" || t == "}";
}

// Appends items to menu and recurses once per POPUP. A close token succeeds only when nested: at
// top level the text must simply end.
bool ParseBody(TScriptReader& reader, CMenu& menu, bool topLevel) {
    std::string token;
    bool quoted = false;
    while (reader.Next(token, quoted)) {
        if (!quoted && IsClose(token)) return !topLevel;
        if (!quoted && token == "MENUITEM") {
            if (!reader.Next(token, quoted)) return false;
            if (!quoted && token == "SEPARATOR") {
                menu.AppendMenu(MF_SEPARATOR);
                continue;
            }
            if (!quoted) return false;
            const std::string text = token;
            if (!reader.Next(token, quoted) || token != ",") return false;
            if (!reader.Next(token, quoted) || quoted) return false;
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex or leading-0 octal: 57600 stays 57600, and 0x10 gives
            // 16.
            const unsigned long id = std::strtoul(token.c_str(), &end, 0);
            // The whole token must be the number; 57600x fails.
            if (end == token.c_str() || *end != 0) return false;
            UINT flags = MF_STRING;
            // Options follow after commas until the next keyword.
            for (;;) {
                std::string look;
                bool lookQuoted = false;
                // Peeks at one token. If it is not a comma, the reader is restored so the loop
                // reads the next keyword or END.
                TScriptReader save = reader;
                if (!reader.Next(look, lookQuoted) || look != ",") {
                    reader = save;
                    break;
                }
                if (!reader.Next(look, lookQuoted) || lookQuoted) return false;
                if (look == "GRAYED")
                    flags |= MF_GRAYED;
                else if (look == "CHECKED")
                    flags |= MF_CHECKED;
                else if (look == "INACTIVE")
                    flags |= MF_DISABLED;
                else
                    return false;
            }
            menu.AppendMenu(flags, id, text.c_str());
            continue;
        }
        if (!quoted && token == "POPUP") {
            if (!reader.Next(token, quoted) || !quoted) return false;
            const std::string text = token;
            if (!reader.Next(token, quoted) || quoted || !IsOpen(token)) return false;
            CMenu sub;
            sub.CreatePopupMenu();
            if (!ParseBody(reader, sub, false)) return false;
            // AppendMenu moves sub's items into a new CMenu, so the local sub can go out of scope.
            menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(&sub), text.c_str());
            continue;
        }
        // Any other token fails the whole parse; items already appended stay in menu.
        return false;
    }
    // Input ran out: valid at top level, but a popup without its END fails.
    return topLevel;
}

} // namespace

bool mfc::gParseMenuScript(const char* lpszScript, CMenu& menu) {
    // Parses into menu without clearing it first.
    if (lpszScript == nullptr) return false;
    TScriptReader reader(lpszScript);
    return ParseBody(reader, menu, true);
}

bool mfc::gSetMenuResource(UINT nID, const char* lpszScript) {
    if (lpszScript == nullptr) return false;
    const std::string_view script(lpszScript);
    {
        std::lock_guard<std::mutex> guard(MenuResourceLock());
        // The same text is found under another id, so its parsed menu is shared and no parse
        // happens.
        for (const auto& [id, resource] : MenuResources()) {
            if (resource.script != script) continue;
            MenuResources()[nID] = TMenuResource{resource.script, resource.menu};
            return true;
        }
    }
    auto parsed = std::make_shared<CMenu>();
    parsed->CreateMenu();
    // Parsing runs outside the lock. On failure, whatever was registered under nID stays
    // unchanged.
    if (!gParseMenuScript(lpszScript, *parsed)) return false;
    std::lock_guard<std::mutex> guard(MenuResourceLock());
    // Replaces any earlier registration under nID; if two threads race, the last assignment wins.
    MenuResources()[nID] = TMenuResource{std::string(script), std::move(parsed)};
    return true;
}

bool mfc::gHasMenuResource(UINT nID) {
    std::lock_guard<std::mutex> guard(MenuResourceLock());
    return MenuResources().count(nID) != 0;
}
