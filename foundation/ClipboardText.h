// Text on the clipboard, in both of its text formats: the exact text as CF_UNICODETEXT and its
// rendering in the ANSI code page as CF_TEXT, for programs that read only the latter.
//
// Thread rule: on the user-interface thread, as the clipboard is.
#pragma once

#include "foundation/CStringU.h"

// True only when both formats were set.
bool SetClipboardText(const CStringU& text);
// The CF_UNICODETEXT content; empty when the clipboard cannot be opened or holds no Unicode text.
CStringU GetClipboardText();
