#include "app/Splash.h"

#include "foundation/CStringU.h"
#include "foundation/PathFunctions.h"
#include "foundation/SystemInfo.h"
#include "foundation/TIniFile.h"
#include "platform/qapp/App.h"
#include "platform/win/FileSystem.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// One file's opinion: the key in the section, or none.
void ReadIniFile(const std::string& path, TSplashSetting& setting) {
    TIniFile ini;
    ini.Load(path.c_str());
    const INT_PTR section = ini.FindSection("Varkon GUI");
    CString value;
    if (section < 0 || ini.FindKey(section + 1, "ShowSplashScreen", value) < 0) {
        setting.mbFound = false;
        return;
    }
    setting.mbFound = true;
    setting.mbShow = strcasecmp(value.GetString(), "true") == 0 || strcasecmp(value.GetString(), "yes") == 0;
}

// A line three pixels high, set straight into the picture: the few thousand pixels of the trace
// cost a fraction of what the painter spends on hundreds of short lines.
void DrawThickLine(QImage& image, QPoint from, QPoint to, QRgb colour) {
    const int dx = std::abs(to.x() - from.x()), sx = from.x() < to.x() ? 1 : -1;
    const int dy = -std::abs(to.y() - from.y()), sy = from.y() < to.y() ? 1 : -1;
    int x = from.x(), y = from.y(), error = dx + dy;
    for (;;) {
        if (x >= 0 && x < image.width())
            for (int row = std::max(y - 1, 0); row <= std::min(y + 1, image.height() - 1); ++row)
                reinterpret_cast<QRgb*>(image.scanLine(row))[x] = colour;
        if (x == to.x() && y == to.y()) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// The product picture, drawn rather than shipped: the Wine picture differs only in its colours.
QPixmap MakeSplashPicture(bool wine) {
    QImage picture(CSplashWnd::kBitmapWidth, CSplashWnd::kBitmapHeight, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient background(0, 0, 0, CSplashWnd::kBitmapHeight);
        background.setColorAt(0, wine ? QColor(0x30, 0x40, 0x60) : QColor(0x10, 0x38, 0x78));
        background.setColorAt(1, QColor(0xe8, 0xee, 0xf6));
        painter.fillRect(picture.rect(), background);
        QFont title("Sans", 40, QFont::Bold);
        painter.setFont(title);
        painter.setPen(Qt::white);
        painter.drawText(QRect(30, 30, 460, 70), Qt::AlignLeft | Qt::AlignVCenter, "Varkon");
        QFont subtitle("Sans", 12);
        painter.setFont(subtitle);
        painter.drawText(QRect(32, 95, 460, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         "Circuit simulation workbench");
    }
    // A damped sine: what the workbench is for.
    QPoint last;
    for (int x = 0; x <= 458; x += 2) {
        const QPoint point(30 + x, qRound(190 - 60 * std::exp(-x / 160.0) * std::sin(x / 18.0)));
        if (x > 0) DrawThickLine(picture, last, point, qRgb(0xf0, 0xa0, 0x20));
        last = point;
    }
    return QPixmap::fromImage(std::move(picture));
}

class TSplashWidget : public QWidget {
public:
    TSplashWidget(QWidget* pParent, QPixmap picture, QString version)
        : QWidget(pParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          mPicture(std::move(picture)), msVersion(std::move(version)) {}

    bool IsPainted() const { return mbPainted; }

protected:
    void paintEvent(QPaintEvent*) override {
        mbPainted = true;
        QPainter painter(this);
        if (size() == mPicture.size()) {
            painter.drawPixmap(0, 0, mPicture);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect(), mPicture);
        }
        QFont font("Arial");
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The version stands at (10, 283) whatever the scale, as the text is not scaled.
        painter.drawText(QPoint(10, 283 + painter.fontMetrics().ascent()), msVersion);
    }

private:
    QPixmap mPicture;
    QString msVersion;
    bool mbPainted = false;
};

} // namespace

bool CSplashWnd::sbEnabled = false;
CSplashWnd* CSplashWnd::spInstance = nullptr;

bool ReadSplashScreenSetting(TSplashSetting& setting, const std::vector<std::string>& folders) {
    for (const char* name : {"vknpro.ini", "vkngui.ini"}) {
        for (const std::string& folder : folders) {
            const std::string path = folder + "/" + name;
            if (!IsRegularFile(path)) continue;
            ReadIniFile(path, setting);
            break; // the first hit of the search only
        }
    }
    return setting.mbFound;
}

std::vector<std::string> gSplashIniFolders() {
    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        // A folder named twice cannot find a file the first time did not.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    // The program's folder comes in its Windows form: the search needs the host's name.
    const std::optional<std::string> program = win::gHostPath(gGetModuleDirectory().ToStdWString());
    add(program ? *program : std::string());
    if (char* current = ::getcwd(nullptr, 0)) {
        add(current);
        std::free(current);
    }
    if (const char* path = std::getenv("PATH")) {
        const std::string list(path);
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            add(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return folders;
}

bool ReadSplashScreenSetting(TSplashSetting& setting) {
    return ReadSplashScreenSetting(setting, gSplashIniFolders());
}

int gSplashScalePercent(int logicalDpi) {
    // Rounded as the display-scaling helpers round (MulDiv).
    return (100 * logicalDpi + 48) / 96;
}

void gSplashWindowSize(int logicalDpi, int& cx, int& cy) {
    const int percent = gSplashScalePercent(logicalDpi);
    cx = CSplashWnd::kBitmapWidth * percent / 100;
    cy = CSplashWnd::kBitmapHeight * percent / 100;
}

void CSplashWnd::ShowSplash(QWidget* pParent) {
    if (!sbEnabled || spInstance != nullptr) return;
    auto* splash = new CSplashWnd;
    spInstance = splash;
    QString version;
    if (auto* app = dynamic_cast<TApp*>(AfxGetApp())) version = QString::fromUtf8(app->GetVersionString().GetString());
    auto* widget = new TSplashWidget(pParent, MakeSplashPicture(gIsWineDisplay()), version);
    splash->mpWidget = widget;
    QScreen* screen = pParent ? pParent->screen() : QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96;
    int cx = kBitmapWidth, cy = kBitmapHeight;
    gSplashWindowSize(dpi, cx, cy);
    widget->setFixedSize(cx, cy);
    if (screen) widget->move(screen->geometry().center() - QPoint(cx / 2, cy / 2));
    widget->show();
    // Before the event loop runs, showing a splash window paints it already; a display that
    // has not yet exposed the window gets it painted here, so that it shows during start-up.
    if (!widget->IsPainted()) widget->repaint();
    QTimer::singleShot(kDisplayMilliseconds, widget, [splash] { splash->Hide(); });
    // A parent that goes first takes the window with it: the splash goes too, so that no
    // dangling one stops the next start from showing it.
    QObject::connect(widget, &QObject::destroyed, [splash, widget] {
        // After Hide the object is gone already; a later splash has a window of its own.
        if (spInstance != splash || splash->mpWidget != widget) return;
        splash->mpWidget = nullptr;
        delete splash;
    });
}

void CSplashWnd::Hide() {
    QWidget* parent = mpWidget ? mpWidget->parentWidget() : nullptr;
    delete this;
    if (parent) parent->update();
}

CSplashWnd::~CSplashWnd() {
    if (spInstance == this) spInstance = nullptr;
    if (mpWidget) {
        mpWidget->hide();
        mpWidget->deleteLater();
    }
}
