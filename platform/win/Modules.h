// Modules and their exports, as far as the system looks functions up by name: the kernel module
// carries the Wine file-name bridge ("wine_get_dos_file_name", "wine_get_unix_stripped_file_name",
// "wine_get_unix_env", "wine_set_unix_env", "wine_unset_unix_env", "wine_put_unix_env").
// Memory that a bridge export returns comes from the process heap and is freed with HeapFree.
// "User32.dll" exports "ChangeWindowMessageFilterEx", which records what it allows and answers
// TRUE: every peer on the bus runs under this account, so there is no filter to open.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

HMODULE GetModuleHandleA(const char* name);
// The modules above by name (with or without ".dll", any case); null (ERROR_MOD_NOT_FOUND) for
// others. Loading and freeing count nothing: the modules are part of the program.
HMODULE LoadLibraryA(const char* name);
BOOL FreeLibrary(HMODULE module);
// Null, with the last error set, for an unknown module or export.
FARPROC GetProcAddress(HMODULE module, const char* name);

HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// The bridge's signatures.
using TWineGetDosFileName = char16_t* (*)(const char* unixName);
using TWineGetUnixFileName = char* (*)(const char16_t* dosName);
using TWineGetUnixEnv = char* (*)(const char* name);
using TWineSetUnixEnv = int (*)(const char* name, const char* value, int overwrite);
using TWineUnsetUnixEnv = int (*)(const char* name);
using TWinePutUnixEnv = int (*)(char* assignment);

constexpr DWORD MSGFLT_RESET = 0;
constexpr DWORD MSGFLT_ALLOW = 1;
constexpr DWORD MSGFLT_DISALLOW = 2;
struct CHANGEFILTERSTRUCT {
    DWORD cbSize;
    DWORD ExtStatus;
};
using TChangeWindowMessageFilterEx = BOOL (*)(HWND hWnd, UINT message, DWORD action,
                                              CHANGEFILTERSTRUCT* pChangeFilter);

namespace win {

// For tests: how an export answers.
enum class TeExportState { Present, Missing, ReturnsNull };
void gSetExportState(const std::string& name, TeExportState state);
void gResetExportStates();
// The messages ChangeWindowMessageFilterEx allowed for a window, in the order of the calls.
std::vector<UINT> gAllowedWindowMessages(HWND hWnd);

} // namespace win
