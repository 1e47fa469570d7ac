#include "standins/simulator/core/ResultFiles.h"

#include "standins/simulator/core/Ngspice.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace standin {
namespace {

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

std::string WriteError(const std::string& path, int number) {
    return "Cannot write the result file \"" + path + "\": " + std::strerror(number);
}

// A file that cannot be written whole is not left behind.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = WriteError(path, errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int number = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (written) number = errno;
    std::remove(path.c_str());
    error = WriteError(path, number);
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

} // namespace

TResultColumns::TResultColumns(std::string path) : msPath(std::move(path)), msPart(msPath + ".part") {}

TResultColumns::~TResultColumns() {
    Close();
    std::remove(msPart.c_str());
}

void TResultColumns::OnAnalysis(const std::string& type) {
    if (!msError.empty() || type.rfind("op", 0) == 0) return;
    // The last waveform analysis's columns stay, as its plot is the run's current one.
    Close();
    mpFile = std::fopen(msPart.c_str(), "wb");
    if (!mpFile) {
        msError = WriteError(msPath, errno);
        return;
    }
    mbHeader = true;
}

void TResultColumns::OnPoint(const std::vector<TValue>& values) {
    if (!mpFile || !msError.empty()) return;
    if (mbHeader) {
        mbHeader = false;
        // The scale first, then the vectors in the netlist's order, which is ngspice's reversed.
        mOrder.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i].mbScale) mOrder.push_back(i);
        for (std::size_t i = values.size(); i-- > 0;)
            if (!values[i].mbScale) mOrder.push_back(i);
        msRow.clear();
        for (std::size_t i : mOrder) {
            const std::string name = values[i].mpName ? values[i].mpName : "";
            if (!msRow.empty()) msRow += ',';
            msRow += values[i].mbComplex && !values[i].mbScale ? name + ".re," + name + ".im" : name;
        }
        msRow += '\n';
        Write(msRow.data(), msRow.size());
    }
    msRow.clear();
    char number[32];
    const auto add = [&](double value) {
        if (!msRow.empty()) msRow += ',';
        const auto result = std::to_chars(number, number + sizeof number, value, std::chars_format::scientific, 8);
        msRow.append(number, result.ptr);
    };
    for (std::size_t i : mOrder) {
        if (i >= values.size()) continue;
        add(values[i].mdReal);
        if (values[i].mbComplex && !values[i].mbScale) add(values[i].mdImaginary);
    }
    msRow += '\n';
    Write(msRow.data(), msRow.size());
}

void TResultColumns::Write(const char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, mpFile) != size) msError = WriteError(msPath, errno);
}

void TResultColumns::Close() {
    if (!mpFile) return;
    if (std::fclose(mpFile) != 0 && msError.empty()) msError = WriteError(msPath, errno);
    mpFile = nullptr;
}

bool TResultColumns::Finish(std::string& error) {
    const bool any = mpFile != nullptr;
    Close();
    if (msError.empty() && any && std::rename(msPart.c_str(), msPath.c_str()) != 0)
        msError = WriteError(msPath, errno);
    error = msError;
    return msError.empty();
}

std::unique_ptr<TResultColumns> gMakeResultColumns(const TNetlist& netlist, const TSimulatorOptions& options) {
    std::string folder = options.msDatabase;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string name = std::filesystem::path(folder).filename().string();
    if (folder.empty() || name.empty() || name == "/" || netlist.msFirstAnalysis == "op") return nullptr;
    return std::make_unique<TResultColumns>(folder + "/" + gTitleOf(netlist.msPath) + ".csv");
}

bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options, const std::string& logPath,
                       TNgspice& engine, TResultColumns* columns, std::string& error) {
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
    } else if (columns && !columns->Finish(error)) {
        return false;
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
