// A simulator option with a value in double quotes (` -name "value"`), the value escaped by the
// Windows command-line rules so that quotes and trailing backslashes in it cannot split the line.
#pragma once

#include "platform/win/CStringT.h"

// `lpszOption` without its blank and dash ("archive_folder"); the value in the ANSI code page.
CString gQuotedOption(const char* lpszOption, const CString& value);
