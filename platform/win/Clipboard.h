// The clipboard and the movable memory blocks that carry its data, as the system calls them. The
// clipboard itself is a backend that the window layer installs (the desktop's clipboard); until
// then a clipboard in this process's memory answers, which is also what the tests use.
//
// Thread rule: the clipboard is opened by one thread at a time (OpenClipboard fails for another
// thread while it is open); the data calls belong to the thread that opened it. Memory blocks may
// be used on any thread, one block by one thread at a time.
#pragma once

#include "WinTypes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

using HGLOBAL = HANDLE;

// A block of `bytes` bytes (null when it cannot be had); its memory is reached through
// GlobalLock. A block of 0 bytes has no memory and cannot be locked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
// TRUE while the block is still locked after this unlock.
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// Null when freed; the block itself when it is not a block.
HGLOBAL GlobalFree(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Takes the clipboard for the caller and removes what it held.
BOOL EmptyClipboard();
// Hands the block to the clipboard, which owns it from then on; the answer is the block, or null
// when the clipboard is not open on this thread or refused the data.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block that the clipboard owns, valid until the clipboard is closed or emptied; null when the
// format is not there or the clipboard is not open on this thread.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

namespace win {

// What a clipboard must do; the data of a format is a sequence of bytes.
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    // Whether the clipboard can be had now.
    virtual bool Open() = 0;
    // The changes since Open become visible to others.
    virtual void Close() = 0;
    virtual bool Empty() = 0;
    virtual bool SetData(UINT format, const std::string& bytes) = 0;
    virtual std::optional<std::string> GetData(UINT format) const = 0;
};

// A clipboard in this process's memory: the default, and the base of the tests' clipboards.
class TMemoryClipboard : public TClipboardBackend {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool Empty() override {
        mData.clear();
        return true;
    }
    bool SetData(UINT format, const std::string& bytes) override {
        mData[format] = bytes;
        return true;
    }
    std::optional<std::string> GetData(UINT format) const override {
        const auto it = mData.find(format);
        if (it == mData.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<UINT, std::string> mData;
};

// Installs a backend and answers the one it replaces; null brings back the memory clipboard.
// Not while the clipboard is open.
std::shared_ptr<TClipboardBackend> gSetClipboardBackend(std::shared_ptr<TClipboardBackend> backend);

} // namespace win
