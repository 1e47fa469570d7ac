// The process's table of kernel-object handles: processes, pipe ends and files get a HANDLE here,
// are waited for through it and closed with CloseHandle. A layer adds an object kind of its own
// by deriving from win::TKernelObject and inserting it.
//
// Handles are small numbers, never reused while the program runs, so a stale handle fails with
// ERROR_INVALID_HANDLE instead of reaching another object. Every descriptor behind a handle is
// opened close-on-exec: a started program gets only the standard handles it is given.
//
// Thread rule: every call may run on any thread; the table has its own lock, and an object stays
// alive while a call uses it even when another thread closes its handle.
#pragma once

#include "FileSystem.h" // FILE_ATTRIBUTE_NORMAL and the path mapping
#include "WinTypes.h"

#include <memory>

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102; // 258
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;
constexpr DWORD HANDLE_FLAG_PROTECT_FROM_CLOSE = 0x00000002;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24, "the layout the system fills in");

struct OVERLAPPED;

BOOL CloseHandle(HANDLE handle);
BOOL GetHandleInformation(HANDLE handle, DWORD* flags);
// HANDLE_FLAG_INHERIT decides whether a started program may receive the handle as a standard
// handle; HANDLE_FLAG_PROTECT_FROM_CLOSE makes CloseHandle fail.
BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);

// Waits until the object is signalled: a process or its thread when the process has ended, the
// read end of a pipe while data or the end of the data is waiting (a convenience of this layer,
// so that a program's output can be read while it runs), a file always. WAIT_OBJECT_0 + index,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set (ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Reads what is there, blocking until some data or the end arrives. At the end of a pipe whose
// writers are all closed: FALSE with ERROR_BROKEN_PIPE; at the end of a file: TRUE with 0 bytes.
// Overlapped reads are not supported (ERROR_INVALID_PARAMETER).
BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
// Writes everything; a pipe without reader fails with ERROR_NO_DATA (the process is not
// signalled).
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped);

// Files by Windows path (mapped to the host by the file-system layer). A call that creates or
// truncates never follows a final link; CREATE_NEW fails with ERROR_FILE_EXISTS when the name is
// taken. New files get the usual permissions, or the user's alone with FILE_ATTRIBUTE_TEMPORARY.
// Share modes are accepted and not enforced.
HANDLE CreateFileW(const char16_t* name, DWORD access, DWORD shareMode,
                   SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flagsAndAttributes,
                   HANDLE templateFile);
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeleteFileW(const char16_t* name);
BOOL DeleteFileA(const char* name);

namespace win {

// An object behind a handle.
class TKernelObject {
public:
    virtual ~TKernelObject() = default;
    // Whether the object is signalled now.
    virtual bool IsSignalled() = 0;
    // A descriptor that poll() reports readable once the object may have become signalled;
    // -1 when waiting has to ask IsSignalled at short intervals.
    virtual int GetWaitDescriptor() const { return -1; }
    // The host descriptor of an object that reads or writes bytes; -1 for any other.
    virtual int GetDescriptor() const { return -1; }
};

// A file or pipe end on one host descriptor, closed with the last reference.
class TDescriptorObject : public TKernelObject {
public:
    enum class TeKind { File, PipeRead, PipeWrite };
    // Takes the descriptor over; it is moved above the standard numbers and made close-on-exec.
    TDescriptorObject(int descriptor, TeKind kind);
    ~TDescriptorObject() override;
    TDescriptorObject(const TDescriptorObject&) = delete;
    TDescriptorObject& operator=(const TDescriptorObject&) = delete;

    bool IsSignalled() override;
    int GetWaitDescriptor() const override;
    int GetDescriptor() const override { return mnDescriptor; }
    TeKind GetKind() const { return meKind; }

private:
    int mnDescriptor;
    TeKind meKind;
};

// Enters an object into the table; null when it is null.
HANDLE gInsertHandle(std::shared_ptr<TKernelObject> object, bool inheritable);
// The object behind a handle, or null.
std::shared_ptr<TKernelObject> gFindHandle(HANDLE handle, bool* inheritable = nullptr);

template <typename T>
std::shared_ptr<T> gFindHandleAs(HANDLE handle, bool* inheritable = nullptr) {
    return std::dynamic_pointer_cast<T>(gFindHandle(handle, inheritable));
}

// The number of open handles, for tests that look for leaks.
std::size_t gCountHandles();

} // namespace win
