// Reception of probe requests by the main window: what each request makes the shell do, and
// which request files go.
#include "control/probe/Probe.h"
#include "control/probe/ProbeReception.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class TRecordingReceiver final : public TProbeReceiver {
public:
    std::vector<std::string> calls;
    void AddSimulation(const CString& netlist, std::uint64_t probeTarget, std::uint32_t kind,
                       std::uint32_t waveformOption, const CString& chartBook, bool bKeepAll, bool bParamMode,
                       const CString& database, const CString& outFile, const CString& header,
                       const CString& arguments) override {
        calls.push_back("add " + std::string(netlist.GetString()) + " " + std::to_string(probeTarget) + " " +
                        std::to_string(kind) + " " + std::to_string(waveformOption) + " [" + chartBook.GetString() +
                        "] " + std::to_string(bKeepAll) + std::to_string(bParamMode) + " " + database.GetString() +
                        " " + outFile.GetString() + " [" + header.GetString() + "] [" + arguments.GetString() + "]");
    }
    void BringToFront() override { calls.push_back("front"); }
    void OpenDocument(const CString& path) override { calls.push_back(std::string("open ") + path.GetString()); }
    void Sleep(DWORD ms) override { calls.push_back("sleep " + std::to_string(ms)); }
};

TEST(ProbeReceptionTest, RunRequestsForThisSystemQueueOrOpenAndTheRestIsIgnored) {
    const std::string out = std::string(std::getenv("TMPDIR")) + "/results/deep";
    struct TCase {
        const char* what;
        TeProbeTarget target;
        TeProbeType kind;
        const char* argument;
        std::vector<std::string> calls;
        bool bFileGone;
    };
    const TCase cases[] = {
        {"run", ProbeTargetVarkon, cnProbeRunSimulation, "run",
         {"add /d/amp.sp 0 1 2 [] 00 " + out + " " + out + "/amp.log [] []"}, true},
        {"Run opens", ProbeTargetVarkon, cnProbeRunSimulation, "Run", {"front", "open /d/amp.sp"}, true},
        {"no argument opens", ProbeTargetVarkon, cnProbeRunSimulation, "", {"front", "open /d/amp.sp"}, true},
        {"for the layout editor", ProbeTargetLayout, cnProbeRunSimulation, "run", {}, false},
        {"another kind", ProbeTargetVarkon, cnProbeRunTcl, "run", {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(std::string(std::getenv("TMPDIR")) + "/results", ec);
        TProbe probe;
        probe.SetTarget(c.target);
        probe.SetKind(c.kind);
        probe.SetName(CStringU("/d/amp.sp"));
        probe.SetContext(CStringU(out.c_str()));
        probe.SetArgument(CStringU(c.argument));
        const std::uint64_t number = probe.WriteRequestFile();
        ASSERT_NE(number, 0u);
        TRecordingReceiver receiver;
        EXPECT_EQ(gReceiveProbe(number, receiver), 0);
        EXPECT_EQ(receiver.calls, c.calls);
        const std::string path = TProbe::GetRequestFilePath(number).ToStdString();
        EXPECT_EQ(!fs::exists(path), c.bFileGone);
        EXPECT_EQ(fs::is_directory(out), std::string(c.what) == "run") << "the folder is made for a run only";
        fs::remove(path, ec);
    }
    TRecordingReceiver receiver;
    EXPECT_EQ(gReceiveProbe(42, receiver), 0) << "a number never written";
    EXPECT_TRUE(receiver.calls.empty());
}

} // namespace
