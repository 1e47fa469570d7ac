// Conversions between the framework's types and Qt's, for the layers' own sources. Not for the
// system's code: include only in .cpp files of platform/ and in widget headers.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <QColor>
#include <QRect>
#include <QString>

class CMenu;
class QMenu;
class QAction;

namespace mfc {

// ANSI-code-page text <-> QString.
QString gToQString(const char* text, int length = -1);
inline QString gToQString(const CString& text) {
    return gToQString(text.GetString(), text.GetLength());
}
CString gFromQString(const QString& text);

inline QColor gToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF gFromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

inline QRect gToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline CRect gFromQRect(const QRect& r) {
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// A menu text in Qt's form: "&&" stays a literal ampersand, "\t" starts the key-name column.
QString gMenuTextToQt(const CString& text);

// Fills the Qt menu from the framework menu. Each action carries its command id in data();
// popups become submenus.
void gFillQMenu(const CMenu& menu, QMenu* pQMenu);

// The command id an action carries, or 0.
UINT gActionCommandId(const QAction* pAction);

} // namespace mfc
