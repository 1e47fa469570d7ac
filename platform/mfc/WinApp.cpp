/*
 * Runs a Qt application as the framework's message-based application. gWinMain records the
 * arguments, creates the Qt application (offscreen when no display is named), installs the message
 * pump and hands a joined command line to the given entry function. gRunApplication runs
 * InitInstance and then Run. Run installs an event filter that turns Qt key and mouse presses into
 * messages offered to PreTranslateMessage, and runs OnIdle when the event loop is about to block.
 * Posts to the GUI thread's queue wake a Drain that dispatches them and re-arms a timer for the
 * next due timer. CWinApp also owns the profile store, the recent-file list and the document
 * manager it forwards to.
 */
#include "platform/mfc/WinApp.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/ProcessArguments.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/LastError.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <strings.h>

namespace {

// Set by CWinApp's constructor and cleared by its destructor; a later constructor replaces an
// earlier one.
CWinApp* gpApp = nullptr;
// Process arguments as given to gWinMain or gSetArguments; the caller keeps argv alive.
int gnArgc = 0;
char** gpArgv = nullptr;

} // namespace

CWinApp* AfxGetApp() {
    return gpApp;
}

CWnd* AfxGetMainWnd() {
    return gpApp ? gpApp->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName() {
    // An empty name when no application exists, never null.
    return gpApp ? gpApp->m_pszAppName : "";
}

void AfxPostQuitMessage(int nExitCode) {
    // The loops end on the GUI thread, so this may be called from any thread.
    mfc::gRunOnGuiThread([nExitCode]() { mfc::gEndEventLoops(nExitCode); });
}

int mfc::gGetArgc() {
    return gnArgc;
}
char** mfc::gGetArgv() {
    return gpArgv;
}
void mfc::gSetArguments(int argc, char** argv) {
    gnArgc = argc;
    gpArgv = argv;
}

// ---- virtual keys

UINT mfc::gVirtualKeyFromQt(int key) {
    // Letters and digits map to their ASCII codes, as virtual keys do: Qt::Key_C gives 'C'. F-keys
    // keep their offset, so Key_F5 gives VK_F1 + 4.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    default:
        // 0 means no virtual key; Translate passes such keys through.
        return 0;
    }
}

// ---- the application's message filter

namespace mfc {

class TAppEventFilter : public QObject {
public:
    explicit TAppEventFilter(CWinApp* pApp) : mpApp(pApp) {}

    // Returning true stops the event before its widget sees it; other event types always pass
    // through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            return OnShortcutOverride(watched, static_cast<QKeyEvent*>(event));
        case QEvent::KeyPress:
            return OnKeyPress(watched, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
            return OnMousePress(watched, static_cast<QMouseEvent*>(event));
        default:
            return false;
        }
    }

    void OnAboutToBlock() {
        // mbInIdle stops a nested idle run when OnIdle itself spins an event loop.
        if (mbInIdle || mpApp == nullptr) return;
        mbInIdle = true;
        // Calls OnIdle with 0, 1, 2, ... until it returns FALSE.
        for (LONG count = 0; mpApp->OnIdle(count); ++count) {
        }
        mbInIdle = false;
    }

private:
    static BYTE Modifiers(Qt::KeyboardModifiers m) {
        BYTE mods = 0;
        if (m & Qt::ShiftModifier) mods |= FSHIFT;
        if (m & Qt::ControlModifier) mods |= FCONTROL;
        if (m & Qt::AltModifier) mods |= FALT;
        return mods;
    }

    // The window a message is addressed to: the nearest framework window at or above the widget.
    static HWND TargetOf(QObject* watched) {
        // Walks parent widgets until one wraps a framework window; null when none does.
        for (QWidget* w = qobject_cast<QWidget*>(watched); w != nullptr; w = w->parentWidget())
            if (CWnd* wnd = CWnd::FromWidget(w)) return wnd->m_hWnd;
        return nullptr;
    }

    bool Translate(QObject* watched, QKeyEvent* e) {
        // An open popup (a menu, a box's list) has the keyboard and takes its own keys, as the
        // system's menu loop does: the owner's accelerators wait until it has closed. Its
        // nearest framework window is its owner, so the checks below would let them through.
        if (QApplication::activePopupWidget() != nullptr) return false;
        const UINT vk = gVirtualKeyFromQt(e->key());
        // A modifier key alone is no message; it arrives as a modifier of the next key.
        if (vk == 0 || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
        MSG msg;
        msg.hwnd = TargetOf(watched);
        msg.message = (e->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN;
        msg.wParam = vk;
        // A repeat count of 1, with bit 30 (previous key down) set on auto-repeat, in the layout
        // of a key message's lParam.
        msg.lParam = static_cast<LPARAM>(e->isAutoRepeat() ? 0x40000001 : 1);
        msg.lPrivate = Modifiers(e->modifiers());
        // Held only while PreTranslateMessage runs, so GetKeyState reports this key's modifiers
        // during the command even where Qt's own state differs.
        mCurrentModifiers = msg.lPrivate;
        const BOOL taken = mpApp->PreTranslateMessage(&msg);
        mCurrentModifiers = 0;
        return taken != FALSE;
    }

    bool OnShortcutOverride(QObject* watched, QKeyEvent* e) {
        // The application sees the key before any shortcut: when it takes the key, the shortcut
        // is overridden and the key press that follows is swallowed.
        if (!qobject_cast<QWidget*>(watched)) return false;
        const TKey key = Key(e);
        // Invalidated first, so a key press arriving while the command runs, in a dialog it opens,
        // cannot match the previous record.
        mbLastValid = false;
        const bool taken = Translate(watched, e);
        // Remembered only now: the command may have run a dialog whose own keys passed through
        // here, and the press that follows must still find this key.
        mLastKey = key;
        mbLastTaken = taken;
        mbLastValid = true;
        if (mbLastTaken) {
            e->accept();
            return true;
        }
        return false;
    }

    bool OnKeyPress(QObject* watched, QKeyEvent* e) {
        if (!qobject_cast<QWidget*>(watched)) return false;
        // The press of the very key the override just handled (same code, modifiers and timestamp)
        // takes that decision and is not translated twice; the record is used up.
        if (mbLastValid && mLastKey == Key(e)) {
            mbLastValid = false;
            return mbLastTaken;
        }
        mbLastValid = false;
        // A press without a matching override is translated here.
        return Translate(watched, e);
    }

    bool OnMousePress(QObject* watched, QMouseEvent* e) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        MSG msg;
        msg.hwnd = TargetOf(watched);
        switch (e->button()) {
        case Qt::LeftButton:
            msg.message = WM_LBUTTONDOWN;
            break;
        case Qt::RightButton:
            msg.message = WM_RBUTTONDOWN;
            break;
        case Qt::MiddleButton:
            msg.message = WM_MBUTTONDOWN;
            break;
        default:
            // Other buttons pass through untranslated.
            return false;
        }
        // The screen position, cut to whole pixels.
        msg.pt = POINT{static_cast<LONG>(e->globalPosition().x()),
                       static_cast<LONG>(e->globalPosition().y())};
        msg.lPrivate = Modifiers(e->modifiers());
        // Taking the press stops it from reaching the widget.
        return mpApp->PreTranslateMessage(&msg) != FALSE;
    }

    struct TKey {
        int key = 0;
        int modifiers = 0;
        // The timestamp tells two presses of the same key apart, so an override pairs only with
        // its own press.
        quint64 timestamp = 0;
        bool operator==(const TKey& o) const {
            return key == o.key && modifiers == o.modifiers && timestamp == o.timestamp;
        }
    };
    static TKey Key(const QKeyEvent* e) {
        return TKey{e->key(), static_cast<int>(e->modifiers()), e->timestamp()};
    }

public:
    CWinApp* mpApp;
    // Read by GetKeyState; nonzero only during a Translate call.
    DWORD mCurrentModifiers = 0;

private:
    TKey mLastKey;
    bool mbLastTaken = false;
    bool mbLastValid = false;
    bool mbInIdle = false;
};

} // namespace mfc

namespace {
// Lets GetKeyState reach the filter's modifier record; cleared when the filter is removed.
mfc::TAppEventFilter* gpFilter = nullptr;
}

// ---- the GUI thread's message queue

namespace {

// Set by gInstallMessagePump; Wake ignores posts to any other thread.
std::atomic<DWORD> gGuiThreadId{0};
// Set while a Drain call is queued, so many wakes before it runs queue only one.
std::atomic<bool> gDrainPending{false};
// Raised by each wake of the GUI thread; WaitOnGui compares it before and after announcing a wait
// to catch a wake that raced with it.
std::atomic<unsigned> gWakeCount{0};
QPointer<QEventLoop> gpWaitLoop;
// Whether the GUI thread waits in WaitOnGui, and whether a request to end that wait is queued:
// a posted message asks for no more than one, so a flood of posts costs the event loop nothing.
std::atomic<bool> gWaiting{false};
std::atomic<bool> gEndWaitPending{false};
// A single-shot timer that runs Drain when the next timer of the queue is due.
QTimer* gpTimerDrain = nullptr;

BOOL PreTranslateQueued(MSG* pMsg) {
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->PreTranslateMessage(pMsg);
}

void Drain() {
    // Cleared before dispatching, so a post made during dispatch queues another Drain instead of
    // being missed.
    gDrainPending = false;
    int exitCode = 0;
    // WM_QUIT: the running loops end with its code.
    if (!win::gDispatchPending(&PreTranslateQueued, &exitCode)) mfc::gEndEventLoops(exitCode);
    // Re-arms the timer for the earliest due timer, or stops it when none is due; delays are
    // capped at 0x7FFFFFFF ms to fit QTimer's int interval.
    const DWORD delay = win::gNextTimerDelay();
    if (gpTimerDrain != nullptr) {
        if (delay == win::kNoTimerDue)
            gpTimerDrain->stop();
        else
            gpTimerDrain->start(static_cast<int>(std::min<DWORD>(delay, 0x7FFFFFFF)));
    }
}

// Any thread: the GUI thread's queue has work.
void Wake(DWORD idThread) {
    if (idThread != gGuiThreadId.load()) return;
    ++gWakeCount;
    // Before the Qt application exists nothing can be queued; the count still rises, and
    // gInstallMessagePump drains whatever is waiting.
    if (QCoreApplication::instance() == nullptr) return;
    if (!gDrainPending.exchange(true)) mfc::gRunOnGuiThread(&Drain);
    // A wait of the layer on the GUI thread ends too. The count above goes first: a wait that
    // begins after this check sees the new count and does not wait.
    if (gWaiting.load() && !gEndWaitPending.exchange(true))
        mfc::gRunOnGuiThread([]() {
            gEndWaitPending = false;
            if (gpWaitLoop) gpWaitLoop->quit();
        });
}

// GUI thread: the layer waits for work by running the event loop.
void WaitOnGui(DWORD timeoutMs) {
    // Snapshot first, then announce the wait: a wake between the two is caught by the recheck
    // below, and one after it queues a quit.
    const unsigned seen = gWakeCount.load();
    QEventLoop loop;
    gpWaitLoop = &loop;
    gWaiting = true;
    if (gWakeCount.load() != seen) {
        gWaiting = false;
        gpWaitLoop = nullptr;
        return;
    }
    // kNoTimerDue waits with no timeout.
    if (timeoutMs != win::kNoTimerDue)
        QTimer::singleShot(static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)), &loop,
                           &QEventLoop::quit);
    // A nested loop: events, including queued Drain calls, keep being processed while the layer
    // waits.
    loop.exec();
    gWaiting = false;
    gpWaitLoop = nullptr;
}

} // namespace

void mfc::gInstallMessagePump() {
    QCoreApplication* app = QCoreApplication::instance();
    // Only on the thread that owns the Qt application; elsewhere nothing is installed.
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    gGuiThreadId = GetCurrentThreadId();
    if (gpTimerDrain == nullptr) {
        // Created once and owned by the application, so installing the pump again reuses it and
        // the application deletes it.
        gpTimerDrain = new QTimer(app);
        gpTimerDrain->setSingleShot(true);
        QObject::connect(gpTimerDrain, &QTimer::timeout, app, &Drain);
    }
    win::gSetWakeHook(&Wake);
    win::gSetThreadWaitHook(&WaitOnGui);
    // Whatever is queued already goes now.
    if (!gDrainPending.exchange(true)) gRunOnGuiThread(&Drain);
}

void mfc::gInstallMessageFilter(CWinApp* pApp) {
    // Once per application; a call while a filter is installed does nothing.
    if (pApp == nullptr || pApp->mpEventFilter != nullptr ||
        QCoreApplication::instance() == nullptr)
        return;
    gInstallMessagePump();
    auto* filter = new TAppEventFilter(pApp);
    pApp->mpEventFilter = filter;
    gpFilter = filter;
    // An application-wide filter sees every object's events before their receivers do.
    QCoreApplication::instance()->installEventFilter(filter);
    // aboutToBlock fires just before the loop waits for events, which is when idle processing
    // runs.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, filter,
                         [filter]() { filter->OnAboutToBlock(); });
    }
}

void mfc::gRemoveMessageFilter(CWinApp* pApp) {
    if (pApp == nullptr || pApp->mpEventFilter == nullptr) return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(pApp->mpEventFilter);
    if (gpFilter == pApp->mpEventFilter) gpFilter = nullptr;
    // Deleting the filter also drops the aboutToBlock connection that used it as context.
    delete pApp->mpEventFilter;
    pApp->mpEventFilter = nullptr;
}

// ---- CCommandLineInfo

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) {
    if (bFlag)
        ParseParamFlag(pszParam);
    else
        ParseParamNotFlag(pszParam);
    // ParseLast runs after every parameter but acts only on the last.
    ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const char* p) {
    // Flags compare without regard to case, and arrive with their leading '-' or '/' already
    // removed: "/P" and "-p" both select printing.
    if (strcasecmp(p, "pt") == 0)
        m_nShellCommand = FilePrintTo;
    else if (strcasecmp(p, "p") == 0)
        m_nShellCommand = FilePrint;
    else if (strcasecmp(p, "Register") == 0 || strcasecmp(p, "Regserver") == 0)
        m_nShellCommand = AppRegister;
    else if (strcasecmp(p, "RegisterPerUser") == 0 || strcasecmp(p, "RegserverPerUser") == 0) {
        m_nShellCommand = AppRegister;
        m_bRegisterPerUser = TRUE;
    } else if (strcasecmp(p, "Unregister") == 0 || strcasecmp(p, "Unregserver") == 0)
        m_nShellCommand = AppUnregister;
    else if (strcasecmp(p, "UnregisterPerUser") == 0 || strcasecmp(p, "UnregserverPerUser") == 0) {
        m_nShellCommand = AppUnregister;
        m_bRegisterPerUser = TRUE;
    } else if (strcasecmp(p, "dde") == 0)
        m_nShellCommand = FileDDE;
    else if (strcasecmp(p, "Embedding") == 0) {
        m_bRunEmbedded = TRUE;
        m_bShowSplash = FALSE;
    } else if (strcasecmp(p, "Automation") == 0) {
        m_bRunAutomated = TRUE;
        m_bShowSplash = FALSE;
    }
}

void CCommandLineInfo::ParseParamNotFlag(const char* p) {
    // After a "pt" flag and a file name, up to three further plain parameters fill printer, driver
    // and port in that order; any more are dropped.
    if (m_nShellCommand == FilePrintTo && !m_strFileName.IsEmpty()) {
        if (m_strPrinterName.IsEmpty())
            m_strPrinterName = p;
        else if (m_strDriverName.IsEmpty())
            m_strDriverName = p;
        else if (m_strPortName.IsEmpty())
            m_strPortName = p;
        return;
    }
    m_strFileName = p; // the last file name counts
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
    if (!bLast) return;
    // A file name with no other command turns FileNew into FileOpen.
    if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
    // The splash shows unless embedded or automated, whatever the flags set earlier.
    m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}

// ---- CRecentFileList

CRecentFileList::CRecentFileList(UINT nStart, LPCSTR lpszSection, LPCSTR lpszEntryFormat, int nSize,
                                 int nMaxDispLen)
    : m_nSize(nSize > 0 ? nSize : 1), m_strSectionName(lpszSection ? lpszSection : ""),
      m_strEntryFormat(lpszEntryFormat ? lpszEntryFormat : "File%d"), m_nStart(nStart),
      m_nMaxDisplayLength(nMaxDispLen) {
    // Every slot starts empty; a size of 0 or less has become 1.
    m_arrNames.resize(static_cast<std::size_t>(m_nSize));
}

CRecentFileList::~CRecentFileList() = default;

void CRecentFileList::Add(LPCSTR lpszPathName) {
    if (lpszPathName == nullptr || *lpszPathName == 0) return;
    const CString path = mfc::gFullPath(lpszPathName);
    // When the path is not listed the last slot falls off; when it is, only the slots above it
    // shift down. With [a,b,c], Add(b) gives [b,a,c] and Add(d) gives [d,a,b].
    int found = m_nSize - 1;
    for (int i = 0; i < m_nSize; ++i) {
        if (mfc::gSamePath(m_arrNames[static_cast<std::size_t>(i)], path)) {
            found = i;
            break;
        }
    }
    for (int i = found; i > 0; --i)
        m_arrNames[static_cast<std::size_t>(i)] = m_arrNames[static_cast<std::size_t>(i - 1)];
    m_arrNames[0] = path;
}

void CRecentFileList::Remove(int nIndex) {
    if (nIndex < 0 || nIndex >= m_nSize) return;
    for (int i = nIndex; i < m_nSize - 1; ++i)
        m_arrNames[static_cast<std::size_t>(i)] = m_arrNames[static_cast<std::size_t>(i + 1)];
    // The slot freed at the end is cleared.
    m_arrNames.back().Empty();
}

void CRecentFileList::ReadList() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return;
    for (int i = 0; i < m_nSize; ++i) {
        char entry[64];
        // Entries are numbered from 1: format "File%d" gives "File1" to "FileN".
        std::snprintf(entry, sizeof entry, m_strEntryFormat.GetString(), i + 1);
        m_arrNames[static_cast<std::size_t>(i)] =
            app->GetProfileString(m_strSectionName, entry, "");
    }
}

void CRecentFileList::WriteList() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr || app->GetProfileStore() == nullptr) return;
    for (int i = 0; i < m_nSize; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, m_strEntryFormat.GetString(), i + 1);
        const CString& name = m_arrNames[static_cast<std::size_t>(i)];
        // An empty slot deletes its entry, so a shorter list leaves no old names in the store.
        if (name.IsEmpty())
            app->GetProfileStore()->DeleteEntry(m_strSectionName, entry);
        else
            app->WriteProfileString(m_strSectionName, entry, name);
    }
}

BOOL CRecentFileList::GetDisplayName(CString& strName, int nIndex, LPCSTR, int, BOOL) const {
    if (nIndex < 0 || nIndex >= m_nSize || m_arrNames[static_cast<std::size_t>(nIndex)].IsEmpty())
        return FALSE;
    strName = m_arrNames[static_cast<std::size_t>(nIndex)];
    if (m_nMaxDisplayLength > 0 && strName.GetLength() > m_nMaxDisplayLength) {
        // Keep the file name and as much of the start as fits.
        const CString title = mfc::gFileTitle(strName);
        // 4 is the length of the "...\" joint. With a limit of 20 and a title of 10 characters, 6
        // leading characters are kept, giving 20 in all.
        const int keep = std::max(0, m_nMaxDisplayLength - title.GetLength() - 4);
        strName = strName.Left(keep) + "...\\" + title;
    }
    return TRUE;
}

void CRecentFileList::UpdateMenu(CCmdUI* pCmdUI) {
    CMenu* menu = pCmdUI->m_pMenu;
    // The command's own menu text is saved once, the first time a menu is at hand, to show greyed
    // when the list is empty.
    if (m_strOriginal.IsEmpty() && menu != nullptr)
        menu->GetMenuString(pCmdUI->m_nID, m_strOriginal, MF_BYCOMMAND);
    if (menu == nullptr) {
        // Without a menu, as for a toolbar button, the command is only enabled when at least one
        // file is listed.
        pCmdUI->Enable(!m_arrNames[0].IsEmpty());
        return;
    }
    // Take the old entries out, then put the current ones in place of the first.
    for (int i = 0; i < m_nSize; ++i)
        menu->RemoveMenu(pCmdUI->m_nID + static_cast<UINT>(i), MF_BYCOMMAND);
    if (m_arrNames[0].IsEmpty()) {
        if (!m_strOriginal.IsEmpty())
            menu->InsertMenu(pCmdUI->m_nIndex, MF_BYPOSITION | MF_GRAYED, pCmdUI->m_nID,
                             m_strOriginal);
        // The item count has changed, so the update's upper bound follows it.
        pCmdUI->m_nIndexMax = menu->GetMenuItemCount();
        // Greyed by the handler itself: the update must not enable it for having a handler.
        pCmdUI->m_bEnableChanged = TRUE;
        return;
    }
    int inserted = 0;
    for (int i = 0; i < m_nSize; ++i) {
        CString name;
        // Stops at the first empty slot, since filled slots always come first.
        if (!GetDisplayName(name, i, nullptr, 0)) break;
        // A literal ampersand must not become a mnemonic.
        CString escaped;
        for (int k = 0; k < name.GetLength(); ++k) {
            if (name[k] == '&') escaped += '&';
            escaped += name[k];
        }
        char prefix[16];
        // The first nine get a digit mnemonic, "&1 " to "&9 "; from the tenth on the number is
        // plain.
        std::snprintf(prefix, sizeof prefix, i < 9 ? "&%d " : "%d ", i + 1);
        menu->InsertMenu(pCmdUI->m_nIndex + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING,
                         pCmdUI->m_nID + static_cast<UINT>(i), CString(prefix) + escaped);
        ++inserted;
    }
    // Leaves m_nIndex on the last inserted item.
    pCmdUI->m_nIndex += static_cast<UINT>(inserted - 1);
    pCmdUI->m_nIndexMax = menu->GetMenuItemCount();
    pCmdUI->m_bEnableChanged = TRUE;
}

// ---- CWinThread

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

int CWinThread::Run() {
    // A thread of its own pumps its own queue; the application object runs the Qt event loop.
    if (mpThread != nullptr) return RunThreadLoop();
    // Without a Qt application there is no loop to run; ExitInstance's code is returned directly.
    if (QCoreApplication::instance() == nullptr) return ExitInstance();
    const int code = QCoreApplication::exec();
    const int exitCode = ExitInstance();
    // A nonzero code from ExitInstance wins over the loop's.
    return exitCode != 0 ? exitCode : code;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    CWnd* mainWnd = GetMainWnd();
    if (mainWnd == nullptr) return FALSE;
    // Accelerators belong to the main window's own windows, and not while a modal window
    // (a dialog, a message box) has the input.
    QWidget* target = nullptr;
    if (CWnd* wnd = CWnd::FromHandlePermanent(pMsg->hwnd)) target = wnd->GetWidget();
    const bool isKey = pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN;
    if (isKey) {
        // Keys are not translated while a modal widget is active.
        if (QApplication::activeModalWidget() != nullptr) return FALSE;
        // Only keys aimed at a window inside the main window's top-level widget count.
        if (target == nullptr || mainWnd->GetWidget() == nullptr ||
            target->window() != mainWnd->GetWidget()->window())
            return FALSE;
        // An edit field of a bar keeps its typing and editing keys.
        QWidget* focus = QApplication::focusWidget();
        // The focus is a Qt input widget that no framework window wraps.
        const bool foreignInput =
            focus != nullptr && CWnd::FromWidget(focus) == nullptr &&
            (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
             qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
             (qobject_cast<QComboBox*>(focus) && static_cast<QComboBox*>(focus)->isEditable()));
        if (foreignInput) {
            const bool functionKey = pMsg->wParam >= VK_F1 && pMsg->wParam <= VK_F12;
            const bool command = (pMsg->lPrivate & (FCONTROL | FALT)) != 0;
            const bool editing =
                command &&
                (pMsg->wParam == 'C' || pMsg->wParam == 'X' || pMsg->wParam == 'V' ||
                 pMsg->wParam == 'Z' || pMsg->wParam == 'Y' || pMsg->wParam == 'A' ||
                 pMsg->wParam == VK_INSERT || pMsg->wParam == VK_BACK ||
                 pMsg->wParam == VK_DELETE || pMsg->wParam == VK_LEFT || pMsg->wParam == VK_RIGHT);
            // In such a field, plain keys and Ctrl/Alt editing keys stay with it; function keys
            // and other Ctrl/Alt combinations go on as accelerators. Ctrl+C stays; Ctrl+S and F5
            // go through.
            if (!functionKey && (!command || editing)) return FALSE;
        }
    }
    // From the message's window up to the main window, each may take the message.
    for (CWnd* wnd = CWnd::FromHandlePermanent(pMsg->hwnd); wnd != nullptr;
         wnd = wnd->GetParent()) {
        if (wnd->PreTranslateMessage(pMsg)) return TRUE;
        // Stops at the main window, so windows above it never see the message.
        if (wnd == mainWnd) return FALSE;
    }
    // When the chain ends without reaching the main window, a key is still offered to it; a mouse
    // press is not.
    return isKey ? mainWnd->PreTranslateMessage(pMsg) : FALSE;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    // Only the first idle pass refreshes the command UI, and only for a visible frame.
    if (lCount == 0) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) {
            if (frame->GetWidget() && frame->GetWidget()->isVisible()) frame->OnIdleUpdateCmdUI();
        }
    }
    // FALSE asks for no more idle passes, so OnAboutToBlock's loop ends after this one.
    return FALSE;
}

// ---- CWinApp

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)
IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
ON_COMMAND(ID_FILE_PRINT_SETUP, &CWinApp::OnFilePrintSetup)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &CWinApp::OnOpenRecentFile)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) {
    // Constructing makes this the object AfxGetApp returns.
    gpApp = this;
    msAppName = lpszAppName ? lpszAppName : "";
    // The m_psz pointers point into the member CStrings, so each must be refreshed after its
    // string is assigned, as InitInstance and SetRegistryKey do.
    m_pszAppName = msAppName.GetString();
    msProfileName = msAppName;
    m_pszProfileName = msProfileName.GetString();
    // Profile values stay in memory until SetRegistryKey or SetProfileStore picks another store.
    mpProfile = std::make_unique<mfc::TMemoryProfileStore>();
}

CWinApp::~CWinApp() {
    mfc::gRemoveMessageFilter(this);
    delete m_pRecentFileList;
    delete m_pDocManager;
    // Clears the global only when it still points here.
    if (gpApp == this) gpApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    if (msAppName.IsEmpty()) {
        // The application's name: its title string, else the program's file name.
        CString title;
        // A missing or empty title falls back to gFileTitle of argv[0]; without either the name
        // stays empty.
        if (AfxLoadString(AFX_IDS_APP_TITLE, title) && !title.IsEmpty())
            msAppName = title;
        else if (gnArgc > 0 && gpArgv)
            msAppName = mfc::gFileTitle(CString(gpArgv[0]));
        m_pszAppName = msAppName.GetString();
        if (msProfileName.IsEmpty()) {
            msProfileName = msAppName;
            m_pszProfileName = msProfileName.GetString();
        }
    }
    return TRUE;
}

int CWinApp::ExitInstance() {
    // The recent-file list is saved to the profile store on exit.
    if (m_pRecentFileList != nullptr) m_pRecentFileList->WriteList();
    return 0;
}

int CWinApp::Run() {
    // The filter and pump are installed here, so application message translation and OnIdle start
    // only with Run.
    mfc::gInstallMessageFilter(this);
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG lCount) {
    return CWinThread::OnIdle(lCount);
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
    msRegistryKey = lpszRegistryKey ? lpszRegistryKey : "";
    m_pszRegistryKey = msRegistryKey.GetString();
    if (msProfileName.IsEmpty()) msProfileName = msAppName;
    m_pszProfileName = msProfileName.GetString();
    // The registry store takes the key and profile name as they are now; a later change to the
    // profile name does not move it.
    mpProfile = std::make_unique<mfc::TRegistryProfileStore>(msRegistryKey, msProfileName);
}

void CWinApp::SetProfileStore(std::unique_ptr<mfc::TProfileStore> store) {
    // A null store gives a fresh memory store, so this call never leaves mpProfile null.
    mpProfile = store ? std::move(store) : std::make_unique<mfc::TMemoryProfileStore>();
}

UINT CWinApp::GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
    DWORD value = 0;
    // A null section or entry becomes an empty string; an empty section names the profile root.
    if (mpProfile &&
        mpProfile->GetInt(lpszSection ? lpszSection : "", lpszEntry ? lpszEntry : "", value))
        return value;
    return static_cast<UINT>(nDefault);
}

CString CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
    CString value;
    if (mpProfile &&
        mpProfile->GetString(lpszSection ? lpszSection : "", lpszEntry ? lpszEntry : "", value))
        return value;
    return CString(lpszDefault ? lpszDefault : "");
}

BOOL CWinApp::WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue) {
    if (!mpProfile) return FALSE;
    // The int is stored as its DWORD bit pattern.
    return NoteProfileWrite(mpProfile->WriteInt(
        lpszSection ? lpszSection : "", lpszEntry ? lpszEntry : "", static_cast<DWORD>(nValue)));
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
    if (!mpProfile) return FALSE;
    // A null value removes the entry, as the framework's does.
    if (lpszValue == nullptr)
        return NoteProfileWrite(
            mpProfile->DeleteEntry(lpszSection ? lpszSection : "", lpszEntry ? lpszEntry : ""));
    return NoteProfileWrite(mpProfile->WriteString(lpszSection ? lpszSection : "",
                                                   lpszEntry ? lpszEntry : "", lpszValue));
}

BOOL CWinApp::NoteProfileWrite(bool written) {
    if (written) return TRUE;
    // Failures are counted and the last one's error code is kept; the caller still gets FALSE.
    ++mnProfileWriteFailures;
    // Read right after the failed write, which left its reason as the thread's last error.
    mnLastProfileWriteError = ::GetLastError();
    return FALSE;
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    // 0 keeps whatever list exists and reads nothing.
    if (nMaxMRU == 0) return;
    delete m_pRecentFileList;
    m_pRecentFileList =
        new CRecentFileList(0, "Recent File List", "File%d", static_cast<int>(nMaxMRU));
    m_pRecentFileList->ReadList();
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    if (m_pDocManager == nullptr) m_pDocManager = new CDocManager;
    m_pDocManager->AddDocTemplate(pTemplate);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const {
    return m_pDocManager ? m_pDocManager->GetFirstDocTemplatePosition() : nullptr;
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
    return m_pDocManager ? m_pDocManager->GetNextDocTemplate(pos) : nullptr;
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR lpszFileName) {
    return OpenDocumentFile(lpszFileName, TRUE);
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR lpszFileName, BOOL bAddToMRU) {
    return m_pDocManager ? m_pDocManager->OpenDocumentFile(lpszFileName, bAddToMRU) : nullptr;
}

void CWinApp::AddToRecentFileList(LPCSTR lpszPathName) {
    if (m_pRecentFileList != nullptr) m_pRecentFileList->Add(lpszPathName);
}

BOOL CWinApp::SaveAllModified() {
    return m_pDocManager ? m_pDocManager->SaveAllModified() : TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    if (m_pDocManager) m_pDocManager->CloseAllDocuments(bEndSession);
}

int CWinApp::GetOpenDocumentCount() {
    return m_pDocManager ? m_pDocManager->GetOpenDocumentCount() : 0;
}

BOOL CWinApp::DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags,
                               BOOL bOpenFileDialog, CDocTemplate* pTemplate) {
    // Without a document manager a temporary one prompts, so the dialog works before any template
    // is added.
    CDocManager fallback;
    CDocManager* manager = m_pDocManager ? m_pDocManager : &fallback;
    return manager->DoPromptFileName(fileName, nIDSTitle, lFlags, bOpenFileDialog, pTemplate);
}

bool mfc::gIsCommandLineFlag(const char* argument) {
    // A leading '-' always marks a flag.
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    // On this system "/" also begins every absolute path: "/S" is a flag, "/home/u/a.sp" and an
    // existing "/a.sp" are files.
    if (std::strchr(argument + 1, '/') != nullptr) return false;
    struct stat status;
    // A single-segment "/name" is a flag only when no such file exists at the root.
    return ::stat(argument, &status) != 0;
}

void mfc::gParseCommandLine(CCommandLineInfo& rCmdInfo, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* param = argv[i];
        const BOOL flag = gIsCommandLineFlag(param) ? TRUE : FALSE;
        // The leading '-' or '/' is dropped before ParseParam sees it.
        if (flag) ++param;
        // bLast is true only for the final argument; with no arguments ParseParam is never called,
        // so ParseLast never runs.
        rCmdInfo.ParseParam(param, flag, i == argc - 1);
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    mfc::gParseCommandLine(rCmdInfo, gnArgc, gpArgv);
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        return TRUE;
    case CCommandLineInfo::FileOpen:
    case CCommandLineInfo::FileDDE:
        // FileDDE opens the named file the same way as FileOpen.
        return OpenDocumentFile(rCmdInfo.m_strFileName) != nullptr;
    case CCommandLineInfo::AppUnregister:
        UnregisterShellFileTypes();
        // FALSE after unregistering tells the caller not to go on starting the application.
        return FALSE;
    default:
        return TRUE;
    }
}

void CWinApp::RegisterShellFileTypes(BOOL bCompat) {
    if (m_pDocManager) m_pDocManager->RegisterShellFileTypes(bCompat);
}

void CWinApp::UnregisterShellFileTypes() {
    if (m_pDocManager) m_pDocManager->UnregisterShellFileTypes();
}

BOOL CWinApp::OnDDECommand(LPSTR lpszCommand) {
    // [open("path")]
    if (lpszCommand == nullptr) return FALSE;
    // Case-insensitive search for the opening; the path runs to the first "\")]": [open("/a
    // b.sp")] opens "/a b.sp".
    const char* open = strcasestr(lpszCommand, "[open(\"");
    if (open == nullptr) return FALSE;
    // 7 is the length of [open(".
    const char* start = open + 7;
    const char* end = std::strstr(start, "\")]");
    if (end == nullptr) return FALSE;
    OpenDocumentFile(CString(start, static_cast<int>(end - start)));
    return TRUE;
}

void CWinApp::OnFileNew() {
    if (m_pDocManager) m_pDocManager->OnFileNew();
}

void CWinApp::OnFileOpen() {
    if (m_pDocManager) m_pDocManager->OnFileOpen();
}

void CWinApp::OnAppExit() {
    // Exits by closing the main window; without one nothing happens.
    if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
    if (m_pRecentFileList == nullptr) {
        pCmdUI->Enable(FALSE);
        return;
    }
    m_pRecentFileList->UpdateMenu(pCmdUI);
}

BOOL CWinApp::OnOpenRecentFile(UINT nID) {
    if (m_pRecentFileList == nullptr) return FALSE;
    const int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= m_pRecentFileList->GetSize()) return FALSE;
    const CString path = (*m_pRecentFileList)[index];
    if (path.IsEmpty()) return FALSE;
    // A file that fails to open is dropped from the list; TRUE still reports the command as
    // handled.
    if (OpenDocumentFile(path) == nullptr) m_pRecentFileList->Remove(index);
    return TRUE;
}

// ---- entry

int mfc::gRunApplication(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return -1;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    // On failed initialisation the main window is destroyed and ExitInstance runs; a code of 0
    // becomes 1, so a failed start never reports success.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
        const int code = app->ExitInstance();
        return code != 0 ? code : 1;
    }
    return app->Run();
}

namespace {

// An exception that escapes an event handler must not unwind through the event loop: it ends
// the program through the terminate handler (the crash reporter records it there).
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            std::terminate();
        }
    }
};

} // namespace

int mfc::gWinMain(int argc, char** argv, TWinMainProc afxWinMain) {
    gnArgc = argc;
    gpArgv = argv;
    // With no display server named, Qt uses the offscreen platform, so the program can run without
    // a screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps a reference to argc, which must outlive the application.
    static int qtArgc = argc;
    TApplication qtApp(qtArgc, argv);
    gInstallMessagePump();
    std::string commandLine;
    // Rebuilds the command line from argv[1] on, quoting any argument that contains a space:
    // arguments "a b" and c give "a b" in quotes followed by c.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        const bool quote = std::strchr(argv[i], ' ') != nullptr;
        if (quote) commandLine += '"';
        commandLine += argv[i];
        if (quote) commandLine += '"';
    }
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    return afxWinMain(reinterpret_cast<HINSTANCE>(&gnArgc), nullptr, buffer.data(), SW_SHOWDEFAULT);
}

SHORT GetKeyState(int nVirtKey) {
    Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    // Modifiers recorded during a Translate call count as held, along with Qt's current modifier
    // state.
    DWORD held = gpFilter ? gpFilter->mCurrentModifiers : 0;
    bool down = false;
    switch (nVirtKey) {
    case VK_SHIFT:
        down = (held & FSHIFT) || (mods & Qt::ShiftModifier);
        break;
    case VK_CONTROL:
        down = (held & FCONTROL) || (mods & Qt::ControlModifier);
        break;
    case VK_MENU:
        down = (held & FALT) || (mods & Qt::AltModifier);
        break;
    default:
        break;
    }
    // 0x8000, the high bit, means down; any key other than Shift, Control and Alt always reads as
    // up.
    return down ? static_cast<SHORT>(0x8000) : 0;
}
