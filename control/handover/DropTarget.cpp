/*
 * Serves in-process COM objects for drops. A class object creates drop targets, and each target
 * holds one reference on the process reference for as long as it lives. Drop passes the data
 * object to a callback, which by default posts it with an extra reference to the main window,
 * where gDroppedFiles can later read its file list. The process reference counts users and posts a
 * wake-up to the thread that made it when its count reaches 0, leaving deletion to the exit.
 */
#include "control/handover/DropTarget.h"

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/win/Messages.h"

#include <new>

namespace control {

TProcessReference* gpProcessReference = nullptr;
// A static object with a constexpr constructor, so it exists before any code registers it.
TSimpleClassFactory gDropTargetFactory(gHandOverDroppedData);

namespace {

// Only copy is offered. A requested set that contains copy becomes exactly copy (COPY|MOVE gives
// COPY), and any set without copy gives NONE.
DWORD LimitToCopy(DWORD effect) {
    return (effect & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

} // namespace

TProcessReference::TProcessReference() : mnOwnerThread(GetCurrentThreadId()) {}

HRESULT TProcessReference::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppvObject = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG TProcessReference::AddRef() {
    return ++mnCount;
}

ULONG TProcessReference::Release() {
    // The owner is read first: once the count is 0 the exit may delete the object.
    const DWORD owner = mnOwnerThread;
    const ULONG count = --mnCount;
    // The wake-up is posted to the thread captured in the constructor, not to the caller's thread,
    // which may be the bus thread.
    if (count == 0) PostThreadMessage(owner, WM_NULL, 0, 0);
    return count;
}

TSimpleDropTarget::TSimpleDropTarget(TDropCallback pfnCallback) : mpfnCallback(pfnCallback) {
    // The process count rises by one per live target and falls in the destructor, so it also
    // covers targets the shell still holds.
    if (gpProcessReference) gpProcessReference->AddRef();
}

TSimpleDropTarget::~TSimpleDropTarget() {
    if (gpProcessReference) gpProcessReference->Release();
}

HRESULT TSimpleDropTarget::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *ppvObject = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG TSimpleDropTarget::AddRef() {
    return ++mnCount;
}

ULONG TSimpleDropTarget::Release() {
    const ULONG count = --mnCount;
    // The count starts at 1, so the creator's own reference must be released for the target to
    // ever be deleted.
    if (count == 0) delete this;
    return count;
}

HRESULT TSimpleDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) {
    if (pdwEffect) *pdwEffect = LimitToCopy(*pdwEffect);
    return S_OK;
}

HRESULT TSimpleDropTarget::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
    if (pdwEffect) *pdwEffect = LimitToCopy(*pdwEffect);
    return S_OK;
}

HRESULT TSimpleDropTarget::DragLeave() {
    return S_OK;
}

HRESULT TSimpleDropTarget::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
    // The callback runs before the effect is narrowed; a null callback just accepts the drop.
    if (mpfnCallback) mpfnCallback(pDataObj);
    if (pdwEffect) *pdwEffect = LimitToCopy(*pdwEffect);
    return S_OK;
}

HRESULT TSimpleClassFactory::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    // No AddRef here: the factory's AddRef and Release return constants because the object is
    // static and never freed.
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppvObject = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT TSimpleClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    // The nothrow new turns an allocation failure into E_OUTOFMEMORY instead of an exception.
    auto* pTarget = new (std::nothrow) TSimpleDropTarget(mpfnCallback);
    if (!pTarget) return E_OUTOFMEMORY;
    const HRESULT hr = pTarget->QueryInterface(riid, ppvObject);
    // This drops the creation reference. On success the count goes 1 → 2 → 1, leaving the caller
    // the only holder; if QueryInterface fails, it goes 1 → 0 and the target is deleted.
    pTarget->Release();
    return hr;
}

HRESULT TSimpleClassFactory::LockServer(BOOL fLock) {
    // Without a process reference, neither locking nor unlocking can be counted.
    if (!gpProcessReference) return E_FAIL;
    if (fLock) gpProcessReference->AddRef();
    else gpProcessReference->Release();
    return S_OK;
}

void gHandOverDroppedData(IDataObject* pDataObject) {
    if (!pDataObject) return;
    CWnd* pMain = AfxGetMainWnd();
    const HWND hMain = pMain ? pMain->GetSafeHwnd() : nullptr;
    // The added reference belongs to whoever handles kOpenDroppedDataMessage, which must release
    // it.
    pDataObject->AddRef();
    win::gPostMessageOwned(hMain, kOpenDroppedDataMessage, 0, reinterpret_cast<LPARAM>(pDataObject),
                           [](LPARAM lParam) { reinterpret_cast<IDataObject*>(lParam)->Release(); });
}

std::vector<std::string> gDroppedFiles(IDataObject* pDataObject) {
    std::vector<std::string> files;
    if (!pDataObject) return files;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(pDataObject->GetData(&format, &medium))) return files;
    // Index 0xFFFFFFFF asks for the file count. With a null buffer, the next call gives a name's
    // length without the terminator, so the string is sized to that length and size + 1 is passed
    // to leave room for the terminator.
    const UINT count = DragQueryFileA(medium.hGlobal, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::string file(DragQueryFileA(medium.hGlobal, i, nullptr, 0), '\0');
        DragQueryFileA(medium.hGlobal, i, file.data(), static_cast<UINT>(file.size() + 1));
        files.push_back(file);
    }
    // Reached only after a successful GetData, so every medium obtained is freed.
    ReleaseStgMedium(&medium);
    return files;
}

} // namespace control
