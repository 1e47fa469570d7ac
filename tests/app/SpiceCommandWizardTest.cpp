// The command wizard's line builder: each kind of command, optional .TRAN values only in order,
// and values that would break the line refused; the wizard hands only a whole line to its target.
#include "platform/mfc/AfxRes.h"
#include "platform/vknwiz/SpiceCommandWizard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vknwiz;

// Builds a .TRAN command. An empty start or maximum step counts as not given.
TSpiceCommand Tran(const char* step, const char* stop, const char* start = "",
                   const char* max = "", bool uic = false) {
    TSpiceCommand c;
    c.kind = CommandTran;
    c.tranStep = step;
    c.tranStop = stop;
    c.tranStart = start;
    c.tranMaxStep = max;
    c.tranUic = uic;
    return c;
}

// Fills only the AC, DC or PARAM fields, in that kind's order. The list is padded with empty
// strings to four, so a short list leaves the later fields empty, which the refusal cases rely on.
// Any other kind ignores the values.
TSpiceCommand Other(TeSpiceCommand kind, std::vector<const char*> v) {
    TSpiceCommand c;
    c.kind = kind;
    v.resize(4, "");
    switch (kind) {
    case CommandAc:
        c.acSweep = v[0], c.acPoints = v[1], c.acStart = v[2], c.acStop = v[3];
        break;
    case CommandDc:
        c.dcSource = v[0], c.dcStart = v[1], c.dcStop = v[2], c.dcStep = v[3];
        break;
    case CommandParam:
        c.paramName = v[0], c.paramValue = v[1];
        break;
    default:
        break;
    }
    return c;
}

TEST(SpiceCommandWizardTest, BuildsOneLinePerKind) {
    struct TCase {
        TSpiceCommand command;
        const char* line; // empty: refused
    };
    // An empty expected line means the build is refused. A lower-case "dec" sweep comes out as
    // DEC, a LOG sweep is refused, and a UIC flag is appended after the start value.
    const TCase cases[] = {
        {Tran("1n", "10u"), ".TRAN 1n 10u"},
        {Tran("1n", "10u", "0", "", true), ".TRAN 1n 10u 0 UIC"},
        {Tran("1n", "10u", "1u", "2n"), ".TRAN 1n 10u 1u 2n"},
        {Tran("1n", "10u", "", "2n"), ""}, // a maximum step needs the start before it
        {Tran("", "10u"), ""},
        {Tran("1 n", "10u"), ""},
        {Other(CommandAc, {"dec", "10", "1", "1G"}), ".AC DEC 10 1 1G"},
        {Other(CommandAc, {"LOG", "10", "1", "1G"}), ""},
        {Other(CommandAc, {"LIN", "10", "1"}), ""},
        {Other(CommandDc, {"V1", "0", "5", "0.1"}), ".DC V1 0 5 0.1"},
        {Other(CommandDc, {"V1", "0", "5"}), ""},
        {Other(CommandOp, {}), ".OP"},
        {Other(CommandParam, {"rload", "{2*r0}"}), ".PARAM rload={2*r0}"},
        {Other(CommandParam, {"rload", ""}), ""},
        {Other(CommandParam, {"r load", "1k"}), ""},
    };
    for (const TCase& c : cases) {
        CString error;
        const CString line = gBuildSpiceCommand(c.command, &error);
        EXPECT_EQ(std::string(line), c.line);
        // The error text is set exactly when the build is refused, that is, when the expected line
        // is empty.
        EXPECT_EQ(error.IsEmpty(), *c.line != 0) << std::string(error);
    }
}

TEST(SpiceCommandWizardTest, TargetGetsOnlyConfirmedWholeLines) {
    struct TTarget : TSpiceCommandWizardTarget {
        void InsertCommandText(CString text) override { texts.emplace_back(text); }
        std::vector<std::string> texts;
    } target;
    struct TCase {
        INT_PTR answer;
        TSpiceCommand command;
        INT_PTR result;
    };
    // In the last case the hook confirms with IDOK, but the DC command lacks its stop and step.
    // The build fails, the call returns IDCANCEL and nothing reaches the target.
    const TCase cases[] = {{IDOK, Other(CommandOp, {}), IDOK},
                           {IDCANCEL, Other(CommandOp, {}), IDCANCEL},
                           {IDOK, Other(CommandDc, {"V1"}), IDCANCEL}};
    for (const TCase& c : cases) {
        // Stands in for the dialog: it writes the command as if entered and returns the button
        // pressed.
        gSetSpiceCommandWizardHook([&](TSpiceCommand& command) {
            command = c.command;
            return c.answer;
        });
        EXPECT_EQ(gInvokeSpiceCommandWizard(nullptr, &target), c.result);
    }
    // Cleared after the loop, since the last hook refers to this loop's case.
    gSetSpiceCommandWizardHook(nullptr);
    // Only the first case inserted text, and the wizard appended a newline to the line it built.
    EXPECT_EQ(target.texts, std::vector<std::string>{".OP\n"});
}

} // namespace
