// What ngspice prints, with what protected blocks define hidden again, a line at a time.
//
// Everything a block defines has a name that holds the run's tag (host/protection/ProtectedDeck.h),
// so the mask has to tell three things apart: a word that holds the tag, or one that only the
// blocks write (an undefined name or unknown keyword that ngspice's messages quote), hides the rest
// of its line (a value beside a name); the blocks' statements that name nothing renamed (their
// options) are hidden where ngspice quotes them; and the values of the blocks' options, where
// ngspice prints them ("option", "set", the temperature of an analysis). Tables are followed from
// their head to their end, whatever kind they are: a device or model table of "show" and "showmod"
// loses the columns of the blocks' devices and models, a "print" table its columns, a "fourier"
// table its rows; a name cut to its column's width is taken for the blocks'. A line that no table
// of that kind can hold ends it.
//
// Thread rule: one thread; a table is followed across the lines it spans, so each stream of
// lines has a mask of its own (a copy).
#pragma once

#include "standins/simulator/host/protection/ProtectedDeck.h"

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
    // The tag every renamed name holds, lower case; empty when inactive.
    const std::string& Tag() const { return msTag; }
    // The line with what the blocks define replaced by kProtectedMask.
    std::string Line(std::string_view line);
    // Whether a vector or device named so is the blocks' own.
    bool IsHidden(std::string_view name) const;
    // Whether a text holds the tag.
    bool HoldsTag(std::string_view text) const;
    // Where a line too long to hold whole may be cut, so that Line sees each word it hides by
    // itself whole, keeping back as little of the end as that takes: after the last separator of
    // words within reach of the end (the longest such word), else after the last character that
    // is no letter, digit or underscore, else inside a name longer than any such word, but not
    // within the tag or the mark before it. 0 when `text` is no longer than the reach.
    std::size_t CutPoint(std::string_view text) const;

private:
    enum class TeTable { kNone, kDevices, kModels, kNamed, kPrint, kFourier };
    bool HidesWord(std::string_view word) const;
    // A cell of a table's name row, which ngspice cuts to its width.
    bool HidesCell(std::string_view cell) const;
    std::string StartTable(std::string_view line, std::string_view trimmed);
    std::string ShowRow(std::string_view line);
    std::string PrintRow(std::string_view line);
    std::string OptionValue(std::string_view line) const;
    std::string Generic(std::string_view line) const;
    void Remember(const std::vector<std::string>& plainLines);
    void AddFragment(std::vector<std::string> words);
    bool MayStart(std::uint64_t hash) const;
    std::size_t StatementEnd(std::string_view line, std::size_t begin, std::uint64_t pairKey,
                             std::uint64_t firstHash) const;

    std::string msTag;
    std::unordered_set<std::string> mBlockWords;
    // Those that begin as numbers ("7.6e-12zq"), looked for whole.
    std::unordered_set<std::string> mNumberWords;
    std::unordered_set<std::string> mOptions;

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
    int mnBlankLines = 0;
    bool mbHidesAll = false; // every row of the table is hidden
    std::size_t mnColumns = 0;
    std::vector<bool> mHiddenColumns;
    // Of a "print" table: the tab-separated fields of each column (1 real, 2 complex).
    std::vector<std::size_t> mFieldsOfColumn;
};

} // namespace standin::host
