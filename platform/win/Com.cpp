/*
 * Publishes COM class objects as socket endpoints in the bus folder and serves one hand-over
 * record per client connection. CoRegisterClassObject creates a TClassEndpoint, whose thread
 * accepts connections from the same user, parses each record and posts it as an owned message to a
 * message-only window on the registering thread. There, WindowProc either runs the drop-target
 * sequence or calls the command-line handler, and sends the answer back on a duplicated
 * descriptor. gHandOver is the client side of this exchange. Each accepted connection holds its
 * own reference to the object given to SHSetInstanceExplorer and releases it when the connection
 * ends.
 */
#include "platform/win/Com.h"

#include "platform/win/Bus.h"
#include "platform/win/Messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// The drop handle is a heap copy of the file list: GetData makes a new one on each call, and
// ReleaseStgMedium deletes it.
struct HDROP__ {
    std::vector<std::string> files;
};

namespace {

using TClock = std::chrono::steady_clock;

// Both limits count from accept: a connection without a valid record by 2 s is closed, and one
// that sent a record may stay until 10 s so its answer can still be written.
constexpr int kFirstRecordMs = 2000;   // silence before the record
constexpr int kConnectionMs = 10000;   // a hand-over connection's whole life
// lParam of this message carries a THandOver that the window takes ownership of.
constexpr UINT kHandOverMessage = WM_USER + 0x7A1;

// The dropped files: CF_HDROP in global memory, copying and moving offered.
class TFileDataObject final : public IDataObject {
public:
    // The count starts at 1, so the creator holds the first reference.
    explicit TFileDataObject(std::vector<std::string> files) : mFiles(std::move(files)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *ppv = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++mnCount; }
    // The destructor is private, so reaching 0 here is the only way the object is destroyed.
    ULONG Release() override {
        const ULONG count = --mnCount;
        if (count == 0) delete this;
        return count;
    }
    HRESULT QueryGetData(const FORMATETC* pFormat) override {
        if (!pFormat) return E_POINTER;
        // Only CF_HDROP in global memory is offered; the aspect and index fields are not checked.
        return pFormat->cfFormat == CF_HDROP && (pFormat->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetData(const FORMATETC* pFormat, STGMEDIUM* pMedium) override {
        if (!pMedium) return E_POINTER;
        const HRESULT hr = QueryGetData(pFormat);
        if (FAILED(hr)) return hr;
        pMedium->tymed = TYMED_HGLOBAL;
        // The caller owns this copy and frees it with ReleaseStgMedium; pUnkForRelease stays null,
        // so no extra reference is taken.
        pMedium->hGlobal = new HDROP__{mFiles};
        pMedium->pUnkForRelease = nullptr;
        return S_OK;
    }

private:
    ~TFileDataObject() = default;
    std::atomic<ULONG> mnCount{1};
    std::vector<std::string> mFiles;
};

// What the class thread hands to the registering thread: one record's entries and a descriptor
// of the connection for the answer.
struct THandOver {
    // Not copyable because the destructor closes fd: exactly one owner answers on the descriptor
    // and closes it.
    std::uint32_t kind = 0;
    std::vector<std::string> entries;
    int fd = -1;
    THandOver() = default;
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;
    ~THandOver() {
        if (fd >= 0) close(fd);
    }
};

// The answer travels in the header field that gHandOver reads as wParam. A negative answer such as
// -1 is cast to uint64 and back, so it arrives unchanged. The send neither blocks nor raises
// SIGPIPE, so a client that has left is simply not answered.
void SendAnswer(int fd, long long answer) {
    win::TBusRecordHeader header{win::kBusMagic, win::kBusKindAnswer, 0, 0,
                                 static_cast<std::uint64_t>(answer), 0, 0};
    send(fd, &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Guards sCommandLineHandler, which may be set from any thread while endpoint windows copy it.
std::mutex sHandlerMutex;
win::TCommandLineHandler sCommandLineHandler;
// Read by every endpoint thread on accept; it holds no reference itself.
std::atomic<IUnknown*> sInstanceReference{nullptr};

// One published class object: its endpoint, the thread that serves the connections, and a
// message-only window on the registering thread where the class object is used.
class TClassEndpoint final : public win::TWindowTarget {
public:
    TClassEndpoint(IUnknown* pObject, std::string path, int listener)
        : mpObject(pObject), msPath(std::move(path)), mnListener(listener) {
        // The endpoint keeps the object alive until its destructor releases it.
        mpObject->AddRef();
        // The window is made before the thread starts, so mhWnd is set before Serve can post to
        // it.
        mhWnd = win::gRegisterWindow(this, false);
        mnWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The eventfd is created before the thread, so the destructor can always wake the poll.
        mThread = std::thread([this] { Serve(); });
    }
    ~TClassEndpoint() {
        // Removing the path first keeps new clients from finding the endpoint while it shuts down.
        unlink(msPath.c_str());
        mbStop = true;
        const std::uint64_t one = 1;
        // Wakes the poll so Serve sees mbStop; the join must come before the descriptors are
        // closed, because the thread still polls them.
        [[maybe_unused]] ssize_t n = write(mnWake, &one, sizeof one);
        mThread.join();
        close(mnWake);
        close(mnListener);
        win::gUnregisterWindow(mhWnd); // owned hand-overs still queued are dropped
        mpObject->Release();
    }

    // Runs on the registering thread. The unique_ptr takes the posted hand-over, and its
    // destructor closes the duplicated descriptor once the answer is sent.
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message != kHandOverMessage) return 0;
        std::unique_ptr<THandOver> pHandOver(reinterpret_cast<THandOver*>(lParam));
        SendAnswer(pHandOver->fd, pHandOver->kind == win::kBusKindOpenFiles ? OpenFiles(pHandOver->entries)
                                                                           : RunCommandLine(pHandOver->entries));
        return 0;
    }

private:
    // The shell's use of the class: a drop target from the factory, the files dragged over it and
    // dropped; 0 when copying was accepted.
    long long OpenFiles(const std::vector<std::string>& files) {
        // Each failure before the drop answers 1, the same as a refused copy.
        IClassFactory* pFactory = nullptr;
        if (FAILED(mpObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pFactory))) || !pFactory)
            return 1;
        IDropTarget* pTarget = nullptr;
        const HRESULT hr = pFactory->CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&pTarget));
        pFactory->Release();
        if (FAILED(hr) || !pTarget) return 1;
        IDataObject* pData = win::gCreateFileDataObject(files);
        DWORD effect = DROPEFFECT_COPY;
        // Only copy is offered. When the target keeps the copy bit the files are dropped;
        // otherwise DragLeave ends the drag, so the target always sees a finished sequence.
        pTarget->DragEnter(pData, 0, POINTL{0, 0}, &effect);
        bool bCopied = false;
        if (effect & DROPEFFECT_COPY) {
            effect = DROPEFFECT_COPY;
            pTarget->Drop(pData, 0, POINTL{0, 0}, &effect);
            bCopied = (effect & DROPEFFECT_COPY) != 0;
        } else {
            pTarget->DragLeave();
        }
        // Drops the creator's reference; the target keeps any references it took itself.
        pData->Release();
        pTarget->Release();
        return bCopied ? 0 : 1;
    }

    // The handler is copied under the lock and called outside it, so a handler may call
    // gSetCommandLineHandler without deadlocking on the non-recursive mutex. Without a handler the
    // answer is 1.
    long long RunCommandLine(const std::vector<std::string>& arguments) {
        win::TCommandLineHandler handler;
        {
            std::lock_guard lock(sHandlerMutex);
            handler = sCommandLineHandler;
        }
        return handler ? handler(arguments) : 1;
    }

    struct TConnection {
        int fd;
        TClock::time_point accepted;
        // Set once a valid record arrived; it switches the deadline from 2 s to 10 s and makes any
        // further record end the connection.
        bool bRecord;
        // The instance reference taken for this connection, or null when none was set.
        IUnknown* pReference;
    };

    // Called once per connection, when it is dropped or when serving ends.
    static void End(TConnection& c) {
        close(c.fd);
        if (c.pReference) c.pReference->Release();
    }

    // A valid hand-over record: its entries; false for anything else.
    static bool Parse(const char* data, std::size_t size, std::uint32_t& kind, std::vector<std::string>& entries) {
        win::TBusRecordHeader header{};
        // The buffer holds one byte more than the largest record, so a longer record gives a size
        // past this limit and is refused.
        if (size < sizeof header || size > sizeof header + win::kBusMaxPayload) return false;
        std::memcpy(&header, data, sizeof header);
        // The declared payload size must match the received bytes exactly.
        if (header.magic != win::kBusMagic || header.size != size - sizeof header) return false;
        if (header.kind != win::kBusKindOpenFiles && header.kind != win::kBusKindCommandLine) return false;
        kind = header.kind;
        const char* p = data + sizeof header;
        const char* end = p + header.size;
        // Each entry must end in a zero byte: "a\0b\0" gives "a" and "b", while "a\0b" is refused.
        while (p < end) {
            const char* zero = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
            if (!zero) return false;
            entries.emplace_back(p, zero);
            if (entries.size() > win::kMaxHandOverEntries) return false;
            p = zero + 1;
        }
        // A command-line record may have no entries; an open-files record needs at least one.
        return kind == win::kBusKindCommandLine || !entries.empty();
    }

    void Serve() {
        std::vector<TConnection> connections;
        std::vector<char> buffer(sizeof(win::TBusRecordHeader) + win::kBusMaxPayload + 1);
        while (!mbStop) {
            // fds[0] is the wake event, fds[1] the listener, and fds[i + 2] belongs to
            // connections[i].
            std::vector<pollfd> fds{{mnWake, POLLIN, 0}, {mnListener, POLLIN, 0}};
            int timeout = -1;
            const auto now = TClock::now();
            for (const TConnection& c : connections) {
                fds.push_back({c.fd, POLLIN, 0});
                const auto limit = c.accepted + std::chrono::milliseconds(c.bRecord ? kConnectionMs : kFirstRecordMs);
                const int left = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count()));
                // The poll waits until the nearest deadline, or without limit when there are no
                // connections. A connection accepted 500 ms ago without a record gives 1500.
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
            // EINTR just loops again; any other poll error ends serving, and the loop after it
            // closes the remaining connections.
            if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                const int fd = accept4(mnListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                ucred credentials{};
                socklen_t length = sizeof credentials;
                // Only peers with this process's user id are kept; any other peer is closed at
                // once.
                if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                    credentials.uid == getuid()) {
                    IUnknown* pReference = sInstanceReference.load();
                    // Each connection holds its own reference, released in End.
                    if (pReference) pReference->AddRef();
                    connections.push_back({fd, TClock::now(), false, pReference});
                } else if (fd >= 0) {
                    close(fd);
                }
            }
            // Deadlines are checked against a time taken after the poll, so expired connections
            // end even when they had no events.
            const auto after = TClock::now();
            std::vector<TConnection> kept;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                TConnection& c = connections[i];
                // A connection accepted in this pass has no pollfd slot yet, so it counts as
                // having no events.
                const short events = i + 2 < fds.size() ? fds[i + 2].revents : 0;
                bool bKeep = true;
                if (events & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
                    std::uint32_t kind = 0;
                    std::vector<std::string> entries;
                    if (n <= 0) {
                        // 0 means the peer closed. A negative result keeps the connection only for
                        // EAGAIN or EINTR.
                        bKeep = n < 0 && (errno == EAGAIN || errno == EINTR);
                    } else if (c.bRecord || !Parse(buffer.data(), static_cast<std::size_t>(n), kind, entries)) {
                        bKeep = false; // one record per connection
                    } else {
                        c.bRecord = true;
                        auto pHandOver = std::make_unique<THandOver>();
                        pHandOver->kind = kind;
                        pHandOver->entries = std::move(entries);
                        // The duplicate lets the answer be sent even after the connection's own
                        // descriptor is closed here.
                        pHandOver->fd = dup(c.fd);
                        // Ownership passes to the message queue; a hand-over still queued when the
                        // window is unregistered is dropped.
                        win::gPostMessageOwned(mhWnd, kHandOverMessage, 0, std::move(pHandOver));
                    }
                }
                const auto limit = c.accepted + std::chrono::milliseconds(c.bRecord ? kConnectionMs : kFirstRecordMs);
                if (after >= limit) bKeep = false;
                // The copy carries the reference on; only End releases it.
                if (bKeep) kept.push_back(c);
                else End(c);
            }
            connections = std::move(kept);
        }
        for (TConnection& c : connections)
            End(c);
    }

    IUnknown* mpObject;
    std::string msPath;
    int mnListener;
    int mnWake = -1;
    HWND mhWnd = nullptr;
    std::atomic<bool> mbStop{false};
    std::thread mThread;
};

std::mutex sRegistrationMutex;
std::map<DWORD, std::unique_ptr<TClassEndpoint>>& Registrations() {
    // Allocated once and never deleted, so no endpoint destructor runs during static destruction.
    static auto* pRegistrations = new std::map<DWORD, std::unique_ptr<TClassEndpoint>>;
    return *pRegistrations;
}
// Starts at 1, so the 0 written on failure never names a registration; changed only under
// sRegistrationMutex.
DWORD sNextCookie = 1;

} // namespace

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    if (!hDrop) return 0;
    // 0xFFFFFFFF asks for the file count.
    if (iFile == 0xFFFFFFFF) return static_cast<UINT>(hDrop->files.size());
    if (iFile >= hDrop->files.size()) return 0;
    const std::string& file = hDrop->files[iFile];
    if (!lpszFile || cch == 0) return static_cast<UINT>(file.size());
    // The name is cut to cch - 1 characters plus a zero. "abc" with cch 2 copies "a" and returns
    // 1.
    const std::size_t copied = std::min<std::size_t>(file.size(), cch - 1);
    std::memcpy(lpszFile, file.data(), copied);
    lpszFile[copied] = '\0';
    return static_cast<UINT>(copied);
}

void ReleaseStgMedium(STGMEDIUM* pMedium) {
    if (!pMedium) return;
    // Both fields are nulled, so a second release of the same medium does nothing.
    delete pMedium->hGlobal;
    pMedium->hGlobal = nullptr;
    if (pMedium->pUnkForRelease) pMedium->pUnkForRelease->Release();
    pMedium->pUnkForRelease = nullptr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD, DWORD, DWORD* lpdwRegister) {
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    *lpdwRegister = 0;
    const std::string path = win::gClassEndpointPath(rclsid);
    if (path.empty()) return E_FAIL;
    // A class object left by a process that ended is taken over; a living one is not.
    if (access(path.c_str(), F_OK) == 0) {
        // A successful connection means a living process serves the class; a failed one marks the
        // file as stale, and it is removed.
        const int probe = win::gBusConnect(path, true);
        if (probe >= 0) {
            close(probe);
            return E_FAIL;
        }
        unlink(path.c_str());
    }
    const int listener = win::gBusListen(path);
    if (listener < 0) return E_FAIL;
    std::lock_guard lock(sRegistrationMutex);
    const DWORD cookie = sNextCookie++;
    // The endpoint constructor takes its own reference on pUnk and starts the serving thread.
    Registrations()[cookie] = std::make_unique<TClassEndpoint>(pUnk, path, listener);
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    std::unique_ptr<TClassEndpoint> pEndpoint;
    {
        std::lock_guard lock(sRegistrationMutex);
        auto it = Registrations().find(dwRegister);
        if (it == Registrations().end()) return CO_E_OBJNOTREG;
        // The endpoint is moved out under the lock and destroyed on return, after the lock is
        // released, so the thread join does not hold sRegistrationMutex.
        pEndpoint = std::move(it->second);
        Registrations().erase(it);
    }
    return S_OK;
}

void SHSetInstanceExplorer(IUnknown* pUnk) {
    // Stores the pointer without AddRef; connections accepted later each take a reference, and
    // null stops them from doing so.
    sInstanceReference.store(pUnk);
}

namespace win {

std::string gGuidText(const GUID& g) {
    // Two braces, 32 hex digits and 4 hyphens make 38 characters, which fits with the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

IDataObject* gCreateFileDataObject(const std::vector<std::string>& files) {
    return new TFileDataObject(files);
}

std::string gClassEndpointPath(const CLSID& clsid) {
    const auto folder = gBusFolder();
    // "/c", then the braced class id, then ".sock", inside the bus folder.
    return folder ? *folder + "/c" + gGuidText(clsid) + ".sock" : std::string();
}

void gSetCommandLineHandler(TCommandLineHandler handler) {
    std::lock_guard lock(sHandlerMutex);
    sCommandLineHandler = std::move(handler);
}

long long gHandOver(const std::string& endpointPath, std::uint32_t kind, const std::vector<std::string>& entries,
                    int timeoutMs) {
    // Checks the same limits as Parse, so a record is refused here before it is sent.
    if (kind != kBusKindOpenFiles && kind != kBusKindCommandLine) return -1;
    if (entries.size() > kMaxHandOverEntries) return -1;
    std::string payload;
    for (const std::string& entry : entries)
        payload += entry + '\0';
    if (payload.size() > kBusMaxPayload) return -1;
    TBusRecordHeader header{kBusMagic, kind, 0, static_cast<std::uint32_t>(payload.size()), 0, 0, 0};
    const std::string packet = std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
    const int fd = gBusConnect(endpointPath, false);
    if (fd < 0) return kHandOverNotConnected;
    long long answer = -1;
    if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size())) {
        pollfd p{fd, POLLIN, 0};
        TBusRecordHeader reply{};
        // One poll, then one read of exactly one header. A timeout, a short read or a reply of
        // another kind leaves the answer at -1.
        if (poll(&p, 1, timeoutMs) == 1 && recv(fd, &reply, sizeof reply, 0) == sizeof reply &&
            reply.magic == kBusMagic && reply.kind == kBusKindAnswer)
            answer = static_cast<long long>(reply.wParam);
    }
    close(fd);
    return answer;
}

} // namespace win
