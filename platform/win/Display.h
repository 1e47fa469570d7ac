// The display as the system asks about it: the monitors as rectangles on the virtual screen, and
// the system metrics that describe them. The monitors come from a provider that the window layer
// installs; until then one monitor of 1920 x 1080 at the origin answers.
//
// Thread rule: every call may run on any thread; the provider is swapped under a lock, and a
// provider must answer from any thread.
#pragma once

#include "WinTypes.h"

#include <memory>
#include <vector>

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

// The metric's value; 0 for a metric that the display does not describe.
int GetSystemMetrics(int index);

// The overlap of two rectangles into `result`; FALSE, with `result` all 0, when they do not
// overlap (an edge in common is no overlap).
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* rect);

namespace win {

class TDisplayProvider {
public:
    virtual ~TDisplayProvider() = default;
    // The monitors in virtual-screen coordinates, the primary one first. An empty answer stands
    // for a display without monitors.
    virtual std::vector<RECT> GetMonitors() const = 0;
};

// A fixed set of monitors: the default provider, and the tests' display.
class TFixedDisplay : public TDisplayProvider {
public:
    explicit TFixedDisplay(std::vector<RECT> monitors) : mMonitors(std::move(monitors)) {}
    std::vector<RECT> GetMonitors() const override { return mMonitors; }

private:
    std::vector<RECT> mMonitors;
};

// Installs a provider and answers the one it replaces; null brings back the default.
std::shared_ptr<TDisplayProvider> gSetDisplayProvider(std::shared_ptr<TDisplayProvider> provider);
std::vector<RECT> gGetMonitors();
// The smallest rectangle that holds every monitor; all 0 without monitors.
RECT gGetVirtualScreen();

} // namespace win
