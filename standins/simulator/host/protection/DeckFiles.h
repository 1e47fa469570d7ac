// The files ngspice reads for a deck with protected blocks, found as ngspice finds them, each with
// its blocks opened: the deck, then what it includes (".include", ".lib" sections, nested), each
// file once, in the order ngspice meets them (host/protection/ProtectedDeck.h names that order).
//
// ngspice looks for an included file by its name as written, then in the folder the run started
// in (the netlist's), then beside the file that includes it; "~/" is the home folder. A file it
// finds elsewhere (through a "sourcepath" of its own) is not prepared here, and if it holds a
// block it is refused when ngspice opens it (host/protection/ReadGuard.h).
//
// Thread rule: none; a value.
#pragma once

#include "standins/simulator/host/protection/ProtectedDeck.h"

#include <string>
#include <vector>

namespace standin::host {

struct TDeckFiles {
    std::vector<TDeckFile> mFiles; // the deck first
    std::vector<TDeckLine> mOrder;

    // Reads what `deck` (the lines of the netlist `path`) includes, opening the blocks of each
    // file; false with a reason naming the file when a file cannot be read or its blocks opened,
    // or an encrypted block includes a file of plain text.
    bool Read(const std::string& path, std::vector<std::string> deck, std::string& error);
};

} // namespace standin::host
