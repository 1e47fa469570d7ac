#include "standins/simulator/host/protection/CommandTable.h"

#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/LibraryImage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace standin::host {

namespace {

using text::HoldsLower;

// One entry of ngspice's command table ("struct comm"), as its library lays it out.
struct TCommandEntry {
    const char* mpName;
    void (*mpFunction)(void*);
    int mbSpiceOnly;
    int mbMajor;
    long mCompletion[4];
    unsigned int mnEnvironment;
    int mnMinArguments;
    int mnMaxArguments;
    void (*mpArgumentPrompt)(const void*, const void*);
    const char* mpHelp;
};
static_assert(sizeof(TCommandEntry) == 88, "ngspice's struct comm on x86-64");

// ngspice's list of words ("wordlist").
struct TWordList {
    char* mpWord;
    TWordList* mpNext;
    TWordList* mpPrevious;
};

constexpr std::size_t kMostCommands = 256;
// Far more than any table of ngspice's has; far fewer than any other run of pointers.
constexpr std::size_t kFewestCommands = 50;
constexpr int kMostArguments = 10000; // ngspice's NLOTS
constexpr std::size_t kLongestName = 32;

using K = TeCommandKind;
constexpr std::string_view kNumbers = "it prints the circuit's matrix as bare numbers";
constexpr std::string_view kCode = "it loads code into the process that holds the opened blocks";

const std::vector<TCommandClass> kClasses = {
    {"let", K::kMasked, {}},
    {"reshape", K::kMasked, {}},
    {"define", K::kMasked, {}},
    {"set", K::kMasked, {}},
    {"setcs", K::kMasked, {}},
    {"option", K::kMasked, {}},
    {"options", K::kMasked, {}},
    {"snsave", K::kRefused, "it writes the circuit's state as a binary file"},
    {"snload", K::kRefused, "it restores a run in progress from a binary state file"},
    {"circbyline", K::kMasked, {}},
    {"alias", K::kUnreachable, {}},
    {"deftype", K::kMasked, {}},
    {"bltplot", K::kMasked, {}},
    {"plot", K::kMasked, {}},
    {"display", K::kMasked, {}},
    {"destroy", K::kMasked, {}},
    {"setplot", K::kMasked, {}},
    {"setcirc", K::kMasked, {}},
    {"setscale", K::kMasked, {}},
    {"setseed", K::kUnreachable, {}},
    {"transpose", K::kMasked, {}},
    {"gnuplot", K::kMasked, {}},
    {"wrdata", K::kMasked, {}},
    {"wrs2p", K::kMasked, {}},
    {"hardcopy", K::kMasked, {}},
    {"asciiplot", K::kMasked, {}},
    {"write", K::kMasked, {}},
    {"compose", K::kMasked, {}},
    {"unlet", K::kMasked, {}},
    {"remzerovec", K::kMasked, {}},
    {"print", K::kMasked, {}},
    {"esave", K::kMasked, {}},
    {"eprint", K::kMasked, {}},
    {"eprvcd", K::kMasked, {}},
    {"edisplay", K::kMasked, {}},
    {"codemodel", K::kRefused, kCode},
    {"osdi", K::kRefused, kCode},
    {"use", K::kRefused, kCode},
    {"load", K::kMasked, {}},
    {"cross", K::kMasked, {}},
    {"undefine", K::kMasked, {}},
    {"op", K::kAnalysis, {}},
    {"tf", K::kAnalysis, {}},
    {"tran", K::kAnalysis, {}},
    {"pss", K::kAnalysis, {}},
    {"sp", K::kAnalysis, {}},
    {"ac", K::kAnalysis, {}},
    {"dc", K::kAnalysis, {}},
    {"pz", K::kAnalysis, {}},
    {"sens", K::kAnalysis, {}},
    {"disto", K::kAnalysis, {}},
    {"noise", K::kAnalysis, {}},
    {"listing", K::kMasked, {}},
    {"edit", K::kRefused, "it hands the circuit to an editor"},
    {"mc_source", K::kMasked, {}},
    {"dump", K::kUnreachable, {}},
    {"fft", K::kMasked, {}},
    {"psd", K::kMasked, {}},
    {"fourier", K::kMasked, {}},
    {"spec", K::kMasked, {}},
    {"meas", K::kMasked, {}},
    {"show", K::kMasked, {}},
    {"showmod", K::kMasked, {}},
    {"sysinfo", K::kUnreachable, {}},
    {"alter", K::kMasked, {}},
    {"altermod", K::kMasked, {}},
    {"alterparam", K::kMasked, {}},
    {"resume", K::kRefused, "it would go on with a run whose plot has lost the blocks' vectors"},
    {"state", K::kMasked, {}},
    {"stop", K::kMasked, {}},
    {"trace", K::kMasked, {}},
    {"save", K::kMasked, {}},
    {"iplot", K::kMasked, {}},
    {"status", K::kMasked, {}},
    {"delete", K::kUnreachable, {}},
    {"step", K::kAnalysis, {}},
    {"remcirc", K::kUnreachable, {}},
    {"reset", K::kMasked, {}},
    {"run", K::kAnalysis, {}},
    {"aspice", K::kUnreachable, {}},
    {"jobs", K::kUnreachable, {}},
    {"rspice", K::kRefused, "it sends the circuit to another computer"},
    {"bug", K::kUnreachable, {}},
    {"where", K::kMasked, {}},
    {"newhelp", K::kUnreachable, {}},
    {"tutorial", K::kUnreachable, {}},
    {"help", K::kUnreachable, {}},
    {"oldhelp", K::kUnreachable, {}},
    {"removecirc", K::kUnreachable, {}},
    {"quit", K::kUnreachable, {}},
    {"source", K::kMasked, {}},
    {"shift", K::kUnreachable, {}},
    {"unset", K::kMasked, {}},
    {"unalias", K::kUnreachable, {}},
    {"history", K::kUnreachable, {}},
    {"echo", K::kMasked, {}},
    {"shell", K::kMasked, {}},
    {"rusage", K::kMasked, {}},
    {"cd", K::kUnreachable, {}},
    {"getcwd", K::kUnreachable, {}},
    {"version", K::kUnreachable, {}},
    {"diff", K::kMasked, {}},
    {"rehash", K::kUnreachable, {}},
    {"while", K::kUnreachable, {}},
    {"repeat", K::kUnreachable, {}},
    {"dowhile", K::kUnreachable, {}},
    {"foreach", K::kUnreachable, {}},
    {"if", K::kUnreachable, {}},
    {"else", K::kUnreachable, {}},
    {"end", K::kUnreachable, {}},
    {"break", K::kUnreachable, {}},
    {"continue", K::kUnreachable, {}},
    {"label", K::kUnreachable, {}},
    {"goto", K::kUnreachable, {}},
    {"cdump", K::kMasked, {}},
    {"mdump", K::kRefused, kNumbers},
    {"mrdump", K::kRefused, kNumbers},
    {"settype", K::kMasked, {}},
    {"strcmp", K::kUnreachable, {}},
    {"linearize", K::kMasked, {}},
    {"cutout", K::kMasked, {}},
    {"devhelp", K::kUnreachable, {}},
    {"inventory", K::kMasked, {}},
    {"optran", K::kUnreachable, {}},
    {"wrnodev", K::kMasked, {}},
    {"check_ifparm", K::kUnreachable, {}},
};

struct TTable {
    TCommandEntry* mpFirst = nullptr;
    std::size_t mnCount = 0;
};

bool IsCommandName(const char* name) {
    const std::size_t length = strnlen(name, kLongestName + 1);
    if (length == 0 || length > kLongestName) return false;
    return std::all_of(name, name + length, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The entries from `at` on, up to the one without a name that ends the table; 0 when they are
// no command table.
std::size_t CountEntries(const TLibraryImage& library, const TRange& range, std::uintptr_t at) {
    std::size_t count = 0;
    for (; at + sizeof(TCommandEntry) <= range.mnEnd; at += sizeof(TCommandEntry), ++count) {
        TCommandEntry entry;
        std::memcpy(&entry, reinterpret_cast<const void*>(at), sizeof entry);
        if (!entry.mpName) return count >= kFewestCommands ? count : 0;
        const auto name = reinterpret_cast<std::uintptr_t>(entry.mpName);
        const auto function = reinterpret_cast<std::uintptr_t>(entry.mpFunction);
        const auto help = reinterpret_cast<std::uintptr_t>(entry.mpHelp);
        if (!gInAny(library.mReadOnly, name, 1) || !IsCommandName(entry.mpName) ||
            (function && !gInAny(library.mExecutable, function, 1)) ||
            (help && !gInAny(library.mReadOnly, help, 1)) || entry.mnMinArguments < 0 ||
            entry.mnMinArguments > kMostArguments || entry.mnMaxArguments < 0 ||
            entry.mnMaxArguments > kMostArguments)
            return 0;
    }
    return 0;
}

bool Holds(const TTable& table, std::string_view name) {
    for (std::size_t i = 0; i < table.mnCount; ++i)
        if (table.mpFirst[i].mpName == name) return true;
    return false;
}

// The table ngspice's interpreter dispatches through: it begins with "let", holds the simulator's
// commands ("op"; the other table is the waveform viewer's), and a pointer of the library's
// ("cp_coms") points at it.
bool FindTable(TTable& table, TLibraryImage& library, std::string& error) {
    if (!gNgspiceImage(library, error)) return false;
    // Searched among the constants first: reading the code as well would bring all of it into
    // memory, most of which a run never runs.
    std::vector<std::uintptr_t> lets = gFindText(gConstantRanges(library), "let");
    if (lets.empty()) lets = gFindText(library.mReadOnly, "let");
    std::vector<TTable> tables;
    for (const TRange& range : library.mWritable) {
        const std::uintptr_t first = (range.mnBegin + alignof(TCommandEntry) - 1) &
                                     ~std::uintptr_t{alignof(TCommandEntry) - 1};
        for (std::uintptr_t at = first; at + sizeof(TCommandEntry) <= range.mnEnd;
             at += alignof(TCommandEntry)) {
            std::uintptr_t name = 0;
            std::memcpy(&name, reinterpret_cast<const void*>(at), sizeof name);
            if (std::find(lets.begin(), lets.end(), name) == lets.end()) continue;
            if (const std::size_t count = CountEntries(library, range, at))
                tables.push_back({reinterpret_cast<TCommandEntry*>(at), count});
        }
    }
    for (const TTable& candidate : tables) {
        if (!Holds(candidate, "op")) continue;
        const auto address = reinterpret_cast<std::uintptr_t>(candidate.mpFirst);
        bool pointedAt = false;
        for (const TRange& range : library.mWritable)
            for (std::uintptr_t at = range.mnBegin & ~std::uintptr_t{7};
                 !pointedAt && at + sizeof address <= range.mnEnd; at += sizeof address) {
                std::uintptr_t value = 0;
                std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
                pointedAt = value == address;
            }
        if (!pointedAt) continue;
        if (gInAny(library.mProtectedAfterLoad, address,
                   candidate.mnCount * sizeof(TCommandEntry))) {
            error = "ngspice's command table stands where the loader has made it read-only";
            return false;
        }
        table = candidate;
        return true;
    }
    error = "ngspice's command table is not where ngspice 39 keeps it";
    return false;
}

struct TGuardedCommand {
    std::string msName;
    void (*mpOriginal)(void*) = nullptr;
    TeCommandKind meKind = TeCommandKind::kRefused;
    std::string msWhy;
};

struct TGuard {
    TCommandHooks mHooks;
    std::vector<TGuardedCommand> mCommands;
};

TGuard* gpGuard = nullptr;

// "alle" as a vector of its own in an expression: every event node, the blocks' too.
bool AsksForEveryEventNode(std::string_view word) {
    const auto identifier = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '#' || c == '@' || c == '.';
    };
    for (std::size_t i = 0; i < word.size();) {
        while (i < word.size() && !identifier(word[i]))
            ++i;
        const std::size_t begin = i;
        while (i < word.size() && identifier(word[i]))
            ++i;
        if (i - begin == 4 && HoldsLower(word.substr(begin, 4), "alle")) return true;
    }
    return false;
}

void Dispatch(std::size_t index, void* words) {
    TGuard& guard = *gpGuard;
    const TGuardedCommand& command = guard.mCommands[index];
    if (command.meKind == TeCommandKind::kRefused) {
        guard.mHooks.mReport("Error: " + command.msName +
                             " is not available in a run with protected blocks: " + command.msWhy);
        return;
    }
    for (auto* w = static_cast<TWordList*>(words); w; w = w->mpNext) {
        if (!w->mpWord) continue;
        if (HoldsLower(w->mpWord, guard.mHooks.msTag)) {
            guard.mHooks.mReport("Error: " + command.msName +
                                 " is refused: it names what a protected block hides");
            return;
        }
        if (AsksForEveryEventNode(w->mpWord)) {
            guard.mHooks.mReport("Error: " + command.msName +
                                 ": \"alle\" is not available in a run with protected blocks: it "
                                 "takes in the blocks' event nodes");
            return;
        }
    }
    command.mpOriginal(words);
    if (command.meKind == TeCommandKind::kAnalysis && guard.mHooks.mAfterAnalysis)
        guard.mHooks.mAfterAnalysis();
}

template <std::size_t I>
void Trampoline(void* words) {
    Dispatch(I, words);
}

template <std::size_t... I>
constexpr std::array<void (*)(void*), sizeof...(I)> MakeTrampolines(std::index_sequence<I...>) {
    return {&Trampoline<I>...};
}

constexpr auto kTrampolines = MakeTrampolines(std::make_index_sequence<kMostCommands>{});

} // namespace

const std::vector<TCommandClass>& gCommandClasses() {
    return kClasses;
}

const TCommandClass* gCommandClass(std::string_view name) {
    for (const TCommandClass& c : kClasses)
        if (c.msName == name) return &c;
    return nullptr;
}

bool gLibraryCommands(std::vector<std::pair<std::string, bool>>& commands, std::string& error) {
    TTable table;
    TLibraryImage library;
    if (!FindTable(table, library, error)) return false;
    commands.clear();
    for (std::size_t i = 0; i < table.mnCount; ++i) {
        // A guarded table's functions are the guard's; the commands are the same.
        commands.emplace_back(table.mpFirst[i].mpName, table.mpFirst[i].mpFunction != nullptr);
    }
    return true;
}

bool gGuardCommands(TCommandHooks hooks, std::string& error) {
    if (gpGuard) {
        error = "ngspice's commands are guarded already";
        return false;
    }
    TTable table;
    TLibraryImage library;
    if (!FindTable(table, library, error)) return false;
    if (table.mnCount > kMostCommands) {
        error = "ngspice's command table has more commands than the guard can take";
        return false;
    }
    auto* guard = new TGuard; // as long as the process: ngspice may call a command to the end
    guard->mHooks = std::move(hooks);
    for (std::size_t i = 0; i < table.mnCount; ++i) {
        TGuardedCommand command;
        command.msName = table.mpFirst[i].mpName;
        command.mpOriginal = table.mpFirst[i].mpFunction;
        if (const TCommandClass* known = gCommandClass(command.msName)) {
            command.meKind = known->meKind;
            command.msWhy = known->msWhy;
        } else {
            command.msWhy = "it is not known to the stand-in simulator";
        }
        guard->mCommands.push_back(command);
    }
    gpGuard = guard;
    for (std::size_t i = 0; i < table.mnCount; ++i)
        if (table.mpFirst[i].mpFunction) table.mpFirst[i].mpFunction = kTrampolines[i];
    return true;
}

bool gCallOriginal(std::string_view name, const std::vector<std::string>& words) {
    if (!gpGuard) return false;
    for (const TGuardedCommand& command : gpGuard->mCommands) {
        if (command.msName != name || !command.mpOriginal) continue;
        std::vector<std::string> copies(words);
        std::vector<TWordList> list(copies.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i].mpWord = copies[i].data();
            list[i].mpNext = i + 1 < list.size() ? &list[i + 1] : nullptr;
            list[i].mpPrevious = i > 0 ? &list[i - 1] : nullptr;
        }
        command.mpOriginal(list.empty() ? nullptr : list.data());
        return true;
    }
    return false;
}

} // namespace standin::host
