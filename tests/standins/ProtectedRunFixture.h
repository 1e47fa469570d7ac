// For the tests that run decks with protected blocks through both forms of the simulator: the
// command-line simulator, as the local-process and remote engines start it, and the simulator
// library, as the in-process engine loads it.
#pragma once

#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include <map>
#include <set>

namespace protectedtest {

using namespace standintest;

class TProtectedRunFixture : public StandinTest {
protected:
    void Write(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, text] : files)
            WriteFile(mFolder / path, text);
    }
    // What `ngspice -b` prints for the deck, run in a folder of its own.
    std::map<std::string, std::string> NgspiceValues(const std::string& deck) {
        testsupport::TTempFolder folder;
        WriteFile(folder / "plain.sp", deck);
        EXPECT_GE(RunNgspiceBatch(folder / "plain.sp", folder / "plain.out"), 0);
        return PrintedValues(ReadFile(folder / "plain.out"));
    }
    // Runs the netlist with the command-line simulator (reporting to `server` when given) and the
    // library, each into a database folder of its own; their logs, and their exit codes into
    // `codes` when given. A negative `exitCode` is not checked.
    std::vector<std::string> RunBothForms(const std::string& netlist, int exitCode = 0,
                                          TRecordingServer* server = nullptr,
                                          std::vector<int>* codes = nullptr) {
        std::vector<std::string> logs;
        const std::string title = gTitle(netlist);
        for (const bool library : {false, true}) {
            SCOPED_TRACE(library ? "library" : "command line");
            const std::string database = mFolder / (library ? "db_library" : "db");
            if (library) {
                TLibrary simulator;
                EXPECT_TRUE(simulator.IsLoaded()) << dlerror();
                if (!simulator.IsLoaded()) continue;
                const int code =
                    simulator.Run("varkon -database \"" + database + "\" \"" + netlist + "\"");
                if (exitCode >= 0) {
                    EXPECT_EQ(code, exitCode) << ReadFile(database + "/" + title + ".log");
                }
                if (codes) codes->push_back(code);
                simulator.Cleanup();
            } else {
                const int code = server ? Run({"-database", database, "-uri", server->Uri(),
                                               "-job_id", "7", netlist})
                                        : Run({"-database", database, netlist});
                if (exitCode >= 0) {
                    EXPECT_EQ(code, exitCode) << ReadFile(database + "/" + title + ".log");
                }
                if (codes) codes->push_back(code);
            }
            logs.push_back(ReadFile(database + "/" + title + ".log"));
        }
        return logs;
    }
    static std::string gTitle(const std::string& path) {
        const std::string name = std::filesystem::path(path).stem().string();
        return name;
    }
    // Every regular file below the working folder but the inputs, as one text in lower case.
    std::string Written(const std::set<std::string>& inputs) {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mFolder.Path())) {
            const std::string relative =
                std::filesystem::relative(entry.path(), mFolder.Path()).string();
            if (entry.is_regular_file() && !inputs.count(relative))
                text += relative + ":\n" + ReadFile(entry.path().string()) + "\n";
        }
        return Lower(text);
    }
    static void ExpectNone(const std::string& text, const std::vector<std::string>& secrets,
                           const std::string& where) {
        for (const std::string& secret : secrets)
            EXPECT_FALSE(Contains(text, Lower(secret))) << secret << " in " << where;
    }
};

inline std::vector<std::string>
Inputs(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.first);
    return paths;
}

} // namespace protectedtest
