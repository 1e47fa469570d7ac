// UNC forms of paths and the design-flow test.
#include "platform/vknlib/DesignFlow.h"
#include "platform/vknlib/UncPath.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace vknlib;

// Copies exactly GetByteCount bytes, so the comparison does not rely on a terminator, and an empty
// CStringU becomes an empty std::string.
std::string Text(const CStringU& s) {
    return std::string(s.GetText(), s.GetByteCount());
}

// TearDown runs after every test, including a failed one, so a mapping set here never reaches the
// next test. The no-mapping test below depends on that.
class JobServerPathsTest : public ::testing::Test {
protected:
    void TearDown() override { gClearUncMappings(); }
};

TEST_F(JobServerPathsTest, WithoutMappingsAPathIsItsOwnUncForm) {
    // Without any mapping both directions hand the input back unchanged: a Unix path, a drive
    // path, a path already in UNC form, and the empty path.
    for (const char* path : {"/home/u/sim/amp.sp", "C:\\w\\amp", "\\\\host\\share\\x", ""}) {
        EXPECT_EQ(Text(gGetUncFromPath(CStringU(path))), path);
        EXPECT_EQ(Text(gGetPathFromUnc(CStringU(path))), path);
    }
}

TEST_F(JobServerPathsTest, MappedFoldersTranslateBothWays) {
    gSetUncMapping(CStringU("/home/u/sim"), CStringU("\\\\ws7\\sim"));
    // The UNC side may be given with forward slashes and a trailing separator; the expected
    // results below show it coming out as "\\ws9\deep\a.sp".
    gSetUncMapping(CStringU("/home/u/sim/deep"), CStringU("//ws9/deep/")); // the longer head wins
    gSetUncMapping(CStringU("C:\\Work"), CStringU("\\\\ws7\\work"));
    // The "/" mapping catches every absolute Unix path that no longer head claims. That is how
    // "/home/u/simx/a.sp" ends up under "\\ws7\root".
    gSetUncMapping(CStringU("/"), CStringU("\\\\ws7\\root"));
    struct TCase {
        const char* local;
        const char* unc;
    };
    const TCase cases[] = {
        {"/home/u/sim/amp/amp.zip", "\\\\ws7\\sim\\amp\\amp.zip"},
        {"/home/u/sim", "\\\\ws7\\sim"},
        {"/home/u/sim/deep/a.sp", "\\\\ws9\\deep\\a.sp"},
        {"/home/u/simx/a.sp",
         "\\\\ws7\\root\\home\\u\\simx\\a.sp"}, // "sim" is not a head of "simx"
        {"C:\\Work\\a b\\amp.sp", "\\\\ws7\\work\\a b\\amp.sp"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Text(gGetUncFromPath(CStringU(c.local))), c.unc) << c.local;
        EXPECT_EQ(Text(gGetPathFromUnc(CStringU(c.unc))), c.local) << c.unc;
    }
    // Drive paths and UNC heads ignore case; Unix paths do not.
    EXPECT_EQ(Text(gGetUncFromPath(CStringU("c:/work/x"))), "\\\\ws7\\work\\x");
    // The UNC head matches regardless of case, while the rest of the path ("x") is carried over as
    // written.
    EXPECT_EQ(Text(gGetPathFromUnc(CStringU("\\\\WS7\\SIM\\x"))), "/home/u/sim/x");
    // "/HOME" does not match the case-sensitive head "/home/u/sim", so only the "/" mapping
    // applies, and the upper-case part is kept in the result.
    EXPECT_EQ(Text(gGetUncFromPath(CStringU("/HOME/u/sim/x"))), "\\\\ws7\\root\\HOME\\u\\sim\\x");

    gSetUncMapping(CStringU("/home/u/sim"), CStringU("\\\\ws8\\sim")); // replaces the first
    EXPECT_EQ(Text(gGetUncFromPath(CStringU("/home/u/sim/a"))), "\\\\ws8\\sim\\a");
    // After clearing, a path that had been mapped is its own UNC form again.
    gClearUncMappings();
    EXPECT_EQ(Text(gGetUncFromPath(CStringU("/home/u/sim/a"))), "/home/u/sim/a");
}

// A log counts as this kind of simulation only while a regular file named marsten.prj lies in its
// own folder or in a folder above it.
TEST_F(JobServerPathsTest, DesignFlowSimulationsLieInAProjectFolder) {
    testsupport::TTempFolder folder;
    std::filesystem::create_directories(folder / "project/sims/run1");
    std::filesystem::create_directories(folder / "plain");
    EXPECT_FALSE(
        gIsaQuorinMarstenSimulation(CStringU((folder / "project/sims/run1/amp.log").c_str())));
    std::ofstream(folder / "project/marsten.prj") << "project";
    EXPECT_TRUE(
        gIsaQuorinMarstenSimulation(CStringU((folder / "project/sims/run1/amp.log").c_str())));
    // A log lying directly in the project folder counts too, so the search starts at the log's own
    // folder.
    EXPECT_TRUE(gIsaQuorinMarstenSimulation(CStringU((folder / "project/amp.log").c_str())));
    EXPECT_FALSE(gIsaQuorinMarstenSimulation(CStringU((folder / "plain/amp.log").c_str())));
    // An empty path is not a simulation.
    EXPECT_FALSE(gIsaQuorinMarstenSimulation(CStringU("")));
    std::filesystem::create_directories(folder /
                                        "plain/marsten.prj"); // a folder of that name is no project
    EXPECT_FALSE(gIsaQuorinMarstenSimulation(CStringU((folder / "plain/amp.log").c_str())));
}

} // namespace
