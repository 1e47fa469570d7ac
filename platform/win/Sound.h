// Sounds: a sound file played by the host's command-line player, as the system's PlaySound call
// does under Wine. Only the file-name form with SND_ASYNC is supported, which is all the system
// asks for; the player is started detached, so nothing waits for it to end.
//
// Thread rule: any thread may call.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_FILENAME = 0x00020000;

// Plays a sound file (a path in the ANSI code page); FALSE when there is no file name, no
// player, or the player could not be started. The player's own failures go unnoticed.
BOOL PlaySound(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);

namespace win {

// The player program: a host path or a name looked up in PATH. Empty (the default) takes the
// first of pw-play, paplay and aplay found in PATH.
void gSetSoundPlayer(const std::string& player);
// The player that a sound would be played with now; empty when none is found.
std::string gFindSoundPlayer();

} // namespace win
