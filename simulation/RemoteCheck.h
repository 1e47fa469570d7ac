// The check made before the remote engine may be chosen: not under Wine, a remote computer set
// and resolvable, and, unless it is this computer, the same simulator version there as here.
// Every failure and the release warning are shown in a message box.
//
// Thread rule: GUI thread; it blocks for the name lookup and up to 10 s per version run.
#pragma once

#include "foundation/CStringU.h"

bool VerifyRemoteConfiguration();
bool ResolveHost(const CStringU& hostName, CStringU& error);
// The name lookup behind ResolveHost: the system's resolver, unless a test puts its own in place
// so that it does not depend on the machine's name service (null puts the system's back).
using THostLookup = bool (*)(const char* hostName);
void gSetHostLookupForTesting(THostLookup lookup);
CStringU FormatSocketError(const CStringU& prefix, int code);
// The last line of the output that begins with `key` (ignoring case), trimmed; empty for none.
CStringU FindOutputValue(const CStringU& output, const CStringU& key);
