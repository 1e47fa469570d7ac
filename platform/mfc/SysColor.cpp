/*
 * Answers GetSysColor from the running GUI application's palette, mapping each known index to a
 * palette role in the Active group. When no GUI application exists, or the index has no mapping,
 * fixed default colours answer instead.
 */
#include "platform/mfc/SysColor.h"

#include "platform/mfc/QtBridge.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

COLORREF DefaultColor(int nIndex) {
    switch (nIndex) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    default:
        return RGB(0, 0, 0);
    }
}

} // namespace

COLORREF GetSysColor(int nIndex) {
    // qobject_cast yields null both for a missing instance and for a core-only application, and
    // neither has a palette to read.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return DefaultColor(nIndex);
    const QPalette palette = QGuiApplication::palette();
    switch (nIndex) {
    case COLOR_WINDOW:
        return mfc::gFromQColor(palette.color(QPalette::Active, QPalette::Base));
    case COLOR_WINDOWTEXT:
        return mfc::gFromQColor(palette.color(QPalette::Active, QPalette::Text));
    case COLOR_HIGHLIGHT:
        return mfc::gFromQColor(palette.color(QPalette::Active, QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return mfc::gFromQColor(palette.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return mfc::gFromQColor(palette.color(QPalette::Active, QPalette::Button));
    case COLOR_GRAYTEXT:
        // Grey text is the Text role of the Disabled group, the colour Qt gives the text of
        // disabled controls.
        return mfc::gFromQColor(palette.color(QPalette::Disabled, QPalette::Text));
    default:
        return DefaultColor(nIndex);
    }
}
