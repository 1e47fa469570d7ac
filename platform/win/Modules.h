// Modules and their exports, as far as the system looks functions up by name: the kernel module
// carries the Wine file-name bridge ("wine_get_dos_file_name", "wine_get_unix_stripped_file_name",
// "wine_get_unix_env", "wine_set_unix_env", "wine_unset_unix_env", "wine_put_unix_env").
// Memory that a bridge export returns comes from the process heap and is freed with HeapFree.
#pragma once

#include "WinTypes.h"

#include <string>

HMODULE GetModuleHandleA(const char* name);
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

namespace win {

// For tests: how an export answers.
enum class TeExportState { Present, Missing, ReturnsNull };
void gSetExportState(const std::string& name, TeExportState state);
void gResetExportStates();

} // namespace win
