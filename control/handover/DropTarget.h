// The shell's open verb served in process: the class object of the drop-target class, the drop
// targets it makes, and the process reference the shell (here the bus) holds while it uses the
// process. Every COM call arrives on the GUI thread; the counts are atomic all the same, since the
// bus releases its references from its own thread.
#pragma once

#include "platform/win/Com.h"

#include <atomic>

namespace control {

// {F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}
inline constexpr CLSID kDropTargetClassId = {
    0xF8DBD0F2, 0xEFE8, 0x4633, {0xBC, 0x05, 0xF3, 0xAD, 0x85, 0x19, 0x4C, 0xF6}};

// Posted to the main window with the data object (one reference) in lParam.
constexpr UINT kOpenDroppedDataMessage = 0x8000 + 0x258;

using TDropCallback = void (*)(IDataObject* pDataObject);

class TProcessReference : public IUnknown {
public:
    TProcessReference();
    virtual ~TProcessReference() = default;
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    // Never deletes: the exit does, once the count is 0. Reaching 0 posts WM_NULL to the owner
    // thread so that a waiting loop wakes.
    ULONG Release() override;
    ULONG GetCount() const { return mnCount.load(); }

private:
    std::atomic<ULONG> mnCount{1};
    const DWORD mnOwnerThread;
};

// The process's one reference; null before start-up makes it and after the exit deletes it.
extern TProcessReference* gpProcessReference;

class TSimpleDropTarget : public IDropTarget {
public:
    explicit TSimpleDropTarget(TDropCallback pfnCallback);
    virtual ~TSimpleDropTarget();
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

private:
    std::atomic<ULONG> mnCount{1};
    TDropCallback mpfnCallback;
};

class TSimpleClassFactory : public IClassFactory {
public:
    constexpr explicit TSimpleClassFactory(TDropCallback pfnCallback) : mpfnCallback(pfnCallback) {}
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

private:
    TDropCallback mpfnCallback;
};

// The application's drop callback: one more reference on the data object, posted to the main
// window; when the post fails the reference is given back.
void gHandOverDroppedData(IDataObject* pDataObject);

// The class object the start-up registers.
extern TSimpleClassFactory gDropTargetFactory;

// The files of a data object's CF_HDROP, in order; empty when it offers none.
std::vector<std::string> gDroppedFiles(IDataObject* pDataObject);

} // namespace control
