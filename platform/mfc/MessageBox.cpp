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

#include <cstdio>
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

// On the GUI thread: the hook's answer, or the box itself.
int ShowBox(CWnd* pParent, const CString& text, const CString& caption, UINT nType) {
    mfc::TMessageBoxHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = Hook();
    }
    if (hook) return hook(text, caption, nType);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        return mfc::gDefaultMessageBoxResult(nType);
    }
    CWnd* owner = pParent ? pParent : mfc::gDefaultDialogOwner();
    // On the heap: an owner that goes while the box shows takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(owner ? owner->GetWidget() : nullptr);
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
    const bool hasCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
    if (hasCancel) box->setEscapeButton(QMessageBox::Cancel);
    TBoxWindow window(box.data(), buttons);
    const HWND hWnd = win::gRegisterWindow(&window, true);
    if (hWnd) win::gSetWindowRecord(hWnd, u"#32770", box->windowTitle().toStdU16String(), true, true);
    const int answer = box->exec();
    if (hWnd) win::gUnregisterWindow(hWnd);
    delete box.data();
    for (int id : buttons)
        if (answer == QtButton(id)) return id;
    // Closed without a button: Cancel when there is one, else the only button.
    return hasCancel ? IDCANCEL : buttons.back();
}

} // namespace

void mfc::gPostMessageBox(const CString& text, const char* lpszCaption, UINT nType) {
    const CString caption = lpszCaption ? CString(lpszCaption) : CString();
    const bool bAppCaption = lpszCaption == nullptr;
    const bool bPosted = gRunOnGuiThread([text, caption, bAppCaption, nType]() {
        CString shown = caption;
        if (bAppCaption && AfxGetApp() != nullptr) shown = AfxGetApp()->m_pszAppName;
        ShowBox(nullptr, text, shown, nType);
    });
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
