#include "standins/simulator/host/CircuitCounts.h"

#include "standins/simulator/host/BatchCards.h"

#include <cctype>
#include <set>

namespace standin::host {

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "    12 : r1 out 0 1k" without its line number; false for a line without one (the circuit's
// name above the listing).
bool WithoutNumber(const std::string& line, std::string& text) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == digits || line.compare(i, 3, " : ") != 0) return false;
    text = line.substr(i + 3);
    return true;
}

} // namespace

TCircuitCounts gCountCircuit(const std::vector<std::string>& listing) {
    std::vector<std::vector<std::string>> devices;
    std::set<std::string> models;
    bool title = true;
    for (const std::string& line : listing) {
        std::string text;
        if (!WithoutNumber(line, text)) continue;
        text = Lower(text);
        // The first line listed is the title.
        if (title) {
            title = false;
            continue;
        }
        std::vector<std::string> words = gWords(text);
        if (words.empty()) continue;
        if (words[0] == ".model" && words.size() > 1) models.insert(words[1]);
        if (std::isalpha(static_cast<unsigned char>(words[0][0])))
            devices.push_back(std::move(words));
    }
    TCircuitCounts counts;
    std::set<std::string> nodes;
    for (const std::vector<std::string>& words : devices) {
        gCountElement(words[0][0], counts.mElements);
        for (const std::string& node :
             gElementNodeNames(words, [&](const std::string& w) { return models.count(w) > 0; }))
            if (node != "0" && node != "gnd") nodes.insert(node);
    }
    counts.mnNodes = static_cast<int>(nodes.size());
    return counts;
}

std::string gCountsText(const TCircuitCounts& counts) {
    const TElementCounts& e = counts.mElements;
    return "NodeCount=" + std::to_string(counts.mnNodes) +
           "\nTotalDeviceCount=" + std::to_string(e.mnTotal) +
           "\nActiveDeviceCount=" + std::to_string(e.mnActive) +
           "\nPassiveDeviceCount=" + std::to_string(e.mnPassive) +
           "\nIndependentSourceCount=" + std::to_string(e.mnIndependentSources) +
           "\nControlledSourceCount=" + std::to_string(e.mnControlledSources) + "\n";
}

} // namespace standin::host
