// The settings dialogs' translated texts: an English text marked translatable and shown in the
// interface language.
#pragma once

#include "platform/qctrl/Translator.h"

inline CString gTranslated(const char* lpszText) {
    return qlang::gTranslate((CString(qlang::kTranslatablePrefix) + lpszText).GetString());
}
