// Paths as the system handles them: "\" and "/" separate components and ":" ends a drive. The
// functions take paths apart, join them, make them absolute or relative, normalise them, test
// them against the file system and name the folders the system works in. None throws: failures
// give an empty text, false, -1 or 0.
#pragma once

#include "foundation/CStringU.h"

#include <cstdint>

CStringU gNormalizePath(const CStringU& path);
CStringW gExpandEnvironmentReferences(const CStringW& path);
bool gIsAbsolutePath(const CStringU& path);
bool gIsUnixStylePath(const CStringU& path);
CStringU gMakeAbsolutePath(const CStringU& baseDirectory, const CStringU& path);
CStringU gResolvePath(const CStringU& baseDirectory, const CStringU& path);
CStringU gMakeRelativePath(const CStringU& baseDirectory, const CStringU& path);
CStringU gToBackslashes(const CStringU& path);

CStringU gGetPathFileName(const CStringU& path);
CStringU gGetPathDirectory(const CStringU& path);
CStringU gGetPathExtension(const CStringU& path);
bool gHasPathExtension(const CStringU& path);
CStringU gChangePathExtension(const CStringU& path, const CStringU& extension);
CStringU gEnsurePathExtension(const CStringU& path, const CStringU& extension);
CStringU gGetPathFileTitle(const CStringU& path);
CStringU gRemovePathExtension(const CStringU& path);
CStringU::const_iterator gFindFirstPathSeparator(const CStringU& path, CStringU::const_iterator from);
CStringU::const_iterator gFindLastPathSeparator(const CStringU& path);
CStringU::const_iterator gFindFirstOf(const CStringU& path, const char16_t* characters, CStringU::const_iterator from);

CStringU gGetTempDirectory();
CStringU gGetTempFileName(const CStringU& prefix);
CStringU gGetExecutablePath();
CStringU gGetModulePath();
CStringU gGetExecutableDirectory();
CStringU gGetModuleDirectory();
// The per-user data folder ("Quorin EDA", "Quorin_EDA" under Wine); created when missing so that
// the logs and lists written there have a place to go. Empty, with the reason in `pError` when
// given, when there is none (its path is longer than the system allows): a caller then writes
// nothing, never a bare file name in the current folder.
CStringU gGetUserDataDirectory(CStringU* pError = nullptr);

bool gDirectoryExists(const CStringU& path);
bool gDirectoryExistsRelativeTo(const CStringU& path, const CStringU& baseDirectory);
bool gFileExists(const CStringU& path);
bool gIsDirectoryEmpty(const CStringU& directory);
std::int64_t gGetFileSize(const CStringU& path);
std::uint64_t gGetFileWriteTime(const CStringU& path);

// Creates the folder and every missing parent; true only when the folder exists afterwards.
bool gCreateDirectoryTree(const CStringU& path, CStringU* error = nullptr);
void gAbbreviatePath(char* path, int maxLength, bool keepFileName);
CStringU gGetAbbreviatedPath(const CStringU& path, int maxLength, bool keepFileName);
bool gIsValidPath(const CString& ansiPath);
