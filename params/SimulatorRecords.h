// Records of the simulator interface that travel beside the circuit-parameter model in text
// archives. Nothing in this system fills or reads them; they are declared so that the archive
// layout they have stays fixed.
#pragma once

#include "foundation/CStringU.h"

#include <deque>
#include <iosfwd>
#include <map>
#include <utility>

namespace vknapi {

struct TSubcktDefinition {
    CStringU msName;
    int mnID = -1;
    int mnParent = -1;
    double mdMult = 0.0;
};

struct TDevicePin {
    int mnSubcktID = 0;
    CStringU msDeviceName;
    int mnPin = 0;
    std::deque<std::pair<int, int>> mIndexPairs;
};

// Subcircuit definitions by name, names compared without case.
struct TSubcktLexicon {
    std::map<CStringU, TSubcktDefinition, TStringLessNoCase> mSubckts;
};

// The device pins on each node, node names compared without case.
struct TNodeDeviceConnections {
    std::map<CStringU, std::deque<TDevicePin>, TStringLessNoCase> mConnections;
};

// Text archives only. Boost's archive exceptions pass through.
void SaveTextArchive(std::ostream& stream, const TSubcktLexicon& lexicon);
void LoadTextArchive(std::istream& stream, TSubcktLexicon& lexicon);
void SaveTextArchive(std::ostream& stream, const TNodeDeviceConnections& connections);
void LoadTextArchive(std::istream& stream, TNodeDeviceConnections& connections);

} // namespace vknapi
