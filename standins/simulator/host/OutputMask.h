// What ngspice prints, with what protected blocks define hidden again, a line at a time: the
// names the blocks' renaming gave (host/ProtectedDeck.h) and the rest of any line that shows one
// (a value beside its name), the blocks' statements where ngspice quotes them (its listings and
// error messages quote netlist lines, lower or upper case, expanded in subcircuits), the names
// the blocks define that keep their names, and in the device and model tables of "show" and
// "showmod" the columns of the blocks' devices and models. Everything else stays as printed.
//
// Thread rule: one thread; a table is followed across the lines it spans.
#pragma once

#include "standins/simulator/host/ProtectedDeck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace standin::host {

class TOutputMask {
public:
    // Hides nothing.
    TOutputMask() = default;
    explicit TOutputMask(const TProtectedNames& names);

    bool IsActive() const { return !msTag.empty(); }
    // The line with what the blocks define replaced by kProtectedMask.
    std::string Line(std::string_view line);
    // Whether a vector or device named so is the blocks' own.
    bool IsHidden(std::string_view name) const;

private:
    enum class TeTable { kNone, kDevices, kModels, kNamed, kPrint };
    bool HidesWord(std::string_view word) const;
    // A cell of a table's name row ("device", "model"), which ngspice cuts to its width.
    bool HidesCell(std::string_view cell) const;
    std::string TableLine(std::string_view line);
    std::string Generic(std::string_view line) const;
    void Remember(const std::vector<std::string>& plainLines);
    void AddFragment(std::vector<std::string> words);
    bool MayStart(std::uint64_t hash) const;
    std::size_t StatementEnd(std::string_view line, std::size_t begin, std::uint64_t pairKey,
                             std::uint64_t firstHash) const;

    std::string msTag;
    std::string msMarker; // kUnsavedPrefix and the tag
    std::unordered_set<std::string> mHiddenWords;
    std::size_t mnLongestHiddenWord = 0;

    // Statements of the blocks as lower-case words, found by the hash of their first word
    // (one-word statements) or of their first two words.
    std::vector<std::vector<std::string>> mFragments;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> mByFirstWord;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> mByFirstTwoWords;
    // A bit for the hash of every statement's first word.
    std::vector<std::uint64_t> mFilter;
    int mnFilterShift = 54;
    bool mbNumberStarts = false;

    // The table being printed.
    TeTable meTable = TeTable::kNone;
    bool mbModelRowSeen = false;
    std::size_t mnColumns = 0;
    std::vector<bool> mHiddenColumns;
};

} // namespace standin::host
