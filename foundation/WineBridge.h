// File names between their Windows form and the host form, and the Unix environment of a Wine
// process, through the bridge functions the kernel module exports under Wine. On Windows, or
// when an export is missing, every function falls back to a plain result.
#pragma once

#include "foundation/CStringU.h"

// The Windows form of a Unix file name.
CStringU gToDosPath(const char* path);
// The host form as bytes (UTF-8).
CString gToUnixPath(const CStringU& path);
// "/" turned into "\", then the host form.
CStringU gGetUnixPath(const CStringU& path);
// The host form of a path whose last components may not exist yet.
CStringU gGetUnixPathLenient(const CStringU& path);
CStringU gGetCurrentDirectory();
CStringU gGetDocumentsDirectory();
// Empty outside Wine, without the export, or when the variable is not set.
CStringU gGetUnixEnv(const char* name);
// -1 outside Wine or when the export is missing.
int gSetUnixEnv(const char* name, const char* value, int overwrite);
int gUnsetUnixEnv(const char* name);
int gPutUnixEnv(char* assignment);
