// The registered window messages the system exchanges with its sibling programs and the shell,
// numbered by name in the static set-up, so the same in every process of the user. The answer
// to the port question and the announcement to the schematic editor are posted, never sent.
#pragma once

#include "platform/win/WinTypes.h"

namespace control {

extern const UINT gnGetServerPortMessage;  // wParam: the asking window or 0
extern const UINT gnServerPortMessage;     // wParam: the main window; lParam: the port or 0
extern const UINT gnPlexarMessage;         // wParam: 0x1106 (this system) or 0x1105; lParam: pid
extern const UINT gnLanguageChangedMessage;
extern const UINT gnTaskbarButtonCreatedMessage;
extern const UINT gnProbeMessage;          // wParam: request number; lParam: the sender's window

constexpr WPARAM kAnnounceVarkon = 0x1106;
constexpr WPARAM kAnnounceSchematic = 0x1105;

// The main window's answer to a port question: to the asking window, or to every top-level window
// when it asked with 0. port is 0 when no server listens.
BOOL gAnswerServerPort(HWND mainWindow, WPARAM askingWindow, unsigned port);
// This system's announcement to the schematic editor: its process id with 0x1106, to all.
BOOL gAnnounceToSchematic();
// Start-up's message filter for the main window: the port question, "TaskbarButtonCreated" and
// the language change, in this order, through User32's ChangeWindowMessageFilterEx.
bool gAllowRegisteredMessages(HWND mainWindow);

} // namespace control
