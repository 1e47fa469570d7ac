// Texts for the framework's file-exception causes and for Win32 error codes, as the system shows
// them in its messages.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/WinTypes.h"

// The text of a file-exception cause (CFileException::none ... endOfFile); any other cause gives
// "File Exception %d" with the cause.
CStringU gFileExceptionText(int cause);

// The text of a Win32 error code: the system's message (with its closing line break), two codes
// with texts of our own, or the empty text when the system has none.
CStringU gErrorText(DWORD code);

// The system's own message for a code (inserts left as they are, the line break it ends with
// kept); empty when the system has none.
CStringU gSystemMessageText(DWORD code);

// The prefix, "\n" when both the prefix and the error text are non-empty, then the text of the
// calling thread's last error; the code goes to `code` when one is given.
CStringU gLastErrorText(const CStringU& prefix, DWORD* code = nullptr);
