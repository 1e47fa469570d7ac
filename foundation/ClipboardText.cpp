#include "foundation/ClipboardText.h"

#include "platform/win/Clipboard.h"

#include <cstring>

namespace {

// Copies the bytes into a new block and hands it to the clipboard; false when any step fails.
bool SetFormat(UINT format, const void* bytes, std::size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    if (!block) return false;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(p, bytes, size);
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) {
        GlobalFree(block); // refused: still ours
        return false;
    }
    return true;
}

} // namespace

bool SetClipboardText(const CStringU& text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    const CStringW wide = text.ToUtf16();
    const bool unicodeSet =
        SetFormat(CF_UNICODETEXT, wide.GetString(),
                  (static_cast<std::size_t>(wide.GetLength()) + 1) * sizeof(char16_t));
    const CString ansi = text.ToCodePage(GetACP());
    const bool ansiSet =
        SetFormat(CF_TEXT, ansi.GetString(), static_cast<std::size_t>(ansi.GetLength()) + 1);
    CloseClipboard();
    return unicodeSet && ansiSet;
}

CStringU GetClipboardText() {
    if (!OpenClipboard(nullptr)) return CStringU();
    CStringU text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        const std::size_t units = GlobalSize(block) / sizeof(char16_t);
        if (const auto* p = static_cast<const char16_t*>(GlobalLock(block))) {
            // The block need not end with a terminator: stop at its end whatever it holds.
            std::size_t n = 0;
            while (n < units && p[n] != 0)
                ++n;
            text.FromUtf16(p, n);
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}
