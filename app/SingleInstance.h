// One workbench per user: a second start hands its command line to the running one and ends.
//
// The instance check itself is the application base's lock (TApp takes it in InitInstance when
// the application names its mutex and answers IsSingleInstance with TRUE; IsAnotherInstanceRunning
// tells the result). What this file adds is the hand-over on the bus: the second start sends its
// argument vector, with relative file names made absolute against its start folder, to the
// drop-target class object the running instance published (CoRegisterClassObject), and waits for
// the answer; the running instance gets the arguments on the thread that published the class
// object (the GUI thread) and hands them to the application's callback.
//
// The bus accepts the connection only from this user (SO_PEERCRED) and only one record of at most
// 1,000 entries and 64 KiB; nothing is run through a shell.
//
// Thread rule: the client functions may be called from any thread and block until the answer;
// the serving functions may be called from any thread, the callback runs on the publishing thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// The argument vector as the running instance should see it: every argument after the program's
// that is no flag (mfc::gIsCommandLineFlag) and not absolute is joined to the start folder and
// made lexically normal ("a.sp", "./a.sp" and "sub/../a.sp" all name <folder>/a.sp). The program
// path, flags, absolute paths and empty arguments stay as they are. An empty folder stands for
// the current one; false when it is needed and cannot be had.
bool gAbsoluteArguments(const std::vector<std::string>& argv, const std::string& startFolder,
                        std::vector<std::string>& rArguments);

// Hands the argument vector (made absolute as above) to the instance serving at the endpoint, and
// waits for its answer. True only when it took the command line; false when the record would be
// too large (more than 1,000 arguments or 64 KiB, said in the error text), when nothing serves
// there, when it declined or when no answer came (the running instance drops a connection after
// 10 s at the latest; the wait itself ends after 15 s).
bool gHandOverCommandLine(const std::string& endpointPath, const std::vector<std::string>& argv,
                          const std::string& startFolder, std::string* psError = nullptr);

// The same to the user's running instance on the bus: true means this start is done and ends
// with exit code 0; false means it starts normally.
bool gHandOverToRunningInstance(const std::vector<std::string>& argv, const std::string& startFolder,
                                std::string* psError = nullptr);

// A start that found the instance lock held: the same as gHandOverToRunningInstance, but while
// nothing is published yet, because the holder is still starting, the hand-over is tried again
// as long as lockHeld() says the lock is still held, up to timeoutMs. False, so that this start
// goes on normally, once the holder has let the lock go or the time is up.
bool gHandOverToStartingInstance(const std::vector<std::string>& argv, const std::string& startFolder,
                                 const std::function<bool()>& lockHeld, int timeoutMs,
                                 std::string* psError = nullptr);

// The running instance's side: each handed-over argument vector (program path first, as a start
// gets it) goes to the callback, and the second start is told it was taken. An empty vector is
// declined. Replaces an earlier callback; null, like gStopInstanceHandOver, declines every later
// hand-over. Only served while the drop-target class object is published.
using TInstanceCommandLine = std::function<void(const std::vector<std::string>& argv)>;
void gServeInstanceHandOver(TInstanceCommandLine callback);
void gStopInstanceHandOver();

} // namespace app
