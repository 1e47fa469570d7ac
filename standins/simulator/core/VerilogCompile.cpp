/*
 * Checks and records a Verilog-AMS compilation, and names the archive of a test case.
 * gCompileVerilog checks the settings words against the kSettings table, then each source file,
 * then the database folder. Only after every check passes does it write one truncated record
 * listing the sources and the applied settings. The first failure returns false with its reason
 * and writes nothing. The same table feeds gSupportedVerilogSettings, so a setting added there is
 * both accepted and listed. gArchivePathFor builds a zip path from the options and the local time
 * read through Timestamp.
 */
#include "standins/simulator/core/VerilogCompile.h"

#include "standins/simulator/core/Netlist.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

namespace fs = std::filesystem;

// One accepted setting: its exact option word, the placeholder shown for its argument, and its
// help text.
struct TSetting {
    const char* name;
    const char* argument; // empty: the setting takes none
    const char* description;
};

constexpr TSetting kSettings[] = {
    {"-digital_gui", "", "Run the digital simulator with its graphical interface"},
    {"-incdir", "<dirs>", "Folders searched for `include files (\";\"-separated)"},
    {"-define", "<arg>", "Define a macro (NAME or NAME=value)"},
    {"-top", "<arg>", "The top-level module"},
};

// Formats the local time now with strftime, giving "_%Y%m%d" an underscore and eight digits; an
// empty string comes back when the text does not fit the 32-byte buffer.
std::string Timestamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    return std::strftime(text, sizeof text, format, &local) ? text : "";
}

// True when some line, after trailing CR, blanks and tabs and leading blanks and tabs are dropped,
// is exactly "//#standin fail"; a file that cannot be opened reads no lines and gives false.
bool AsksToFail(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos &&
            line.substr(line.find_first_not_of(" \t")) == "//#standin fail")
            return true;
    }
    return false;
}

} // namespace

const std::vector<std::string>& gSupportedVerilogSettings() {
    // Built once on the first call; each entry is the name, a blank and the placeholder when there
    // is one, a tab, then the description, so "-top <arg>\tThe top-level module" but
    // "-digital_gui\tRun ..." with no blank.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all;
        for (const TSetting& s : kSettings)
            all.push_back(std::string(s.name) + (*s.argument ? " " : "") + s.argument + "\t" + s.description);
        return all;
    }();
    return lines;
}

bool gCompileVerilog(const TSimulatorOptions& options, std::vector<std::string>& log,
                     std::string& error) {
    std::vector<std::string> settings = gSplitCommandLine(options.msVerilogSettings, false);
    std::vector<std::string> applied;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const TSetting* known = nullptr;
        // Exact, case-sensitive match against the table, so "-TOP" is unknown.
        for (const TSetting& s : kSettings)
            if (settings[i] == s.name) known = &s;
        if (known == nullptr) {
            error = "Unknown Verilog-AMS setting \"" + settings[i] + "\"";
            return false;
        }
        std::string setting = settings[i];
        // A setting with an argument consumes the next word, so "-top tb" is applied as one
        // setting and the loop skips "tb"; as the last word it fails.
        if (*known->argument) {
            if (i + 1 >= settings.size()) {
                error = "The Verilog-AMS setting " + settings[i] + " needs an argument";
                return false;
            }
            setting += " " + settings[++i];
        }
        applied.push_back(setting);
        log.push_back("Setting: " + setting);
    }
    std::vector<std::string> sources;
    for (const std::string& file : options.mVerilogFiles) {
        std::error_code ec;
        // The host path is made absolute and normalized, so the log, the error and the record all
        // show the same resolved path.
        const std::string path = fs::absolute(gHostPath(file), ec).lexically_normal().string();
        if (!fs::is_regular_file(path, ec)) {
            error = "The Verilog-AMS source \"" + path + "\" does not exist";
            return false;
        }
        if (AsksToFail(path)) {
            error = "The Verilog-AMS source \"" + path + "\" asks the compiler to fail";
            return false;
        }
        log.push_back("Compiling " + path);
        sources.push_back(path);
    }
    // Checked only after all sources pass, so a missing source is reported before a missing
    // database.
    if (options.msDatabase.empty()) {
        error = "No Verilog-AMS database folder was given";
        return false;
    }
    std::error_code ec;
    // An error creating the folder is not reported here; it shows up as the failure to write the
    // record below.
    fs::create_directories(options.msDatabase, ec);
    const std::string record = options.msDatabase + "/" + kCompileRecordName;
    // Truncated, so the record describes only the latest compilation: every "source" line first,
    // then every "setting" line.
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    for (const std::string& source : sources)
        out << "source " << source << '\n';
    for (const std::string& setting : applied)
        out << "setting " << setting << '\n';
    out.close();
    // close() flushes; a failed open or write leaves the stream's fail state set, which this test
    // catches.
    if (!out) {
        error = "Cannot write the Verilog-AMS database record \"" + record + "\"";
        return false;
    }
    log.push_back("Database: " + options.msDatabase);
    return true;
}

std::string gArchivePathFor(const TSimulatorOptions& options, const std::string& netlistPath) {
    // Folder, then title and suffix, then "_" and eight date digits and "_" and six time digits
    // when asked; the date and the time come from two separate clock reads.
    const std::string folder =
        options.msArchiveFolder.empty() ? gFolderOf(netlistPath) : options.msArchiveFolder;
    std::string name = gTitleOf(netlistPath) + options.msArchiveAppendText;
    if (options.mbArchiveAppendDate) name += Timestamp("_%Y%m%d");
    if (options.mbArchiveAppendTime) name += Timestamp("_%H%M%S");
    return folder + "/" + name + ".zip";
}

} // namespace standin
