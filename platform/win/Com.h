// The minimum of COM the system uses for the shell's open verb: interfaces with their ids and
// result codes, a data object offering dropped files (CF_HDROP), and class objects published on
// the per-user bus.
//
// - CoRegisterClassObject publishes a class endpoint named by the class id in the bus folder; it
//   runs on the registering (GUI) thread, and every use of the class object happens there.
// - A client (varkonopen) connects and sends one hand-over record: the files to open, or a second
//   start's argument vector (at most 1,000 entries, one record of at most the header + 64 KiB).
//   Files: the factory makes a drop target; DragEnter and Drop get a data object of the files
//   offering copy; the answer is whether copying was accepted. Arguments: the command-line
//   handler gets them. The connection's peer must be this user.
// - SHSetInstanceExplorer hands the process reference to the bus, which holds one reference per
//   connected client and releases it when the connection ends (at most 10 s after it began).
#pragma once

#include "platform/win/FileSystem.h" // S_OK
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using HRESULT = LONG;

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FB);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

// Clipboard formats and storage as far as dropped files need them.
constexpr WORD CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;
struct HDROP__;
using HDROP = HDROP__*;
struct FORMATETC {
    WORD cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
struct STGMEDIUM {
    DWORD tymed;
    HDROP hGlobal;
    IUnknown* pUnkForRelease;
};

struct IDataObject : IUnknown {
    // CF_HDROP in global memory: a drop handle of the files, released with ReleaseStgMedium.
    virtual HRESULT GetData(const FORMATETC* pFormat, STGMEDIUM* pMedium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* pFormat) = 0;

protected:
    ~IDataObject() = default;
};

// 0xFFFFFFFF as the index: the number of files. Else the length of file iFile's name (without
// the terminating zero), copied when a buffer is given (cut to fit).
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
void ReleaseStgMedium(STGMEDIUM* pMedium);

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;
struct POINTL {
    LONG x;
    LONG y;
};

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    virtual HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;

protected:
    ~IDropTarget() = default;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Publishes the class object on the bus from the calling thread (which must pump messages).
// E_FAIL when the bus is off or the class is already published here.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// The process reference the bus holds for each connected client; null takes it back.
void SHSetInstanceExplorer(IUnknown* pUnk);

namespace win {

// "{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}": upper-case, braces.
std::string gGuidText(const GUID& guid);
// A data object (count 1) of the files, offering copying and moving.
IDataObject* gCreateFileDataObject(const std::vector<std::string>& files);
// The socket of a class object published by any process of the user; empty when the bus is off.
std::string gClassEndpointPath(const CLSID& clsid);

// A second start's argument vector handed over on the class's connection; the answer goes back to
// the client as its exit code. Called on the thread that registered the class object.
using TCommandLineHandler = std::function<int(const std::vector<std::string>& arguments)>;
void gSetCommandLineHandler(TCommandLineHandler handler);

// Hand-over records (beside the bus's message records).
constexpr std::uint32_t kBusKindOpenFiles = 2;
constexpr std::uint32_t kBusKindCommandLine = 3;
constexpr std::uint32_t kBusKindAnswer = 4;
constexpr std::size_t kMaxHandOverEntries = 1000;

// The client's side: sends the entries as one record of the kind and waits for the answer
// (wParam of the answer record) up to timeoutMs. kHandOverNotConnected when nothing listens at
// the endpoint; -1 when nothing could be sent or no answer came.
constexpr long long kHandOverNotConnected = -2;
long long gHandOver(const std::string& endpointPath, std::uint32_t kind,
                    const std::vector<std::string>& entries, int timeoutMs);

} // namespace win
