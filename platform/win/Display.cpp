/*
 * Answers display queries from a provider object that can be swapped at run time.
 * gSetDisplayProvider replaces the shared provider under gProviderLock. gGetMonitors takes a
 * reference to the current provider under that lock and asks it for monitors outside the lock.
 * gGetVirtualScreen and GetSystemMetrics work out their sizes from that monitor list. The
 * rectangle helpers count any rectangle whose width or height is zero or negative as empty.
 */
#include "Display.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex gProviderLock;

// The static is built only once, so each null install brings back this same TFixedDisplay object.
std::shared_ptr<win::TDisplayProvider> DefaultProvider() {
    static const auto provider =
        std::make_shared<win::TFixedDisplay>(std::vector<RECT>{RECT{0, 0, 1920, 1080}});
    return provider;
}

// Gives the slot itself. Callers must hold gProviderLock while they read or swap it.
std::shared_ptr<win::TDisplayProvider>& Provider() {
    static std::shared_ptr<win::TDisplayProvider> provider = DefaultProvider();
    return provider;
}

// Copying the shared_ptr under the lock keeps the provider alive during GetMonitors, even if
// another thread swaps it in the meantime.
std::shared_ptr<win::TDisplayProvider> CurrentProvider() {
    std::lock_guard<std::mutex> lock(gProviderLock);
    return Provider();
}

} // namespace

namespace win {

std::shared_ptr<TDisplayProvider> gSetDisplayProvider(std::shared_ptr<TDisplayProvider> provider) {
    if (!provider) provider = DefaultProvider();
    std::lock_guard<std::mutex> lock(gProviderLock);
    // After the swap, `provider` holds the provider that was replaced, and that is what the caller
    // gets back.
    std::swap(Provider(), provider);
    return provider;
}

std::vector<RECT> gGetMonitors() {
    return CurrentProvider()->GetMonitors();
}

RECT gGetVirtualScreen() {
    const std::vector<RECT> monitors = gGetMonitors();
    if (monitors.empty()) return RECT{0, 0, 0, 0};
    // Starting from the first monitor rather than from zeros keeps the origin out of the union
    // unless some monitor covers it. For example, {0,0,1920,1080} and {-1280,0,0,1024} give
    // {-1280,0,1920,1080}.
    RECT all = monitors.front();
    for (const RECT& m : monitors) {
        all.left = std::min(all.left, m.left);
        all.top = std::min(all.top, m.top);
        all.right = std::max(all.right, m.right);
        all.bottom = std::max(all.bottom, m.bottom);
    }
    return all;
}

} // namespace win

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        // Per the provider's contract, the first monitor is the primary one.
        const std::vector<RECT> monitors = win::gGetMonitors();
        if (monitors.empty()) return 0;
        const RECT& primary = monitors.front();
        return index == SM_CXSCREEN ? primary.right - primary.left : primary.bottom - primary.top;
    }
    case SM_XVIRTUALSCREEN:
        return win::gGetVirtualScreen().left;
    case SM_YVIRTUALSCREEN:
        return win::gGetVirtualScreen().top;
    case SM_CXVIRTUALSCREEN: {
        // Each virtual metric queries the provider again, so two separate calls can see different
        // providers.
        const RECT r = win::gGetVirtualScreen();
        return r.right - r.left;
    }
    case SM_CYVIRTUALSCREEN: {
        const RECT r = win::gGetVirtualScreen();
        return r.bottom - r.top;
    }
    case SM_CMONITORS:
        return static_cast<int>(win::gGetMonitors().size());
    default:
        return 0;
    }
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (!result) return FALSE;
    RECT r{0, 0, 0, 0};
    if (a && b) {
        r = RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    }
    // Null inputs, disjoint rectangles and shared edges all end here. For example, {0,0,10,10} and
    // {10,0,20,10} give {10,0,10,10}, whose right is not past its left.
    if (IsRectEmpty(&r)) {
        *result = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *result = r;
    return TRUE;
}
