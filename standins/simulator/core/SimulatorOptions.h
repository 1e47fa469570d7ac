// The simulator's command line: the options the engines compose, split by the Windows rules and
// read into one record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Splits a command line as the Windows C runtime does: blanks and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the quote opens or closes a
// quoted part, 2n+1 give n backslashes and a literal quote; other backslashes stand for
// themselves; "" inside a quoted part is a literal quote. With `hasProgram` the first argument is
// the program name, which ends at the first blank or at its closing quote and knows no escapes.
std::vector<std::string> gSplitCommandLine(const std::string& line, bool hasProgram);

// A path as this host names it: "Z:\dir\file" (Z: is the Unix root) becomes "/dir/file";
// anything else is returned unchanged.
std::string gHostPath(const std::string& path);

struct TSimulatorOptions {
    std::string msNetlist; // the last argument that is neither an option nor an option's value
    std::string msDatabase;
    bool mbVerilogDatabase = false; // the database was given by "-verilog_database"
    std::string msHeaderFile;
    // Header files given before the last "-header_file" (the window's own header and a batch
    // entry's can come together); all of them are read, in the order given.
    std::vector<std::string> mEarlierHeaderFiles;
    std::string msUri;
    std::uint64_t mnJobId = 0;
    std::string msOutputFolder;
    std::string msWorkingFolder;
    std::uint64_t mnProbeTarget = 0;
    int mnThreadHint = 0;
    bool mbArchive = false;
    bool mbArchiveAllFiles = false;
    // The test case's place and name, and "-archive_include_local_files" (files outside the
    // netlist's folder are left out in any case).
    std::string msArchiveFolder;
    std::string msArchiveAppendText;
    bool mbArchiveAppendDate = false;
    bool mbArchiveAppendTime = false;
    bool mbArchiveLocalFiles = false;
    // A Verilog-AMS compilation: its sources in order ("-verilog_file", or "-v" as the Run
    // command gives a source it compiles from an empty netlist) and its settings.
    std::vector<std::string> mVerilogFiles;
    std::string msVerilogSettings;
    bool mbInitialize = false;
    bool mbVersion = false;
    bool mbRemote = false;
    bool mbParamMode = false;
    bool mbPlexarMessages = false;
    // The netlist is an electro-migration check's input: its ".EMcheck" line is checked against
    // the data an earlier run with ".options EMsetup" left, and nothing is simulated.
    bool mbEmChecker = false;
    // Options this stand-in does not know; they are passed over with a note in the output log.
    std::vector<std::string> mIgnored;
};

// Reads the arguments (without the program name). False with a reason when an option lacks its
// value, a number does not parse, or a run has no netlist.
bool gParseSimulatorOptions(const std::vector<std::string>& arguments, TSimulatorOptions& options,
                            std::string& error);

} // namespace standin
