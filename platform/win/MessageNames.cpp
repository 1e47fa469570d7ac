// Registered window messages: names to numbers. The user's name table in the bus folder gives the
// same number in every process of the user; when the bus folder is refused the numbers are the
// process's own. Records on the bus carry both the name and the number.
#include "platform/win/Messages.h"

#include "platform/win/Bus.h"

#include "platform/win/CharCase.h"
#include "platform/win/CodePage.h"
#include "platform/win/LastError.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;
constexpr std::size_t kMaxNameLength = 255;

// Used from static initializers of other files, so made on first use; never destroyed, so that
// late users at exit still find it.
struct TNameTable {
    std::mutex mutex;
    std::unordered_map<std::u16string, UINT> ids; // by upper-cased name
    std::map<UINT, std::u16string> names;         // as first registered here, by number
};

TNameTable& Table() {
    static TNameTable* const pTable = new TNameTable;
    return *pTable;
}

} // namespace

UINT RegisterWindowMessageW(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name(lpString);
    if (name.size() > kMaxNameLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key = name;
    for (char16_t& unit : key)
        unit = win::gCharUpperUnit(unit);

    TNameTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (auto it = table.ids.find(key); it != table.ids.end()) return it->second;
    UINT id = 0;
    if (const std::optional<UINT> shared = win::gBusNameNumber(name)) {
        id = *shared;
    } else if (table.names.size() <= kLastRegistered - kFirstRegistered) {
        id = kFirstRegistered + static_cast<UINT>(table.names.size());
    }
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.names.emplace(id, std::move(name));
    table.ids.emplace(std::move(key), id);
    return id;
}

UINT RegisterWindowMessageA(LPCSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int count = MultiByteToWideChar(CP_ACP, 0, lpString, -1, nullptr, 0);
    if (count <= 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string wide(static_cast<std::size_t>(count), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, lpString, -1, wide.data(), count) != count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterWindowMessageW(wide.c_str());
}

namespace win {

std::u16string gRegisteredMessageName(UINT message) {
    if (message < kFirstRegistered || message > kLastRegistered) return {};
    TNameTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.names.find(message);
    return it != table.names.end() ? it->second : std::u16string();
}

} // namespace win
