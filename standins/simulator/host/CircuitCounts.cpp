#include "standins/simulator/host/CircuitCounts.h"

#include "standins/simulator/host/BatchCards.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

namespace standin::host {

namespace {


// "    12 : r1 out 0 1k" without its line number, in lower case; false for a line without one (the
// circuit's name above the listing).
bool WithoutNumber(std::string_view line, std::string& text) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos) return false;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == digits || line.substr(i, 3) != " : ") return false;
    text.assign(line.substr(i + 3));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return true;
}

// The letters whose nodes stand where they stand whatever words name models.
bool NodesKnownAtOnce(char letter) {
    return std::string_view("rclvibfhwkegax").find(letter) != std::string_view::npos;
}

} // namespace

void TCircuitCounter::Line(std::string_view line) {
    std::string& text = msText;
    if (!WithoutNumber(line, text)) return;
    // The first line listed is the title.
    if (mbTitle) {
        mbTitle = false;
        return;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    if (at == text.size()) return;
    const char letter = text[at];
    if (letter == 'r' || letter == 'c' || letter == 'l' || letter == 'v' || letter == 'i' ||
        letter == 'b') {
        // Two nodes after the name, whatever follows: most of a large circuit, counted without
        // splitting its lines into words.
        gCountElement(letter, mElements);
        for (int word = 0; word < 3 && at < text.size(); ++word) {
            const std::size_t begin = at;
            while (at < text.size() && !blank(text[at]))
                ++at;
            if (word > 0) AddNode(std::string_view(text).substr(begin, at - begin), mNodes);
            while (at < text.size() && blank(text[at]))
                ++at;
        }
        return;
    }
    std::vector<std::string> words = gWords(text);
    if (words.empty()) return;
    if (words[0] == ".model" && words.size() > 1) mModels.insert(words[1]);
    if (!std::isalpha(static_cast<unsigned char>(letter))) return;
    gCountElement(letter, mElements);
    if (NodesKnownAtOnce(letter))
        AddNodes(words, mNodes);
    else
        mWaiting.push_back(std::move(words));
}

void TCircuitCounter::AddNode(std::string_view node, std::vector<std::uint64_t>& nodes) const {
    if (!node.empty() && node != "0" && node != "gnd")
        nodes.push_back(std::hash<std::string_view>()(node));
}

void TCircuitCounter::AddNodes(const std::vector<std::string>& words,
                               std::vector<std::uint64_t>& nodes) const {
    for (const std::string& node :
         gElementNodeNames(words, [&](const std::string& w) { return mModels.count(w) > 0; }))
        AddNode(node, nodes);
}

TCircuitCounts TCircuitCounter::Counts() const {
    TCircuitCounts counts;
    counts.mElements = mElements;
    std::vector<std::uint64_t> nodes = mNodes;
    for (const std::vector<std::string>& words : mWaiting)
        AddNodes(words, nodes);
    std::sort(nodes.begin(), nodes.end());
    counts.mnNodes =
        static_cast<int>(std::unique(nodes.begin(), nodes.end()) - nodes.begin());
    return counts;
}

TCircuitCounts gCountCircuit(const std::vector<std::string>& listing) {
    TCircuitCounter counter;
    for (const std::string& line : listing)
        counter.Line(line);
    return counter.Counts();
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
