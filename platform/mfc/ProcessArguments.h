// The process's arguments as the framework holds them (mfc::gGetArgc/gGetArgv), replaced for an
// application started in process with a command line of its own. Kept apart from WinApp.h, which
// nearly everything includes.
#pragma once

namespace mfc {
// The vector must outlive its use; gWinMain sets it for the real program.
void gSetArguments(int argc, char** argv);
} // namespace mfc
