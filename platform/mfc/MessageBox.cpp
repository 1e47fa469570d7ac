#include "platform/mfc/MessageBox.h"

#include "platform/mfc/Dialog.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Bus.h"
#include "platform/win/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}
mfc::TMessageBoxHook& Hook() {
    static mfc::TMessageBoxHook hook;
    return hook;
}

std::vector<int> ButtonsOf(UINT nType) {
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

QMessageBox::StandardButton QtButton(int id) {
    switch (id) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

} // namespace

mfc::TMessageBoxHook mfc::gSetMessageBoxHook(TMessageBoxHook hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    TMessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

int mfc::gDefaultMessageBoxResult(UINT nType) {
    const std::vector<int> buttons = ButtonsOf(nType);
    const std::size_t index = (nType & MB_DEFMASK) >> 8;
    return buttons[index < buttons.size() ? index : 0];
}

namespace {

// A box's window as the message layer and the bus see it: a top-level window of the class
// "#32770" with the caption as its title, as other programs find a box. WM_CLOSE closes it and
// WM_COMMAND presses the button of the id.
class TBoxWindow final : public win::TWindowTarget {
public:
    TBoxWindow(QMessageBox* box, const std::vector<int>& buttons) : mpBox(box), mButtons(buttons) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (!mpBox) return 0;
        if (message == WM_CLOSE) mpBox->close();
        if (message == WM_COMMAND)
            for (int id : mButtons)
                if (static_cast<int>(wParam & 0xFFFF) == id)
                    if (QAbstractButton* button = mpBox->button(QtButton(id))) button->click();
        return 0;
    }

private:
    QPointer<QMessageBox> mpBox;
    std::vector<int> mButtons;
};

mfc::TMessageBoxHook CurrentHook() {
    std::lock_guard<std::mutex> guard(HookLock());
    return Hook();
}

bool HasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A box with the caption, text, icon and buttons of the type; Escape is Cancel when there is one.
QMessageBox* MakeBox(QWidget* owner, const CString& text, const CString& caption, UINT nType) {
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(mfc::gToQString(caption));
    box->setText(mfc::gToQString(text));
    switch (nType & MB_ICONMASK) {
    case MB_ICONERROR:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const std::vector<int> buttons = ButtonsOf(nType);
    for (int id : buttons)
        box->addButton(QtButton(id));
    box->setDefaultButton(QtButton(mfc::gDefaultMessageBoxResult(nType)));
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

// Lists the box on the bus; 0 when it could not be.
HWND RegisterBox(TBoxWindow& window, const QMessageBox& box) {
    const HWND hWnd = win::gRegisterWindow(&window, true);
    if (hWnd)
        win::gSetWindowRecord(hWnd, u"#32770", box.windowTitle().toStdU16String(), true, true);
    return hWnd;
}

// On the GUI thread: the hook's answer, or the box itself.
int ShowBox(CWnd* pParent, const CString& text, const CString& caption, UINT nType) {
    if (const mfc::TMessageBoxHook hook = CurrentHook()) return hook(text, caption, nType);
    if (!HasWidgets()) {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        return mfc::gDefaultMessageBoxResult(nType);
    }
    CWnd* owner = pParent ? pParent : mfc::gDefaultDialogOwner();
    // On the heap: an owner that goes while the box shows takes the box with it.
    QPointer<QMessageBox> box = MakeBox(owner ? owner->GetWidget() : nullptr, text, caption, nType);
    const std::vector<int> buttons = ButtonsOf(nType);
    TBoxWindow window(box.data(), buttons);
    const HWND hWnd = RegisterBox(window, *box);
    const int answer = box->exec();
    if (hWnd) win::gUnregisterWindow(hWnd);
    delete box.data();
    for (int id : buttons)
        if (answer == QtButton(id)) return id;
    // Closed without a button: Cancel when there is one, else the only button.
    return std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end() ? IDCANCEL
                                                                                : buttons.back();
}

// Posted notices, shown one at a time in the order they were posted, as each would come if it
// were shown on the thread that asked, which waits until it is closed. The box that shows is
// modal but runs no loop of its own: whatever the GUI thread does meanwhile (the scheduler, the
// command server's requests, the next notice's arrival) goes on under it. GUI thread only.
struct TPostedBox {
    CString text;
    CString caption;
    bool bAppCaption = false;
    UINT nType = MB_OK;
};

class TPostedBoxes {
public:
    void Add(TPostedBox box) {
        mWaiting.push_back(std::move(box));
        ShowNext();
    }

private:
    void ShowNext() {
        while (!mbShowing && !mWaiting.empty()) {
            TPostedBox next = std::move(mWaiting.front());
            mWaiting.pop_front();
            if (next.bAppCaption && AfxGetApp() != nullptr)
                next.caption = AfxGetApp()->m_pszAppName;
            const mfc::TMessageBoxHook hook = CurrentHook();
            if (hook || !HasWidgets()) {
                mbShowing = true;
                ShowBox(nullptr, next.text, next.caption, next.nType);
                mbShowing = false;
                continue;
            }
            Show(next);
        }
    }

    void Show(const TPostedBox& posted) {
        // Owned by the main window, not by whatever window is active: a dialog that closes
        // meanwhile would take the box with it before anyone read it.
        CWnd* main = AfxGetMainWnd();
        QWidget* owner = main && main->GetWidget() && main->GetWidget()->isVisible()
                             ? main->GetWidget()
                             : nullptr;
        QMessageBox* box = MakeBox(owner, posted.text, posted.caption, posted.nType);
        box->setWindowModality(Qt::ApplicationModal);
        auto window = std::make_shared<TBoxWindow>(box, ButtonsOf(posted.nType));
        const HWND hWnd = RegisterBox(*window, *box);
        mbShowing = true;
        const auto closed = [this, window, hWnd](bool bOwnerGone) {
            if (hWnd) win::gUnregisterWindow(hWnd);
            mbShowing = false;
            // The main window went, and the program with it: nobody is left to read the rest.
            if (bOwnerGone) mWaiting.clear();
            // After what the GUI thread has to do now, as a box on another thread comes.
            if (!mWaiting.empty()) mfc::gRunOnGuiThread([this] { ShowNext(); });
        };
        QObject::connect(box, &QDialog::finished, box, [box, closed] {
            QObject::disconnect(box, &QObject::destroyed, nullptr, nullptr);
            box->deleteLater();
            closed(false);
        });
        QObject::connect(box, &QObject::destroyed, [closed] { closed(true); });
        box->show();
    }

    std::deque<TPostedBox> mWaiting;
    bool mbShowing = false;
};

TPostedBoxes& PostedBoxes() {
    static TPostedBoxes boxes;
    return boxes;
}

} // namespace

void mfc::gPostMessageBox(const CString& text, const char* lpszCaption, UINT nType) {
    TPostedBox box{text, lpszCaption ? CString(lpszCaption) : CString(), lpszCaption == nullptr,
                   nType};
    const bool bPosted =
        gRunOnGuiThread([box = std::move(box)]() mutable { PostedBoxes().Add(std::move(box)); });
    if (!bPosted) std::fprintf(stderr, "%s\n", text.GetString());
}

int mfc::gMessageBox(CWnd* pParent, const CString& text, const char* lpszCaption, UINT nType) {
    // Nobody waits for a person off the GUI thread, nor while a peer waits on the handler that
    // asks: a notice follows on the GUI thread, and the caller has the box's default answer now.
    // A question cannot be asked later, as its answer would come too late: that is the caller's
    // fault, reported, and answered by the default button.
    const bool bGuiThread = gCheckGuiThread("message box");
    if (!bGuiThread || InSendMessage()) {
        if (ButtonsOf(nType).size() == 1)
            gPostMessageBox(text, lpszCaption, nType);
        else if (bGuiThread)
            gCheckModalLoop("question box");
        return gDefaultMessageBoxResult(nType);
    }
    CString caption = lpszCaption ? CString(lpszCaption) : CString();
    if (lpszCaption == nullptr && AfxGetApp() != nullptr) caption = AfxGetApp()->m_pszAppName;
    return ShowBox(pParent, text, caption, nType);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    return mfc::gMessageBox(nullptr, CString(lpszText ? lpszText : ""), nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT) {
    return mfc::gMessageBox(nullptr, mfc::gLoadString(nIDPrompt), nullptr, nType);
}
