/*
 * Imitates the system's movable memory blocks and clipboard in process memory. Each block is a
 * heap TBlock, and its pointer is the handle; a registry set guarded by gBlockLock decides whether
 * a handle is live. The clipboard is one shared state: a backend, the thread that has it open, and
 * the blocks handed out by GetClipboardData. Data enters by copying a block's bytes into the
 * backend and freeing the block. It leaves by copying backend bytes into a fresh block that the
 * state frees on close, empty or the next read of that format. The state lock is always taken
 * before gBlockLock, never the reverse.
 */
#include "Clipboard.h"

#include "LastError.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

namespace {

// System error codes for a discarded block and a clipboard not open on this thread, reported
// through SetLastError.
constexpr DWORD kErrorDiscarded = 157;
constexpr DWORD kErrorClipboardNotOpen = 1418;

// ---------------------------------------------------------------- memory blocks

struct TBlock {
    // The requested size, kept even for a 0-byte block.
    std::size_t size = 0;
    // GlobalLock count minus GlobalUnlock count, never below zero.
    int locks = 0;
    // Null exactly when the block was allocated with 0 bytes.
    std::unique_ptr<char[]> data;
};

// Live blocks, so that a stale or foreign handle is refused instead of followed.
std::mutex gBlockLock;
// Read or changed only under gBlockLock.
std::set<TBlock*>& Blocks() {
    static std::set<TBlock*> blocks;
    return blocks;
}

// Caller holds gBlockLock; the handle is only compared against the set, and it is dereferenced
// only once it is found there.
TBlock* FindBlock(HGLOBAL handle) {
    auto* block = static_cast<TBlock*>(handle);
    return Blocks().count(block) ? block : nullptr;
}

// ---------------------------------------------------------------- clipboard

struct TClipboardState {
    std::mutex lock;
    std::shared_ptr<win::TClipboardBackend> backend = std::make_shared<win::TMemoryClipboard>();
    std::optional<std::thread::id> owner; // the thread that has it open
    std::map<UINT, HGLOBAL> handedOut;    // blocks of GetClipboardData, freed on close or empty
};

TClipboardState& State() {
    static TClipboardState state;
    return state;
}

// Caller holds s.lock.
bool OpenHere(const TClipboardState& s) {
    return s.owner && *s.owner == std::this_thread::get_id();
}

// GlobalFree takes gBlockLock while s.lock is held, which matches the lock order.
void FreeHandedOut(TClipboardState& s) {
    for (auto& [format, block] : s.handedOut)
        GlobalFree(block);
    s.handedOut.clear();
}

} // namespace

// Only GMEM_ZEROINIT changes behaviour. For example, GHND with 16 bytes gives 16 zeroed bytes.
// With 0 bytes the block is registered without memory, and GlobalLock later refuses it with
// kErrorDiscarded.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto block = std::make_unique<TBlock>();
    block->size = bytes;
    if (bytes > 0) {
        block->data.reset(new (std::nothrow) char[bytes]);
        if (!block->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (flags & GMEM_ZEROINIT) std::memset(block->data.get(), 0, bytes);
    }
    std::lock_guard<std::mutex> guard(gBlockLock);
    Blocks().insert(block.get());
    // The set keeps the raw pointer; from here only GlobalFree deletes the block.
    return block.release();
}

void* GlobalLock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(gBlockLock);
    TBlock* block = FindBlock(handle);
    if (!block || !block->data) {
        // A known block without memory reports "discarded", while an unknown handle reports an
        // invalid handle.
        SetLastError(block ? kErrorDiscarded : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(gBlockLock);
    TBlock* block = FindBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // For a block locked twice, the first unlock returns TRUE with one lock left. The second
    // returns FALSE with ERROR_SUCCESS, so callers can tell "now unlocked" from a bad handle.
    if (block->locks > 0) --block->locks;
    if (block->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(gBlockLock);
    TBlock* block = FindBlock(handle);
    // Zero both for an unknown handle and for a 0-byte block.
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    // Null is accepted quietly, with no error set.
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> guard(gBlockLock);
    TBlock* block = FindBlock(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return handle;
    }
    Blocks().erase(block);
    delete block;
    return nullptr;
}

BOOL OpenClipboard(HWND) {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.owner) {
        // A second open on the owning thread succeeds without calling the backend's Open again, so
        // one CloseClipboard ends it.
        if (OpenHere(s)) return TRUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!s.backend->Open()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.owner = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenHere(s)) {
        SetLastError(kErrorClipboardNotOpen);
        return FALSE;
    }
    // Blocks from GetClipboardData die here, before the backend publishes its changes.
    FreeHandedOut(s);
    s.backend->Close();
    s.owner.reset();
    return TRUE;
}

BOOL EmptyClipboard() {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenHere(s)) {
        SetLastError(kErrorClipboardNotOpen);
        return FALSE;
    }
    FreeHandedOut(s);
    return s.backend->Empty() ? TRUE : FALSE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenHere(s)) {
        SetLastError(kErrorClipboardNotOpen);
        return nullptr;
    }
    std::string bytes;
    {
        std::lock_guard<std::mutex> blockGuard(gBlockLock);
        TBlock* block = FindBlock(data);
        if (!block) { // rendering on request is not offered
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (block->data) bytes.assign(block->data.get(), block->size);
    }
    // On refusal the block stays live and the caller keeps it.
    if (!s.backend->SetData(format, bytes)) return nullptr;
    auto it = s.handedOut.find(format);
    if (it != s.handedOut.end()) {
        // A block handed out earlier for this format no longer matches the stored data, so it is
        // freed.
        GlobalFree(it->second);
        s.handedOut.erase(it);
    }
    // The clipboard owns the block now and keeps its bytes elsewhere.
    GlobalFree(data);
    // The handle named here is no longer in the registry.
    return data;
}

HANDLE GetClipboardData(UINT format) {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenHere(s)) {
        SetLastError(kErrorClipboardNotOpen);
        return nullptr;
    }
    // Each read makes a new block from the backend's bytes. The previous block for the same format
    // is freed further down, so only the latest pointer per format stays usable.
    const std::optional<std::string> bytes = s.backend->GetData(format);
    if (!bytes) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes->size());
    if (!block) return nullptr;
    // A 0-byte block cannot be locked, so empty data skips the copy.
    if (!bytes->empty()) {
        void* p = GlobalLock(block);
        std::memcpy(p, bytes->data(), bytes->size());
        GlobalUnlock(block);
    }
    auto it = s.handedOut.find(format);
    if (it != s.handedOut.end()) GlobalFree(it->second);
    s.handedOut[format] = block;
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Unlike the data calls, this does not require the clipboard to be open.
    return s.backend->GetData(format).has_value() ? TRUE : FALSE;
}

namespace win {

std::shared_ptr<TClipboardBackend>
gSetClipboardBackend(std::shared_ptr<TClipboardBackend> backend) {
    // Null restores a fresh, empty memory clipboard.
    if (!backend) backend = std::make_shared<TMemoryClipboard>();
    TClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The swap happens under s.lock, and the replaced backend is returned to the caller.
    std::swap(s.backend, backend);
    return backend;
}

} // namespace win
