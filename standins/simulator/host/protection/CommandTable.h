// ngspice's interpreter, guarded in a run with protected blocks.
//
// However a deck reaches a command (written out, through a variable or an alias, in a sourced
// file, from a back-quoted shell command, in a loop), ngspice runs it through one table in its
// library, the entry whose name the command has. So that table is where a run with protected
// blocks stands guard: each entry's function is replaced by one that refuses what cannot be hidden
// (a command kind that prints bare numbers, writes binary state, or loads code), refuses any
// command whose words hold the run's tag or ask for every event node ("alle"), and otherwise runs
// the command's own function; after a command that runs an analysis, the blocks' vectors are taken
// out of every plot, so that nothing that reads a plot whole finds them. The host's own use of a
// command goes past the guard (gCallOriginal). The table is found as host/ParameterTables.cpp
// finds the sources' parameters: by its entries, whose names point at the commands' names in the
// library's constants.
//
// Every command of ngspice 39 is classified here (gCommandClasses); one the library has that is
// not is refused.
//
// Thread rule: ngspice's thread, the host's main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

enum class TeCommandKind {
    kMasked,      // what it prints or writes passes the masks
    kAnalysis,    // also runs an analysis, after which the plots lose the blocks' vectors
    kRefused,     // what it gives cannot be hidden
    kUnreachable, // reaches nothing the blocks define (help, history, control structures)
};

struct TCommandClass {
    std::string_view msName;
    TeCommandKind meKind;
    // For a refused command: why, as its message says.
    std::string_view msWhy;
};

// ngspice 39's commands, each once.
const std::vector<TCommandClass>& gCommandClasses();
// The class of a command, or null when it has none.
const TCommandClass* gCommandClass(std::string_view name);

// The names in the library's command table, in its order, and whether each has a function (the
// control structures have none); false with a reason when the table cannot be found.
bool gLibraryCommands(std::vector<std::pair<std::string, bool>>& commands, std::string& error);

struct TCommandHooks {
    std::string msTag; // lower case
    // An error line for the run's log.
    std::function<void(const std::string&)> mReport;
    // After an analysis ran.
    std::function<void()> mAfterAnalysis;
};

// Puts the guard in front of every command; false with a reason when the table cannot be found or
// changed.
bool gGuardCommands(TCommandHooks hooks, std::string& error);
// Runs a command's own function with `words`, past the guard; false when the guard is not in
// place or has no such command.
bool gCallOriginal(std::string_view name, const std::vector<std::string>& words);

} // namespace standin::host
