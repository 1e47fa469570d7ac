/*
 * Checks how TDistributedSimulationJobs derives a root folder, a project name and a simulation
 * file path from one output path, in format 1 and in format 2, and checks that the free
 * gGetSimulationFilePath gives the same file path. It also checks that a later output replaces an
 * earlier one. The debug settings singleton must return the caller's default until a value is set,
 * and again after Clear.
 */
#include "platform/qsimdb/DistributedSimulationJobs.h"

#include <gtest/gtest.h>

namespace {

// In the first case, the output's folder "rc" becomes the project and its parent "/home/u/results"
// becomes the root. The file is then root, separator, project and ".qsim". Backslash paths keep
// their backslash. With an empty root, as for "run/out.log", the file has no leading separator.
TEST(SimulationFilePathTest, NamedAfterTheResultFolderOfTheOutput) {
    struct TCase {
        const char* output;
        const char* simulationFile;
        const char* root;
        const char* project;
    } cases[] = {
        {"/home/u/results/rc/rc.bogus", "/home/u/results/rc.qsim", "/home/u/results", "rc"},
        {"C:\\sim\\amp\\amp.log", "C:\\sim\\amp.qsim", "C:\\sim", "amp"},
        {"/r/a.b/x.csv", "/r/a.b.qsim", "/r", "a.b"},   // a dot in the folder stays
        {"rel/run/out.log", "rel/run.qsim", "rel", "run"},
        {"run/out.log", "run.qsim", "", "run"},
        {"out.log", "", "", ""},                        // no folder
        {"/out.log", "", "", ""},                       // the root has no name
        {"C:\\out.log", "", "", ""},
        {"", "", "", ""},
    };
    for (const TCase& c : cases) {
        // Both formats must give identical results, so the derivation must not depend on the
        // format.
        for (int format : {1, 2}) {
            qsimdb::TDistributedSimulationJobs jobs(format);
            jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(CStringU(c.output));
            EXPECT_STREQ(jobs.GetSimulationFilePath().ToStdString().c_str(), c.simulationFile)
                << c.output << " format " << format;
            EXPECT_STREQ(jobs.GetSimulationRootDirectoryPath().ToStdString().c_str(), c.root) << c.output;
            EXPECT_STREQ(jobs.GetProjectName().ToStdString().c_str(), c.project) << c.output;
        }
        EXPECT_STREQ(qsimdb::gGetSimulationFilePath(CStringU(c.output)).ToStdString().c_str(), c.simulationFile);
    }
}

TEST(SimulationFilePathTest, ANewOutputReplacesTheOldOne) {
    qsimdb::TDistributedSimulationJobs jobs;
    jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(CStringU("/a/b/c.log"));
    // This output has no folder, so everything is cleared rather than kept from "/a/b/c.log".
    jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(CStringU("c.log"));
    EXPECT_TRUE(jobs.GetSimulationFilePath().IsEmpty());
}

TEST(SimulationFilePathTest, DebugSettingsDefaultUntilSet) {
    qsimdb::TDebugUtilitySettings& settings = qsimdb::TDebugUtilitySettings::Instance();
    // The singleton outlives each test, so it is cleared first and no earlier setting leaks in.
    settings.Clear();
    EXPECT_FALSE(settings.GetSetting("UseBoostSerialization", false));
    EXPECT_TRUE(settings.GetSetting("UseBoostSerialization", true));
    settings.SetSetting("UseBoostSerialization", true);
    EXPECT_TRUE(settings.GetSetting("UseBoostSerialization", false));
    settings.Clear();
    EXPECT_FALSE(settings.GetSetting("UseBoostSerialization", false));
}

} // namespace
