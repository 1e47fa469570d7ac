#include "standins/simulator/core/ResultFiles.h"

#include "standins/simulator/core/Ngspice.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace standin {
namespace {

constexpr auto kWriteLimit = std::chrono::seconds(60);

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    error = "Cannot write the result file \"" + path + "\"";
    return false;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "name = value" lines of the log whose name is one of `names` (all names when empty); the
// last value of each name wins, in the order the names were first met.
std::string NamedValues(const std::vector<std::string>& log, const std::set<std::string>& names) {
    static const std::regex pattern(R"(^\s*([^\s=]+)\s*=\s*([-+0-9.eE]+)\b.*$)");
    std::vector<std::string> order;
    std::vector<std::string> values;
    for (const std::string& line : log) {
        std::smatch match;
        if (!std::regex_match(line, match, pattern)) continue;
        const std::string name = match[1];
        if (!names.empty() && names.count(Lower(name)) == 0) continue;
        const auto at = std::find(order.begin(), order.end(), name);
        if (at == order.end()) {
            order.push_back(name);
            values.push_back(match[2]);
        } else {
            values[static_cast<std::size_t>(at - order.begin())] = match[2];
        }
    }
    std::string text;
    for (std::size_t i = 0; i < order.size(); ++i) text += order[i] + " = " + values[i] + "\n";
    return text;
}

// The names of the netlist's measurements: ".meas[ure] <analysis> <name> ...".
std::set<std::string> MeasureNames(const TNetlist& netlist) {
    std::set<std::string> names;
    for (const std::string& line : netlist.mLines) {
        const std::vector<std::string> words = Words(line);
        if (words.size() >= 3 && (Lower(words[0]) == ".meas" || Lower(words[0]) == ".measure"))
            names.insert(Lower(words[2]));
    }
    return names;
}

std::string EmData(const TNetlist& netlist) {
    std::string text = "EM data of " + netlist.msPath + "\n";
    for (std::size_t i = 1; i < netlist.mLines.size(); ++i) {
        const std::vector<std::string> words = Words(netlist.mLines[i]);
        if (!words.empty() && std::isalpha(static_cast<unsigned char>(words[0][0]))) text += words[0] + "\n";
    }
    return text;
}

bool RunAndWait(TNgspice& engine, const std::string& command) {
    return engine.RunInBackground(command) && engine.WaitUntilEnded(kWriteLimit);
}

// ngspice writes the current plot's vectors in columns with their names above; the columns
// become comma-separated.
bool WriteVectors(TNgspice& engine, const std::string& csvPath, std::string& error) {
    // ngspice splits its command at blanks, so the columns go through a temporary file whose
    // name has none.
    std::error_code ec;
    static std::atomic<unsigned> counter{0};
    const std::string raw = (std::filesystem::temp_directory_path(ec) /
                             ("vkn-columns-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".txt"))
                                .string();
    const bool written = RunAndWait(engine, "set wr_singlescale") && RunAndWait(engine, "set wr_vecnames") &&
                         RunAndWait(engine, "wrdata " + raw + " all");
    engine.TakeEvents();
    std::vector<std::string> lines = ReadLines(raw);
    std::filesystem::remove(raw, ec);
    if (!written || lines.empty()) {
        error = "Cannot write the result file \"" + csvPath + "\"";
        return false;
    }
    // The scale comes once, first, though ngspice may repeat it before a group of vectors.
    const std::vector<std::string> names = Words(lines.front());
    std::vector<bool> keep(names.size(), true);
    for (std::size_t i = 1; i < names.size(); ++i) keep[i] = names[i] != names[0];
    std::string text;
    for (const std::string& line : lines) {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        bool first = true;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i < keep.size() && !keep[i]) continue;
            text += (first ? "" : ",") + words[i];
            first = false;
        }
        text += "\n";
    }
    return WriteFile(csvPath, text, error);
}

} // namespace

bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options, const std::string& logPath,
                       TNgspice& engine, std::string& error) {
    std::string folder = options.msDatabase;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string name = std::filesystem::path(folder).filename().string();
    if (folder.empty() || name.empty() || name == "/" ) return true;
    const std::string base = folder + "/" + gTitleOf(netlist.msPath);

    const bool beside = options.msWorkingFolder.empty() || (options.msWorkingFolder != "<temporary>" &&
                                                            options.msWorkingFolder != options.msDatabase);
    if (beside && !WriteFile(folder + ".qsim", "QSDB: " + name + "\\\n", error)) return false;

    const std::vector<std::string> log = ReadLines(logPath);
    const std::string plot = engine.GetCurrentPlot();
    if (netlist.msFirstAnalysis == "op" || plot.rfind("op", 0) == 0) {
        // The bias point as printed into the log, measurements aside.
        std::vector<std::string> bias;
        const std::set<std::string> measures = MeasureNames(netlist);
        for (const std::string& line : log) {
            const std::vector<std::string> words = Words(line);
            if (words.empty() || measures.count(Lower(words[0])) == 0) bias.push_back(line);
        }
        if (!WriteFile(base + ".op", NamedValues(bias, {}), error)) return false;
    } else if (!plot.empty() && plot != "const") {
        if (!WriteVectors(engine, base + ".csv", error)) return false;
    }

    // What an electro-migration check reads: the run's devices, one a line.
    if (netlist.mbEmSetup && !WriteFile(base + ".db", EmData(netlist), error)) return false;

    const std::set<std::string> measures = MeasureNames(netlist);
    if (!measures.empty() && !WriteFile(base + ".measure", NamedValues(log, measures), error)) return false;

    if (beside && netlist.Steering("chartbook") == "1" &&
        !WriteFile(folder + ".cbk", "chartbook\nsimulation " + folder + ".qsim\n", error))
        return false;
    return true;
}

} // namespace standin
