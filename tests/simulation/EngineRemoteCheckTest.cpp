/*
 * Tests the check that runs before a remote simulation: reading a value from the remote tool's
 * output, refusing under Wine, validating the settings, resolving the host name, and running the
 * version check through the remote tool. The fixture points the simulator folder at the built
 * binaries and resets the PsExec lookup. It installs a fake application whose strings map holds
 * the settings and whose errors list collects the messages shown. Name resolution can be replaced
 * by a lookup hook, which TearDown removes so that later tests use the system resolver again.
 */
#include "tests/simulation/FakeShell.h"

#include "simulation/RemoteCheck.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Names as a name service would answer them, so that no test depends on the machine's own.
bool KnownHostsOnly(const char* hostName) {
    // strcmp is case-sensitive, so only these exact spellings resolve; "no-such-host.invalid"
    // fails.
    for (const char* known : {"LocalHost", "127.0.0.1"})
        if (std::strcmp(hostName, known) == 0) return true;
    return false;
}

class RemoteCheck : public ::testing::Test {
protected:
    void SetUp() override {
        simulation::gSetSimulatorFolder(CStringU(VARKON_BIN_DIR));
        // Resets the lookup so a result left by another test does not decide which remote tool is
        // used.
        gResetPsExecLookupForTesting();
        simulation::gSetAppServices(&mApp);
    }
    void TearDown() override {
        gSetHostLookupForTesting(nullptr);
        simulation::gSetAppServices(nullptr);
    }
    testsupport::TFakeApp mApp;
};

// The key is matched without regard to case, the last matching line wins, and trailing blanks and
// "\r" are dropped while inner blanks stay; for example, "version 1\nVERSION 2  \n" with the key
// "Version" gives "VERSION 2".
TEST(RemoteCheckOutput, FindOutputValueTakesTheLastMatchingLine) {
    const struct {
        const char* output;
        const char* key;
        const char* value;
    } cases[] = {{"Banner\r\nVersion 1.0\r\nProduct Release 1.0a\r\n", "Version", "Version 1.0"},
                 {"version 1\nVERSION 2  \n", "Version", "VERSION 2"},
                 {"Product Release  r7 \n", "Product Release", "Product Release  r7"},
                 {"no such line\n", "Version", ""},
                 {"", "Version", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(FindOutputValue(CStringU(c.output), CStringU(c.key)).GetText()),
                  c.value)
            << c.output;
}

// With Wine switched on, the check fails with exactly one error.
TEST_F(RemoteCheck, UnderWineItFailsAtOnce) {
    testsupport::TWineSwitch wine(true);
    mApp.strings["SimulationOptions/RemoteComputer"] = "localhost";
    EXPECT_FALSE(VerifyRemoteConfiguration());
    ASSERT_EQ(mApp.errors.size(), 1u);
    EXPECT_EQ(mApp.errors[0], "Remote simulations are only possible\non Windows computers.");
}

TEST_F(RemoteCheck, SettingsAndNameResolution) {
    testsupport::TWineSwitch wine(false);
    gSetHostLookupForTesting(&KnownHostsOnly);
    mApp.strings["SimulationOptions/RemoteUsername"] = "someone";
    // A username alone is not enough: the first error is about the missing computer name.
    EXPECT_FALSE(VerifyRemoteConfiguration());
    ASSERT_EQ(mApp.errors.size(), 1u);
    EXPECT_TRUE(mApp.errors[0].StartsWith(CStringU("The remote computer name has not been set.")));

    mApp.strings["SimulationOptions/RemoteComputer"] = "no-such-host.invalid";
    EXPECT_FALSE(VerifyRemoteConfiguration());
    ASSERT_EQ(mApp.errors.size(), 2u);
    EXPECT_TRUE(mApp.errors[1].StartsWith(CStringU("Cannot connect to the remote computer.")));
    EXPECT_TRUE(std::string(mApp.errors[1].GetText()).ends_with("Computer\n\n"));

    // This computer, by any case of "localhost": no version check through the remote tool,
    // which would fail here for want of a simulator.
    simulation::gSetSimulatorFolder(CStringU("/nonexistent-folder"));
    mApp.strings["SimulationOptions/RemoteComputer"] = "LocalHost";
    // "LocalHost" passes even though the simulator folder does not exist, and no error is added.
    EXPECT_TRUE(VerifyRemoteConfiguration());
    EXPECT_EQ(mApp.errors.size(), 2u);
}

// With no hook set, a literal address resolves, and the error text is left as it was on success.
TEST_F(RemoteCheck, TheSystemResolverTakesALiteralAddress) {
    CStringU error("untouched");
    EXPECT_TRUE(ResolveHost(CStringU("127.0.0.1"), error));
    EXPECT_EQ(error, "untouched");
}

TEST_F(RemoteCheck, SameVersionThroughTheRemoteToolPasses) {
    testsupport::TWineSwitch wine(false);
    mApp.strings["SimulationOptions/RemoteComputer"] = "127.0.0.1";
    EXPECT_TRUE(VerifyRemoteConfiguration());
    EXPECT_TRUE(mApp.errors.empty()) << (mApp.errors.empty() ? "" : mApp.errors[0].GetText());
    if (!mApp.errors.empty()) ADD_FAILURE() << mApp.errors[0].GetText();
}

// With no tool in the folder, the error includes the command that was tried, with the host in
// "\\\\" form and the options that follow it.
TEST_F(RemoteCheck, AToolThatCannotRunFailsWithTheCommand) {
    testsupport::TWineSwitch wine(false);
    simulation::gSetSimulatorFolder(CStringU("/nonexistent-folder"));
    mApp.strings["SimulationOptions/RemoteComputer"] = "127.0.0.1";
    EXPECT_FALSE(VerifyRemoteConfiguration());
    ASSERT_EQ(mApp.errors.size(), 1u);
    EXPECT_TRUE(mApp.errors[0].StartsWith(
        CStringU("Could not verify the remote simulation configuration.")));
    EXPECT_TRUE(
        std::string(mApp.errors[0].GetText()).find("paexec.exe \\\\127.0.0.1 -accepteula -lo ") !=
        std::string::npos);
}

} // namespace
