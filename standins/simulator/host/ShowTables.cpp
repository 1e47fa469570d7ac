#include "standins/simulator/host/ShowTables.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>

namespace standin::host {

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A row that names a parameter and has no value for any device yet.
bool IsRowWithoutValues(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return false;
    bool some = false;
    while (in >> word) {
        if (word != "---------") return false;
        some = true;
    }
    return some;
}

} // namespace

std::vector<std::pair<std::string, std::string>>
gDeviceKinds(const std::vector<std::string>& devhelp) {
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const std::string& line : devhelp) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const std::string name = Trim(line.substr(0, colon));
        if (!name.empty() && name.find_first_of(" \t") == std::string::npos)
            kinds.emplace_back(name, Trim(line.substr(colon + 2)));
    }
    return kinds;
}

std::vector<TShowLine>
gOrderShowTables(const std::vector<TShowLine>& lines,
                 const std::vector<std::pair<std::string, std::string>>& kinds) {
    struct THeading {
        std::size_t mnKind;
        bool mbSource; // a source's own table, not its models'
    };
    std::unordered_map<std::string, THeading> headings;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const auto& [name, description] = kinds[k];
        headings.emplace(name + ": " + description,
                         THeading{k, name == "Vsource" || name == "Isource"});
        headings.emplace(name + " models (" + description + ")", THeading{k, false});
    }
    struct TTable {
        std::size_t mnOrder; // what comes before the first table stays first
        std::vector<TShowLine> mLines;
    };
    std::vector<TTable> tables{{0, {}}};
    bool source = false;
    for (const TShowLine& line : lines) {
        const auto heading = line.mbError ? headings.end() : headings.find(Trim(line.msText));
        if (heading != headings.end()) {
            tables.push_back({heading->second.mnKind + 1, {}});
            source = heading->second.mbSource;
        } else if (source && IsRowWithoutValues(line.msText)) {
            continue;
        }
        tables.back().mLines.push_back(line);
    }
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TTable& a, const TTable& b) { return a.mnOrder < b.mnOrder; });
    std::vector<TShowLine> ordered;
    for (TTable& table : tables)
        for (TShowLine& line : table.mLines)
            ordered.push_back(std::move(line));
    return ordered;
}

} // namespace standin::host
