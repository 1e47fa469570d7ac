/*
 * Runs a packed job on this computer. The archive is unpacked into the given working folder, or
 * into a new temporary folder that TOwnFolder removes on every return path. The file whose stem
 * matches the archive's title is taken as the netlist. It is then simulated with options that
 * point at the unpacked copy, and the output log is packed into a results archive after the
 * simulation. Failures before the run go through Refuse.
 */
#include "standins/simulator/RemoteRun.h"

#include "platform/vknlib/JobDataProtocol.h"
#include "platform/vknlib/UnZip.h"
#include "standins/simulator/NetlistArchive.h"
#include "standins/simulator/core/JobDataClient.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/Simulator.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace standin {

namespace fs = std::filesystem;

namespace {

// Tells the server why the run could not start, then ends it as every run ends.
int Refuse(const TSimulatorOptions& options, const std::string& text, std::ostream& err) {
    // The message always goes to err. It goes to the job server only when a server address is set
    // and the connection opens, and the run is then signalled as ended.
    err << text << '\n';
    TJobDataClient client;
    std::string ignored;
    if (!options.msUri.empty() && client.Open(options.msUri, options.mnJobId, ignored)) {
        client.Message(text);
        client.SignalEnd(vknlib::jobdata::kRunEnded);
    }
    return kExitFailed;
}

// A working folder the run made for itself goes with the run: the results are packed elsewhere.
struct TOwnFolder {
    std::string msPath;
    // An empty path means the folder was given by the caller, and it is left in place. Removal
    // errors are ignored.
    ~TOwnFolder() {
        std::error_code ignored;
        if (!msPath.empty()) fs::remove_all(msPath, ignored);
    }
};

} // namespace

int gRunRemote(const TSimulatorOptions& options, std::ostream& err) {
    std::error_code ec;
    const std::string archive = fs::absolute(options.msNetlist, ec).lexically_normal().string();
    std::string working = options.msWorkingFolder;
    // Declared before the first return, so the temporary folder is removed whichever way the
    // function leaves.
    TOwnFolder own;
    if (working.empty() || working == "<temporary>") {
        std::string pattern = (fs::temp_directory_path(ec) / "vkn-remote-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer in place, which is why the string's
        // own data is passed.
        if (!mkdtemp(pattern.data())) return Refuse(options, "Cannot create a working folder", err);
        working = pattern;
        own.msPath = working;
    }
    CStringU error;
    if (!vknlib::gUnZipTo(CStringU().FromUtf8(archive.c_str()),
                          CStringU().FromUtf8(working.c_str()), &error))
        return Refuse(options, std::string(error.GetText(), error.GetByteCount()), err);

    const std::string title = gTitleOf(archive);
    std::string netlist;
    // Directory order is unspecified, so if several files share the title, whichever comes first
    // is taken. Packed archives and logs are never taken.
    for (const fs::directory_entry& entry : fs::directory_iterator(working, ec)) {
        const fs::path& path = entry.path();
        if (entry.is_regular_file(ec) && path.stem().string() == title &&
            path.extension() != ".zip" && path.extension() != ".log") {
            netlist = path.string();
            break;
        }
    }
    if (netlist.empty())
        return Refuse(options, "The archive \"" + archive + "\" holds no netlist named " + title,
                      err);

    // Clearing the remote flag makes the inner run a plain local one, and pointing the database at
    // the working folder puts its output log there.
    TSimulatorOptions local = options;
    local.mbRemote = false;
    local.msNetlist = netlist;
    local.msDatabase = working;
    const std::string resultsFolder =
        options.msDatabase.empty() ? gFolderOf(archive) : options.msDatabase;

    TRunHost host;
    // Only the output log is packed, named after the netlist's title. Its path reaches the server
    // through the sink as "ResultsZipFile".
    host.mAfterSimulation = [&](const std::string& netlistPath, const std::string& outputLog,
                                TReportSink& sink, std::string& failure) {
        fs::create_directories(resultsFolder, ec);
        const std::string results = resultsFolder + "/" + gTitleOf(netlistPath) + ".results.zip";
        std::vector<std::string> skipped;
        if (!gWriteArchive(results, gFolderOf(outputLog), {outputLog}, skipped, failure))
            return false;
        sink.SetText("ResultsZipFile", results);
        return true;
    };
    return gRunSimulation(local, host, err);
}

} // namespace standin
