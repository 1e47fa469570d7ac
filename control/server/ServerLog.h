// The command server's request log: one entry per open-append-close, written only to a regular
// file (opened O_WRONLY|O_APPEND|O_CREAT|O_NOFOLLOW without waiting, 0600), so that a FIFO or a
// link put at its path can neither block the listen thread nor redirect the writes. A log that
// cannot be written loses the entry and nothing else.
//
// Settings (section "Settings"): "VknServerEnableLogging" (0), "VknServerLogFilename" (empty:
// "VarkonServer.log" in the user's temporary folder).
//
// Thread rule: any thread; the writers run on the listen thread.
#pragma once

#include "platform/win/CStringT.h"

#include <ctime>
#include <string>

struct TServerRequest;

CString GetServerLogPath();
bool gIsServerLoggingOn();
// "[stamp] {Tag} Request received:\t{key, value} ..." and a line break; the setting is not read.
void LogServerRequest(const TServerRequest& request);
// "[stamp] text\n" when logging is on.
void LogServerText(const std::string& text);
// The start-up line for a socket library that cannot be initialised, whatever the setting.
void LogServerSocketFailure();
// The clock of the stamps; null restores time().
void gSetServerLogClock(std::time_t (*pfnClock)());
