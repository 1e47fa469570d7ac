// What protected blocks define, renamed out of every name a deck can write and every vector a run
// keeps.
//
// A block's author hides what the block defines whatever it is and whether or not the rest of the
// deck uses it: its elements, models (a binning suffix ".1" stays, so that a device still bins),
// subcircuits, parameters (of the deck and of its subcircuits), functions, globals, and the
// internal nodes of its subcircuits, numbered ones too. So before ngspice reads anything, every
// such name gets one that holds a random tag and begins with ngspice's mark of a probe's internal
// node ("probe_int_"), which "save all" passes over, and every reference to it in a circuit
// statement outside the blocks (an element line, an expression, a ".param" or ".func" body) is
// rewritten to match: the circuit is the same circuit. What plain text defines itself under such a
// name keeps it, and plain text's references reach that, never the block's. Subcircuit expansion carries the new names
// into every expanded name, which no deck can guess and every mask can tell. What the user names
// keeps its name: the ports, and the nodes that an element outside the blocks connects to. The
// deck's own output requests and control blocks are never rewritten, so that they cannot name
// anything a block defines.
//
// A block's own output requests (".print", ".meas", ".four", ".tf", ...), its printing options and
// its control sections are not handed to ngspice, and its comments are blanked; its other options
// and its temperature are kept, and their names are told to the masks.
//
// Thread rule: none; values.
#pragma once

#include "standins/simulator/core/ProtectedBlocks.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

// One file ngspice reads for the deck, with its blocks opened (gOpenProtectedBlocks).
struct TDeckFile {
    std::string msPath;
    std::vector<std::string> mLines;
    std::vector<TOpenedBlock> mBlocks;
    // The file whose encrypted text this file's blocks belong to: itself, or for a file an
    // encrypted block includes, that block's. A block's ".global" reaches the blocks of its own.
    std::uint32_t mnUnit = 0;
};

// A line of one of the files, in the order ngspice reads the deck (what a file includes where it
// is included, a file once).
struct TDeckLine {
    std::uint32_t mnFile = 0;
    std::uint32_t mnLine = 0;
};

struct TProtectedNames {
    // In every name that was renamed; lower-case letters and digits.
    std::string msTag;
    // The blocks' statements as ngspice reads them that hold no renamed name (their options and
    // temperature), which ngspice quotes in listings.
    std::vector<std::string> mStatements;
    // Words of the blocks that nothing outside them writes (an undefined name, an unknown
    // keyword), which ngspice's messages quote; lower case. The host keeps those ngspice does not
    // know itself.
    std::vector<std::string> mBlockWords;
    // The options the blocks set, lower case; "temp" for ".temp".
    std::vector<std::string> mOptions;
    // Some of the blocks' output requests, printing options or control sections were left out.
    bool mbOutputLeftOut = false;
    // Plain text declares globals, which reach no block.
    bool mbDeckGlobal = false;
    // Why the deck cannot run with its blocks ("" when it can); nothing else is filled then.
    std::string msRefusal;
};

// The prefix ngspice's "save all" passes over.
inline constexpr std::string_view kUnsavedPrefix = "probe_int_";

// Renames, in `files`, what the blocks define; `order` lists the lines that ngspice reads as
// the deck, in its order (the first file's first line, the title, is no statement). `tag`: letters
// and digits.
TProtectedNames gHideProtectedNames(std::vector<TDeckFile>& files,
                                    const std::vector<TDeckLine>& order, const std::string& tag);
// The same for a deck of one file, all of whose lines ngspice reads.
TProtectedNames gHideProtectedNames(std::vector<std::string>& lines,
                                    const std::vector<TOpenedBlock>& blocks,
                                    const std::string& tag);

// Whether `word` (lower case) begins as a number but goes on with more letters than its scale
// ("7.6e-12zq", "10kohm"): ngspice prints no number so, only the word as it was written.
bool gIsNumberLikeWord(std::string_view word);

// A fresh tag of `length` lower-case letters and digits from the system's random source; empty,
// with errno set, when the source fails otherwise than by an interruption.
std::string gRandomTag(std::size_t length);
// Why gRandomTag gave no tag, from the errno it left.
std::string gRandomTagFailure();

} // namespace standin::host
