/*
 * Builds a ` -name "value"` simulator argument: the value is escaped as UTF-16 and then converted
 * back to ANSI.
 */
#include "app/dialogs/QuotedOption.h"

#include "foundation/CStringU.h"
#include "platform/win/CommandLine.h"

CString gQuotedOption(const char* lpszOption, const CString& value) {
    const std::u16string escaped =
        win::TCommandLine::EscapeInsideQuotes(CStringU(value.GetString()).ToStdWString());
    return CString(" -") + lpszOption + " \"" + CStringU(escaped).ToAnsi() + "\"";
}
