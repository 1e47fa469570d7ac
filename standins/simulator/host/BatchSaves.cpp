/*
 * Models which vectors ngspice's batch mode keeps per analysis. The constructor turns the deck's
 * own saves and its output lines into one ordered list, mSaves, in which each name appears once:
 * own saves first under an empty analysis, then each output-line name under the first analysis
 * that named it. mAsked keeps every output-line request, duplicates included. For, SavesAll,
 * SavesNothing, Lost and Unparsed each filter this list for one analysis, comparing analysis names
 * case-blindly. The free functions map analysis cards, descriptions and "status" output onto the
 * names these queries take.
 */
#include "standins/simulator/host/BatchSaves.h"

#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/BatchCards.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace standin::host {

namespace {

using text::Joined;

// Case-blind equality: equal lengths and a case-blind prefix, so "TRAN" is Same as "tran".
bool Same(const std::string& a, const std::string& b) {
    return a.size() == b.size() && gHasPrefix(a, b);
}

bool SavesEverything(const std::string& name) {
    return Same(name, "all") || Same(name, "allv");
}

// As ngspice reads "@device[parameter]" or "@device[parameter,index]" (or a bare "@device").
bool IsSpecial(const std::string& name) {
    // A name without "[" passes; with one, it must end right after the "]", with at most one comma
    // inside: "@m1[id]" and "@m1[id,0]" pass, "@m1[id" and "@m1[id]x" do not.
    if (name.empty() || name[0] != '@') return false;
    const std::size_t open = name.find('[');
    if (open == std::string::npos) return true;
    const std::size_t end = name.find_first_of(",]", open + 1);
    if (end == std::string::npos) return false;
    if (name[end] == ']') return end + 1 == name.size();
    const std::size_t close = name.find(']', end + 1);
    return close != std::string::npos && close + 1 == name.size();
}

// A node named by a number is kept as "V(2)"; the batch mode names it "2".
std::string SavedName(const std::string& vector) {
    // The length above 3 leaves "V()" alone; the test is on the form only, so "v(out)" gives "out"
    // just as "V(2)" gives "2".
    if (vector.size() > 3 && (vector[0] == 'V' || vector[0] == 'v') && vector[1] == '(' &&
        vector.back() == ')')
        return vector.substr(2, vector.size() - 3);
    return vector;
}

} // namespace

TBatchSaves::TBatchSaves(const std::vector<std::string>& own,
                         const std::vector<std::string>& outputLines) {
    // add records each output-line request in mAsked, but puts a name into mSaves only the first
    // time, under the analysis it came with; a later request for another analysis does not widen
    // it.
    const auto add = [this](const std::string& name, const std::string& analysis) {
        if (!analysis.empty()) mAsked.push_back({name, analysis});
        for (const TBatchSave& save : mSaves)
            if (save.msName == name) return;
        mSaves.push_back({name, analysis});
    };
    for (const std::string& name : own)
        add(name, std::string());
    // Counts distinct own names, since add collapses duplicates; Added slices mSaves from here.
    mnOwn = mSaves.size();
    for (const std::string& line : outputLines) {
        const std::vector<std::string> words = gWords(line);
        if (words.empty()) continue;
        const std::string& keyword = words[0];
        std::vector<std::string> vectors;
        std::string analysis;
        if (gHasPrefix(keyword, ".plot") || gHasPrefix(keyword, ".print")) {
            // The second word names the analysis and the rest the vectors; a bare ".print" adds
            // nothing.
            if (words.size() < 2) continue;
            analysis = words[1];
            vectors = gSavedVectors(Joined(words, 2));
            // Plot scale keywords are not vectors, so they are dropped from a ".plot" line's list.
            if (gHasPrefix(keyword, ".plot"))
                vectors.erase(std::remove_if(vectors.begin(), vectors.end(),
                                             [](const std::string& v) {
                                                 return v == "linear" || v == "xlog" ||
                                                        v == "ylog" || v == "loglog";
                                             }),
                              vectors.end());
        } else if (gHasPrefix(keyword, ".four")) {
            // The second word is skipped rather than read as a vector, and the analysis is always
            // transient.
            analysis = "TRAN";
            vectors = gSavedVectors(Joined(words, 2));
        } else if (gHasPrefix(keyword, ".meas")) {
            // A second word of "dc", "ac" or "tran" in any case keeps its spelling; anything else,
            // a measurement name included, means transient.
            analysis = words.size() > 1 && (Same(words[1], "dc") || Same(words[1], "ac") ||
                                            Same(words[1], "tran"))
                           ? words[1]
                           : "TRAN";
            // Its result is not needed: vectors simply stays empty when the line measures nothing
            // kept.
            gMeasuredVectors(line, vectors);
        } else if (gHasPrefix(keyword, ".op")) {
            // ".op" and ".tf" save everything for their own analysis, which SavesAll then reports.
            analysis = "OP";
            vectors = {"all"};
        } else if (gHasPrefix(keyword, ".tf")) {
            analysis = "TF";
            vectors = {"all"};
        }
        for (const std::string& vector : vectors)
            add(vector, analysis);
    }
}

std::vector<TBatchSave> TBatchSaves::Added() const {
    // Own names fill the first mnOwn entries, so the rest are the output lines' saves in order.
    return std::vector<TBatchSave>(mSaves.begin() + static_cast<std::ptrdiff_t>(mnOwn),
                                   mSaves.end());
}

std::vector<TBatchSave> TBatchSaves::For(const std::string& analysis) const {
    std::vector<TBatchSave> saves;
    for (const TBatchSave& save : mSaves)
        if (save.msAnalysis.empty() || Same(save.msAnalysis, analysis)) saves.push_back(save);
    return saves;
}

bool TBatchSaves::SavesAll(const std::string& analysis) const {
    for (const TBatchSave& save : For(analysis))
        if (SavesEverything(save.msName)) return true;
    return false;
}

bool TBatchSaves::SavesNothing(const std::string& analysis) const {
    // With nothing saved at all the deck is not refused, so an empty list gives false.
    return !mSaves.empty() && For(analysis).empty();
}

std::vector<std::string> TBatchSaves::Lost(const std::string& analysis) const {
    std::vector<std::string> lost;
    if (SavesAll(analysis)) return lost;
    const std::vector<TBatchSave> saved = For(analysis);
    for (const TBatchSave& asked : mAsked) {
        // Example: ".print tran v(a)" then ".print ac v(a)" puts "a" in mSaves under tran only;
        // For("ac") lacks it, so Lost("ac") is {"a"}. Each name is listed once.
        if (!Same(asked.msAnalysis, analysis)) continue;
        const auto kept = [&](const TBatchSave& save) { return save.msName == asked.msName; };
        if (std::none_of(saved.begin(), saved.end(), kept) &&
            std::find(lost.begin(), lost.end(), asked.msName) == lost.end())
            lost.push_back(asked.msName);
    }
    return lost;
}

std::vector<std::string> TBatchSaves::Unparsed(const std::string& analysis,
                                               const std::vector<std::string>& vectors,
                                               const std::string& scale) const {
    const bool all = SavesAll(analysis);
    std::vector<std::string> unparsed;
    for (const TBatchSave& save : For(analysis)) {
        // Only the names of the output lines are told of, and "all" and "alli" are always taken.
        if (save.msAnalysis.empty() || SavesEverything(save.msName) || Same(save.msName, "alli"))
            continue;
        // The scale is compared in its saved form, so a scale "V(2)" passes over the save "2".
        if (!scale.empty() && save.msName == SavedName(scale)) continue;
        // Saving everything, the batch mode looks for no name of its own.
        const auto found = [&](const std::string& vector) {
            return SavedName(vector) == save.msName;
        };
        // Unless saving all, a name found among the plot's vectors, compared in saved form, is not
        // reported; "@" device names never are.
        if (!all && std::any_of(vectors.begin(), vectors.end(), found)) continue;
        if (!IsSpecial(save.msName)) unparsed.push_back(save.msName);
    }
    return unparsed;
}

std::string gAnalysisOf(const std::string& word) {
    std::string name = word;
    // One leading dot and every trailing digit go, then the rest is lowered: ".TRAN" and "tran3"
    // give "tran", "dc12" gives "dc", ".options" gives empty.
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.pop_back();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const analyses[] = {"ac",    "dc",    "op",   "tran", "pz", "tf",
                                           "disto", "noise", "sens", "pss",  "sp"};
    for (const char* known : analyses)
        if (name == known) return name;
    return std::string();
}

std::string gAnalysisOfDescription(const std::string& description) {
    static const std::pair<const char*, const char*> analyses[] = {
        {"A.C. Small signal analysis", "ac"},
        {"D.C. Transfer curve analysis", "dc"},
        {"D.C. Operating point analysis", "op"},
        {"Transient analysis", "tran"},
        {"pole-zero analysis", "pz"},
        {"transfer function analysis", "tf"},
        {"Small signal distortion analysis", "disto"},
        {"Noise analysis", "noise"},
        {"Sensitivity analysis", "sens"},
        {"Periodic Steady State analysis", "pss"},
        {"S-Parameters analysis", "sp"},
    };
    // Exact, case-sensitive match on the whole description.
    for (const auto& [text, analysis] : analyses)
        if (description == text) return analysis;
    return std::string();
}

std::vector<TStatusSave> gStatusSaves(const std::vector<std::string>& status) {
    std::vector<TStatusSave> saves;
    for (const std::string& line : status) {
        const std::vector<std::string> words = gWords(line);
        // A line needs a number, the word "save" and a name: "3    save v1#branch" gives 3 and
        // "v1#branch"; a name of several words is rejoined with single blanks.
        if (words.size() < 3 || words[1] != "save") continue;
        char* end = nullptr;
        const long number = std::strtol(words[0].c_str(), &end, 10);
        // The first word must be wholly a number, so "3x" or a header line is skipped.
        if (!end || *end != '\0') continue;
        saves.push_back({static_cast<int>(number), Joined(words, 2)});
    }
    return saves;
}

} // namespace standin::host
