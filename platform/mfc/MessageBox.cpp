#include "platform/mfc/MessageBox.h"

#include "platform/mfc/Dialog.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/StringTable.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"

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

int mfc::gMessageBox(CWnd* pParent, const CString& text, const char* lpszCaption, UINT nType) {
    CString caption = lpszCaption ? CString(lpszCaption) : CString();
    if (lpszCaption == nullptr && AfxGetApp() != nullptr) caption = AfxGetApp()->m_pszAppName;
    TMessageBoxHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = Hook();
    }
    if (hook) return hook(text, caption, nType);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        return gDefaultMessageBoxResult(nType);
    }
    CWnd* owner = pParent ? pParent : gDefaultDialogOwner();
    // On the heap: an owner that goes while the box shows takes the box with it.
    QPointer<QMessageBox> box = new QMessageBox(owner ? owner->GetWidget() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(gToQString(caption));
    box->setText(gToQString(text));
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
    box->setDefaultButton(QtButton(gDefaultMessageBoxResult(nType)));
    const bool hasCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
    if (hasCancel) box->setEscapeButton(QMessageBox::Cancel);
    const int answer = box->exec();
    delete box.data();
    for (int id : buttons)
        if (answer == QtButton(id)) return id;
    // Closed without a button: Cancel when there is one, else the only button.
    return hasCancel ? IDCANCEL : buttons.back();
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    return mfc::gMessageBox(nullptr, CString(lpszText ? lpszText : ""), nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT) {
    return mfc::gMessageBox(nullptr, mfc::gLoadString(nIDPrompt), nullptr, nType);
}
