// The simulation-database library's view of a run's results: from the path of any output file
// of a run it names the run's simulation file, the index that the simulator writes beside the
// run's result folder and that the waveform viewer opens. Both database formats use the same
// simulation file.
#pragma once

#include "foundation/CStringU.h"

namespace qsimdb {

class TDistributedSimulationJobs {
public:
    // 1: the older archive format, 2: the current one.
    explicit TDistributedSimulationJobs(int format = 2) : mnFormat(format) {}

    // The result folder is the output path's folder; the project is that folder's name.
    void SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(const CStringU& outputPath);
    // "<result folder>.qsim"; empty when the output path has no folder.
    CStringU GetSimulationFilePath() const;
    const CStringU& GetSimulationRootDirectoryPath() const { return msRoot; }
    const CStringU& GetProjectName() const { return msProject; }
    int GetFormat() const { return mnFormat; }

private:
    int mnFormat;
    CStringU msFolder;  // the result folder
    CStringU msRoot;    // the folder holding the result folder
    CStringU msProject; // the result folder's name
};

// The simulation file of an output path, as above.
CStringU gGetSimulationFilePath(const CStringU& outputPath);

// The library's test settings: named switches that tests turn on; all off by default.
class TDebugUtilitySettings {
public:
    static TDebugUtilitySettings& Instance();
    bool GetSetting(const char* name, bool defaultValue) const;
    void SetSetting(const char* name, bool value);
    void Clear();
};

} // namespace qsimdb
