#include "standins/simulator/host/CircuitCounts.h"

#include "standins/simulator/host/BatchCards.h"

#include <algorithm>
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

// A word that stands where a controlling node would: no keyword, expression or value.
bool IsPlainNode(const std::string& word) {
    static const std::set<std::string> keywords = {"poly",    "value", "vol", "cur",    "table",
                                                   "laplace", "freq",  "ch",  "smooth", "nand",
                                                   "nor",     "and",   "or"};
    return !word.empty() && word.find_first_of("=({'\"") == std::string::npos &&
           !keywords.count(word);
}

// The nodes of a device line; its model names are needed to tell where its nodes end.
std::vector<std::string> NodesOf(const std::vector<std::string>& words,
                                 const std::set<std::string>& models) {
    const char letter = words[0][0];
    const auto first = [&](std::size_t count) {
        return std::vector<std::string>(
            words.begin() + 1,
            words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), count + 1)));
    };
    // Up to the model's name, at most `most`; `plain` when no model name is there.
    const auto untilModel = [&](std::size_t most, std::size_t plain) {
        for (std::size_t i = 1; i < words.size() && i <= most + 1; ++i)
            if (models.count(words[i])) return first(i - 1);
        return first(plain);
    };
    switch (letter) {
    case 'r':
    case 'c':
    case 'l':
    case 'v':
    case 'i':
    case 'f':
    case 'h':
    case 'b':
    case 'w':
        return first(2);
    case 'k':
        return {};
    case 'e':
    case 'g':
        if (words.size() > 5 && IsPlainNode(words[3]) && IsPlainNode(words[4])) return first(4);
        return first(2);
    case 'd':
        return untilModel(3, 2);
    case 'q':
        return untilModel(5, 3);
    case 'j':
    case 'z':
    case 'u':
        return untilModel(3, 3);
    case 'm':
        return untilModel(7, 4);
    case 's':
    case 't':
    case 'o':
    case 'y':
        return untilModel(4, 4);
    case 'p':
    case 'n':
        return untilModel(words.size(), 2);
    case 'a': {
        // Ports, with their kinds ("%vd") and brackets left out; the last word is the model.
        std::vector<std::string> nodes;
        for (std::size_t i = 1; i + 1 < words.size(); ++i) {
            std::string word = words[i];
            if (word[0] == '%') continue;
            word.erase(std::remove_if(word.begin(), word.end(),
                                      [](char c) {
                                          return c == '[' || c == ']' || c == '(' || c == ')' ||
                                                 c == '~';
                                      }),
                       word.end());
            if (!word.empty() && word != "null") nodes.push_back(word);
        }
        return nodes;
    }
    default:
        return {};
    }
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
        for (const std::string& node : NodesOf(words, models))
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
