// The per-user registration run at every start: the templates' file types in the user's own
// classes, the icons of the three file types, the drop target's local server, the netlist open
// command and drop target, the Applications open command and the paths the schematic editor looks
// for; and, for the Linux desktop, the same associations in freedesktop form below
// $XDG_DATA_HOME (a desktop entry, a MIME package and icons), refreshed with the desktop's own
// tools only when a file changed. Nothing is written that names the program when its path cannot
// be read; failures are silent, as a start must not stop for them.
//
// Thread rule: GUI thread, during start-up.
#pragma once

#include "platform/win/CStringT.h"

#include <string>
#include <vector>

class CWinApp;

namespace documents {

// The drop target's class id.
constexpr const char* kDropTargetClassId = "{F8DBD0F2-EFE8-4633-BC05-F3AD85194CF6}";

// What a run did, for the tests and the start-up log.
struct TRegistrationReport {
    bool classesOpened = false;        // the user's classes key was there
    bool iconsChanged = false;         // a DefaultIcon value was written
    std::vector<std::string> written;  // desktop files (re)written, paths
    bool noticeSent = false;           // the association notice (the desktop tools) ran
};

// The whole registration for the application's templates.
TRegistrationReport gRegisterPerUserFileTypes(CWinApp& app);
// Removes the desktop files and refreshes the desktop's databases (the unregister command).
void gUnregisterDesktopFiles();

// The folder of the icon files: "icons" beside the program, one "<group id>.png" per icon group.
std::string gIconFolder();

// Desktop Entry text: the path for inside double quotes of an Exec line, then the string escapes.
std::string gDesktopExecQuoted(const std::string& path);
// XML text with "&", "<", ">" and both quotes escaped.
std::string gXmlEscaped(const std::string& text);

} // namespace documents
