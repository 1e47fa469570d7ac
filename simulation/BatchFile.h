// The batch file: one simulation a line, "input[,header[,output]]", split at the first two
// commas, each field trimmed; empty lines and lines starting with '#' or '*' are skipped but
// counted. Paths are kept relative to the batch file's folder where they lie under it; outputs
// are relative to the results root ("SimulationOptions"/"OutputFolder") when one is set.
//
// Thread rule: GUI thread only (both ask the user through message boxes).
#pragma once

#include "platform/win/CStringT.h"

#include <vector>

namespace simulation {

// One queued simulation, in the ANSI code page: netlist, header file (empty for none), output
// folder (empty for the default).
struct TBatchEntry {
    CString input;
    CString header;
    CString output;
};

// Reads a batch file and appends each line that names an existing input (and header) to
// `entries`, resolved to full paths. An input or header that does not exist is asked about,
// line by line; "No" stops the reading, keeping what was read before. A file that cannot be
// opened or read (a line beyond the text file's limit) is reported. False when reading stopped
// early, for whatever reason.
bool gReadBatchFile(const CString& path, const CString& outputRoot, std::vector<TBatchEntry>& entries);

// Writes the entries with CR LF line ends, inputs and headers relative to the batch file's
// folder and outputs relative to where the reader resolves them, so that reading the file back
// gives every entry the same output folder. An input or header holding a comma could not be
// read back: the save is refused with a message naming the entry. The old file stays as it was
// until the new one is complete. False when nothing was written (the user was told).
bool gWriteBatchFile(const CString& path, const std::vector<TBatchEntry>& entries, const CString& outputRoot);

// Whether the path names an existing file that is neither a folder nor a device; a relative
// path is taken against the process's current folder, and wildcards match nothing.
bool gIsExistingFile(const CString& ansiPath);

// The output folder a submitted entry runs with: a relative output taken against the results
// root when one is set, else against the netlist's folder; empty stays empty.
CString gEffectiveOutputFolder(const TBatchEntry& entry, const CString& outputRoot);

} // namespace simulation
