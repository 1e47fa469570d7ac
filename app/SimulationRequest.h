// The text a peer posts through the command server to describe a simulation ("prepare") or to
// name a file to show ("show"): lines of key=value read into the request record that the main
// window keeps under the simulation id until the id is started.
//
// Thread rule: plain functions without state; any thread.
#pragma once

#include "simulation/TSimStruct.h"

#include <memory>

namespace app {

// In place, on ANSI bytes. TrimLeft drops leading blanks, tabs, CR and LF; TrimRight trailing
// blanks, LF and tabs (a trailing CR stays); Trim does both.
void TrimLeft(CString& text);
void TrimRight(CString& text);
void Trim(CString& text);

// A posted body as the reader takes it: a leading UTF-8 byte-order mark dropped, then read as
// UTF-8 when a byte of 0x80 or above occurs, else as plain bytes, and put in the ANSI code page.
// Null gives an empty text.
CString gRequestTextFromBody(const char* body);

// Fills the record from the text. Never fails: lines it does not know are skipped and fields no
// line sets keep their values, but the waveform mode is set to 2 first. A path value (netlist,
// database, outfile/file, include) holding a double quote or a control character is refused and
// leaves that field empty, since it would reach the simulator's command line. A null text or
// record changes nothing. Under Wine a path value that is a Unix path ("/home/u/a.sp") keeps its
// slashes, since that is the form the host takes.
void ParseSimulationRequest(const char* text, const std::shared_ptr<TSimulationsData>& record);

} // namespace app
