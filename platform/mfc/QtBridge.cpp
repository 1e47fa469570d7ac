/*
 * Converts text between the framework's ANSI-code-page strings and QString. It uses UTF-8 directly
 * when that is the active code page and the system's wide-character conversion otherwise. It also
 * builds Qt menus from framework menus, storing each command id in the action's data for
 * gActionCommandId to read back.
 */
#include "platform/mfc/QtBridge.h"

#include "platform/mfc/Menu.h"
#include "platform/win/CodePage.h"

#include <QAction>
#include <QMenu>

#include <vector>

QString mfc::gToQString(const char* text, int length) {
    if (text == nullptr) return QString();
    // A negative length means a null-terminated text, measured here.
    if (length < 0) length = static_cast<int>(std::char_traits<char>::length(text));
    if (length == 0) return QString();
    if (GetACP() == CP_UTF8) return QString::fromUtf8(text, length);
    const int n = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    // When the code-page conversion reports nothing, the bytes are read as UTF-8 instead of giving
    // an empty text.
    if (n <= 0) return QString::fromUtf8(text, length);
    std::vector<char16_t> wide(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), n);
    return QString::fromUtf16(wide.data(), n);
}

CString mfc::gFromQString(const QString& text) {
    if (text.isEmpty()) return CString();
    if (GetACP() == CP_UTF8) {
        const QByteArray utf8 = text.toUtf8();
        return CString(utf8.constData(), utf8.size());
    }
    const auto* wide = reinterpret_cast<const char16_t*>(text.utf16());
    // The first call, with no buffer, returns the byte count needed; the second fills a buffer of
    // that size, and ReleaseBuffer(n) sets the length without searching for a null.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return CString();
    CString out;
    char* p = out.GetBuffer(n);
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), p, n, nullptr, nullptr);
    out.ReleaseBuffer(n);
    return out;
}

QString mfc::gMenuTextToQt(const CString& text) {
    // Both use "&" for the mnemonic and "&&" for a literal ampersand; Qt shows the key name
    // after a tab as the shortcut column as well.
    return gToQString(text);
}

void mfc::gFillQMenu(const CMenu& menu, QMenu* pQMenu) {
    pQMenu->clear();
    for (const CMenu::TItem& item : menu.Items()) {
        if (item.nFlags & MF_SEPARATOR) {
            pQMenu->addSeparator();
            continue;
        }
        if (item.pPopup) {
            QMenu* sub = pQMenu->addMenu(gMenuTextToQt(item.text));
            sub->menuAction()->setEnabled(!(item.nFlags & (MF_GRAYED | MF_DISABLED)));
            // Recurses: the submenu is cleared and filled from the popup in the same way.
            gFillQMenu(*item.pPopup, sub);
            continue;
        }
        QAction* action = pQMenu->addAction(gMenuTextToQt(item.text));
        // Stored as uint so that toUInt in gActionCommandId reads it back; an action without such
        // data yields 0 there.
        action->setData(QVariant::fromValue<uint>(item.nID));
        action->setEnabled(!(item.nFlags & (MF_GRAYED | MF_DISABLED)));
        if (item.nFlags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

UINT mfc::gActionCommandId(const QAction* pAction) {
    if (pAction == nullptr) return 0;
    bool ok = false;
    const uint id = pAction->data().toUInt(&ok);
    return ok ? id : 0;
}
