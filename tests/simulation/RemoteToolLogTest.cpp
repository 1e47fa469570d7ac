// PAExec's log file: made in the temporary folder, read into the output, then removed.
#include "simulation/TEngineRemote.h"

#include "foundation/PathFunctions.h"
#include "platform/win/FileSystem.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// TWineSwitch selects the Wine or Windows branch for each pass. In both branches, the name from
// gGetTempFileName must map to a host path where the file can be written and checked.
TEST(RemoteToolLog, ItsLinesJoinTheOutputAndTheFileGoes) {
    for (const bool wine : {true, false}) {
        SCOPED_TRACE(wine ? "Wine" : "Windows");
        testsupport::TWineSwitch branch(wine);
        const CStringU log = gGetTempFileName(CStringU("psexec"));
        ASSERT_FALSE(log.IsEmpty());
        const auto host = win::gHostPath(log.ToStdWString());
        ASSERT_TRUE(host.has_value());
        // The lines end with a bare LF and must appear unchanged after the existing "before\n".
        std::ofstream(*host) << "Connecting to localhost...\nvkncmd64.exe started\n";

        CStringU output("before\n");
        gTakeRemoteToolLog(log, output);
        EXPECT_STREQ(output.GetText(),
                     "before\nConnecting to localhost...\nvkncmd64.exe started\n");
        EXPECT_FALSE(std::filesystem::exists(*host)) << "the log is removed once read";
    }
}

} // namespace
