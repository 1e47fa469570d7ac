/*
 * Loads toolbar pictures from PNG files and keeps the chosen picture size. A resource id maps to a
 * registered path or to "<id>.png" in the resource folder. gLoadPngResource decodes that file on
 * the spot or takes the picture gPrefetchPngResources is decoding on a background thread, matched
 * by id and path. The folder, the registered paths and the prefetch table are process-wide, each
 * behind its own mutex. LoadToolBar_Png builds or refreshes a toolbar from a normal and a disabled
 * strip.
 */
#include "platform/qctrl/ToolBarPng.h"

#include "platform/cmdbars/CommandBars.h"
#include "platform/mfc/QtBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
int gnSizeIndex = 0;

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
std::map<UINT, std::string>& Paths() {
    static std::map<UINT, std::string> paths;
    return paths;
}
std::string& Folder() {
    static std::string folder;
    return folder;
}

} // namespace

void qctrl::gSetPngResourceFolder(const char* lpszFolder) {
    std::lock_guard<std::mutex> guard(Lock());
    Folder() = lpszFolder ? lpszFolder : "";
}

CString qctrl::gGetPngResourceFolder() {
    std::lock_guard<std::mutex> guard(Lock());
    if (!Folder().empty()) return CString(Folder().c_str());
    // Without a set folder, the default is worked out on each call: the program's folder when an
    // application object exists, otherwise the working directory.
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return mfc::gFromQString(dir + "/png");
}

void qctrl::gSetPngResource(UINT nID, const char* lpszPath) {
    std::lock_guard<std::mutex> guard(Lock());
    Paths()[nID] = lpszPath ? lpszPath : "";
}

namespace {

std::string PathOf(UINT nID) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(Lock());
        auto it = Paths().find(nID);
        if (it != Paths().end()) path = it->second;
    }
    // A registered empty path counts as none; id 120 with the default folder then gives "<program
    // folder>/png/120.png".
    if (path.empty())
        path = std::string(qctrl::gGetPngResourceFolder().GetString()) + "/" + std::to_string(nID) + ".png";
    return path;
}

QImage Decode(const std::string& path) {
    QImage image(QString::fromStdString(path));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct TPrefetched {
    std::string path; // a resource moved since is decoded afresh
    std::shared_future<QImage> image;
};

struct TPrefetch {
    // The process waits for a decoder still at work when it ends.
    ~TPrefetch() {
        if (decoder.joinable()) decoder.join();
    }
    std::mutex mutex;
    std::map<UINT, TPrefetched> waiting;
    std::thread decoder;
};

TPrefetch& Prefetch() {
    static TPrefetch prefetch;
    return prefetch;
}

} // namespace

void qctrl::gPrefetchPngResources(const std::vector<UINT>& ids, std::vector<std::function<void()>> after) {
    std::vector<std::pair<std::string, std::promise<QImage>>> work;
    TPrefetch& prefetch = Prefetch();
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(prefetch.mutex);
        for (UINT id : ids) {
            // Id 0 is never a resource. An id already waiting, including one repeated in this
            // list, keeps its first decode.
            if (id == 0 || prefetch.waiting.count(id) != 0) continue;
            std::promise<QImage> promise;
            // PathOf takes the resource lock while the prefetch mutex is held; no code here takes
            // the two the other way round.
            prefetch.waiting[id] = TPrefetched{PathOf(id), promise.get_future().share()};
            work.emplace_back(prefetch.waiting[id].path, std::move(promise));
        }
        if (work.empty() && after.empty()) return;
        // The running decoder is taken out and joined only after the lock is released. The new
        // thread therefore starts at once, the two may run side by side, and gLoadPngResource is
        // not blocked meanwhile; the caller returns once the earlier decoder has ended.
        previous = std::move(prefetch.decoder);
        prefetch.decoder = std::thread([work = std::move(work), after = std::move(after)]() mutable {
            for (auto& [path, promise] : work)
                promise.set_value(Decode(path));
            for (auto& job : after)
                job();
        });
    }
    if (previous.joinable()) previous.join();
}

void qctrl::gEndPngPrefetch() {
    TPrefetch& prefetch = Prefetch();
    std::thread decoder;
    {
        std::lock_guard<std::mutex> guard(prefetch.mutex);
        decoder = std::move(prefetch.decoder);
    }
    if (decoder.joinable()) decoder.join();
    std::lock_guard<std::mutex> guard(prefetch.mutex);
    prefetch.waiting.clear();
}

QImage qctrl::gLoadPngResource(UINT nID) {
    if (nID == 0) return QImage();
    const std::string path = PathOf(nID);
    std::optional<TPrefetched> prefetched;
    {
        TPrefetch& prefetch = Prefetch();
        std::lock_guard<std::mutex> guard(prefetch.mutex);
        if (auto it = prefetch.waiting.find(nID); it != prefetch.waiting.end()) {
            prefetched = std::move(it->second);
            prefetch.waiting.erase(it);
        }
    }
    // The entry is removed either way, so each prefetched picture is handed out at most once;
    // get() waits while the decoder is still working on it.
    if (prefetched && prefetched->path == path) return prefetched->image.get();
    return Decode(path);
}

int CToolBarPng::GetSizeCount() {
    return static_cast<int>(std::size(kSizes));
}

CSize CToolBarPng::GetSize(int nIndex) {
    const int index = nIndex < 0 ? gnSizeIndex : nIndex;
    if (index >= GetSizeCount()) return CSize();
    return CSize(kSizes[index], kSizes[index]);
}

int CToolBarPng::GetSizeIndex() {
    return gnSizeIndex;
}

void CToolBarPng::SetSizeIndex(int nIndex) {
    if (nIndex >= 0 && nIndex < GetSizeCount()) gnSizeIndex = nIndex;
}

int CToolBarPng::GetAutoSizeIndex() {
    double dpi = 96.0;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            dpi = screen->logicalDotsPerInch() * screen->devicePixelRatio();
    // Rounds 16 pixels scaled by dpi/96, then takes the largest size not above that. At 144 dpi it
    // wants 24, index 1; at 120 dpi it wants 20, which falls to 16, index 0.
    const int wanted = static_cast<int>(16.0 * dpi / 96.0 + 0.5);
    int best = 0;
    for (int i = 0; i < GetSizeCount(); ++i)
        if (kSizes[i] <= wanted) best = i;
    return best;
}

BOOL CToolBarPng::LoadToolBar_Png(CXTPToolBar* pToolBar, UINT nIDToolBar, UINT nIDPngNormal,
                                  UINT nIDPngDisabled, bool) {
    if (pToolBar == nullptr) return FALSE;
    const QImage normal = qctrl::gLoadPngResource(nIDPngNormal);
    // The disabled strip is loaded only together with a normal one; otherwise a prefetched
    // disabled picture stays waiting until gEndPngPrefetch.
    const QImage disabled = normal.isNull() ? QImage() : qctrl::gLoadPngResource(nIDPngDisabled);
    if (pToolBar->GetControlCount() == 0 || pToolBar->GetBarID() != nIDToolBar) {
        // A new toolbar's buttons are made with their pictures.
        if (!pToolBar->LoadToolBar(nIDToolBar, normal, disabled)) return FALSE;
        // The toolbar keeps the controls built from its resource even when the normal strip is
        // missing; only the result reports FALSE.
        return normal.isNull() ? FALSE : TRUE;
    }
    if (normal.isNull()) return FALSE;
    return pToolBar->SetImages(normal, disabled);
}
