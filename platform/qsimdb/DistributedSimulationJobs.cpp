/*
 * From an output path, the result folder is taken as the path's folder, the project as that
 * folder's name and the root as the folder above it; GetSimulationFilePath then appends ".qsim" to
 * the result folder. gGetSimulationFilePath runs both steps on a temporary object. The debug
 * settings are one map of named switches for the whole process, guarded by one mutex. Every
 * instance reads and writes that same map.
 */
#include "platform/qsimdb/DistributedSimulationJobs.h"

#include "foundation/PathFunctions.h"

#include <map>
#include <mutex>
#include <string>

namespace qsimdb {

void TDistributedSimulationJobs::SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(
    const CStringU& outputPath) {
    const CStringU folder = gGetPathDirectory(outputPath);
    const CStringU name = gGetPathFileName(folder);
    // A drive or file-system root has no name to make a simulation file of.
    if (folder.IsEmpty() || name.IsEmpty()) {
        // All three are cleared, so nothing from an earlier call survives and
        // GetSimulationFilePath returns empty.
        msFolder.Empty();
        msRoot.Empty();
        msProject.Empty();
        return;
    }
    msRoot = gGetPathDirectory(folder);
    msProject = name;
    msFolder = folder;
}

CStringU TDistributedSimulationJobs::GetSimulationFilePath() const {
    // An empty project marks a path that had no usable folder.
    if (msProject.IsEmpty()) return CStringU();
    CStringU path = msFolder;
    path += ".qsim";
    return path;
}

CStringU gGetSimulationFilePath(const CStringU& outputPath) {
    TDistributedSimulationJobs jobs;
    jobs.SetSimulationRootDirectoryPathAndProjectNameFromOutputPath(outputPath);
    return jobs.GetSimulationFilePath();
}

namespace {
std::mutex gSettingsLock;
std::map<std::string, bool>& Settings() {
    // A function-local static is built on first use, so callers during static initialisation still
    // find the map.
    static std::map<std::string, bool> settings;
    return settings;
}
} // namespace

TDebugUtilitySettings& TDebugUtilitySettings::Instance() {
    static TDebugUtilitySettings instance;
    return instance;
}

bool TDebugUtilitySettings::GetSetting(const char* name, bool defaultValue) const {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    // A null name is stored under the empty key, so null and "" name the same switch.
    const auto it = Settings().find(name ? name : "");
    return it == Settings().end() ? defaultValue : it->second;
}

void TDebugUtilitySettings::SetSetting(const char* name, bool value) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    Settings()[name ? name : ""] = value;
}

void TDebugUtilitySettings::Clear() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    Settings().clear();
}

} // namespace qsimdb
