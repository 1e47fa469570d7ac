// Settings of netlist protection.
//
// The default password encrypts blocks that have no password of their own when the user keeps
// the default. Its default is the empty password, whose key is the base pattern, so netlists
// encrypted with the default stay readable by every reader. The value is a secret: it is never
// logged or shown. Any thread may read or change it.
#pragma once

#include "foundation/CStringU.h"

CStringU gGetDefaultProtectionPassword();
void gSetDefaultProtectionPassword(const CStringU& password);
