// The splash window shown while the application starts, and the ini switch that may turn it
// off. It closes after three seconds, or at the first key or mouse press (the application's
// message filter calls Hide).
#pragma once

#include <string>
#include <vector>

class QWidget;

struct TSplashSetting {
    bool mbShow = false;
    bool mbFound = false;
};

// Reads "vknpro.ini" and then "vkngui.ini", each where the file search finds it first (the
// program's folder, the current folder, then PATH); the last file found decides alone, one
// without [Varkon GUI] or ShowSplashScreen giving no opinion. Returns the final mbFound.
bool ReadSplashScreenSetting(TSplashSetting& setting);
// The same over the given folders, in search order.
bool ReadSplashScreenSetting(TSplashSetting& setting, const std::vector<std::string>& folders);
// The folders searched, in order, each once: the program's, the current one, PATH's.
std::vector<std::string> gSplashIniFolders();

// The scale in percent for a logical DPI (100 at 96), and the splash window's size for it.
int gSplashScalePercent(int logicalDpi);
void gSplashWindowSize(int logicalDpi, int& cx, int& cy);

class CSplashWnd {
public:
    static constexpr int kBitmapWidth = 518;
    static constexpr int kBitmapHeight = 302;
    static constexpr int kDisplayMilliseconds = 3000;

    static bool sbEnabled;
    static CSplashWnd* spInstance;

    // Shows the one splash window over the parent (centred on the screen), when enabled and none
    // is shown.
    static void ShowSplash(QWidget* pParent);
    // Destroys the window; the object goes with it.
    void Hide();

    QWidget* GetWidget() const { return mpWidget; }

private:
    CSplashWnd() = default;
    ~CSplashWnd();

    QWidget* mpWidget = nullptr;
};
