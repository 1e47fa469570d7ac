// The e-mail notice: one plain-text message to one address, sent through the SMTP server of the
// profile section "Email" ("Server", "Port" default 25, "Sender" default the address itself).
#pragma once

#include "platform/win/CStringT.h"

namespace qctrl {

// Reads the settings on the calling thread and sends on a worker thread of its own, so the
// caller never waits for the server. The texts are the system's narrow strings: ASCII or UTF-8,
// with or without the leading 0x80 byte that marks UTF-8. Line feeds in the body go out as
// CR LF; CR and LF are dropped from the address and the subject, so neither can add a header.
// False when no server or no address is set, or no worker could be started; whether the server
// took the message is not reported.
bool gSendEmail(const CString& address, const CString& subject, const CString& body);

// Waits until every message handed to a worker so far has been sent or has failed; the number
// of those that the server took since the program started. For tests and the program's end.
int gWaitForSentEmails();

} // namespace qctrl
