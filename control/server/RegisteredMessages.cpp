/*
 * Registers the message numbers during static initialisation, so every process that registers the
 * same names gets the same numbers. Also posts the port answer and the schematic announcement, and
 * looks up the message filter in User32 at run time; a missing function makes the result false
 * without stopping start-up.
 */
#include "control/server/RegisteredMessages.h"

#include "platform/win/Messages.h"
#include "platform/win/Modules.h"

#include <unistd.h>

namespace control {

const UINT gnGetServerPortMessage =
    RegisterWindowMessageA("QUORINEDAVARKON_GETSERVERPORT-{6ba73976-31e2-44c2-a2ba-6921da50b94f}");
const UINT gnServerPortMessage =
    RegisterWindowMessageA("QUORINEDAVARKON_SERVERPORT-{ca51f942-fc02-4f77-9c58-f07580056f7d}");
const UINT gnPlexarMessage = RegisterWindowMessageA("QuorinPlexar_WinMsg_v1_001");
const UINT gnLanguageChangedMessage = RegisterWindowMessageA("QuorinUserInterfaceLanguageChanged_v1.0");
const UINT gnTaskbarButtonCreatedMessage = RegisterWindowMessageA("TaskbarButtonCreated");
const UINT gnProbeMessage = RegisterWindowMessageA("QuorinProbeMsg");

BOOL gAnswerServerPort(HWND mainWindow, WPARAM askingWindow, unsigned port) {
    // A zero wParam means the asker named no window, so the answer goes to every top-level window;
    // otherwise wParam is taken as the asker's handle.
    const HWND target = askingWindow ? reinterpret_cast<HWND>(askingWindow) : HWND_BROADCAST;
    return PostMessage(target, gnServerPortMessage, reinterpret_cast<WPARAM>(mainWindow),
                       static_cast<LPARAM>(port));
}

BOOL gAnnounceToSchematic() {
    return PostMessage(HWND_BROADCAST, gnPlexarMessage, kAnnounceVarkon,
                       static_cast<LPARAM>(getpid()));
}

bool gAllowRegisteredMessages(HWND mainWindow) {
    const HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) return false;
    const auto pfnFilter =
        reinterpret_cast<TChangeWindowMessageFilterEx>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"));
    bool bAllowed = pfnFilter != nullptr;
    // bAllowed stands last in the conjunction, so a failure for one message still lets the filter
    // be called for the others; the result is true only when all three calls succeeded.
    for (UINT message : {gnGetServerPortMessage, gnTaskbarButtonCreatedMessage, gnLanguageChangedMessage})
        bAllowed = pfnFilter && pfnFilter(mainWindow, message, MSGFLT_ALLOW, nullptr) && bAllowed;
    FreeLibrary(user32);
    return bAllowed;
}

} // namespace control
