// The process runner: starts the engines' external programs hidden, waits for them with a
// time-out and reads their exit codes and output. Commands are Windows command lines; they and
// the working folder go to the system in the ANSI code page.
//
// Thread rule: no state of its own, so any thread may call. RunProcess sets the process's error
// mode for the length of its call.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/Process.h"

// Starts the program hidden, with no handles inherited, in `workingFolder` (the caller's folder
// when it is empty), with the creation flags (CREATE_NEW_PROCESS_GROUP). The process information
// receives the process; its handles belong to the caller. False with `error` naming the command
// line and the system's reason; a command line or folder of 4096 bytes or more is refused that
// way too.
bool LaunchProcess(const CStringU& commandLine, const CStringU& workingFolder,
                   PROCESS_INFORMATION& processInformation, CStringU& error,
                   DWORD creationFlags = 0);

// The process's exit code once it has ended, waiting at most `timeoutMilliseconds`: 0 when the
// program succeeded, its own code, 259 when it did not end in time, 4294967295 when no code could
// be read. `error` is set on every failure of the wait itself and left alone otherwise.
DWORD WaitForProcess(HANDLE process, DWORD timeoutMilliseconds, CStringU& error);

// Runs the program hidden with its standard output and error on one pipe, which is read while
// the program runs (so a program that writes much never stalls), and waits at most
// `timeoutMilliseconds` for it to end. True when it ended in time and its exit code was read:
// `exitCode` holds the code and `output` everything it wrote, as text in the ANSI code page.
// False with `error` set otherwise; once the program has started, `output` holds what was read.
// A program left running after a time-out is not stopped.
bool RunProcess(const CStringU& commandLine, CStringU& output, CStringU& error, DWORD& exitCode,
                DWORD timeoutMilliseconds);
