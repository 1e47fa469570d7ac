// What ngspice's batch mode saves for each of a deck's analyses. After reading the deck it saves
// the vectors of each ".print", ".plot", ".four" and ".meas" line for that line's analysis alone,
// and everything for a ".op" or ".tf" line's, after what the deck saved itself (for every
// analysis); a name saved once, for whatever analysis, is not saved again. An analysis for which
// nothing of this applies is not run ("no data saved"), as long as anything is saved at all; an
// analysis saving only what it was named stops on every name it cannot find ("can't parse").
// ngspice's "save" command names no analysis: the host reproduces these rules with it.
#pragma once

#include <string>
#include <vector>

namespace standin::host {

struct TBatchSave {
    std::string msName;     // as ngspice keeps it: "out", "v1#branch", "@m1[id]", "all"
    std::string msAnalysis; // as the line names it ("tran", "OP"); empty: every analysis
};

class TBatchSaves {
public:
    // `own`: the names the deck saved itself, in its order (its ".save" lines, its ".probe" lines
    // and its control blocks' "save" commands); `outputLines` as THostInput holds them.
    TBatchSaves(const std::vector<std::string>& own, const std::vector<std::string>& outputLines);

    // Every save, in ngspice's order.
    const std::vector<TBatchSave>& All() const { return mSaves; }
    // Those of the output lines (which name their analysis).
    std::vector<TBatchSave> Added() const;
    // Those that apply to the analysis ("tran", "AC", ...; told apart regardless of case).
    std::vector<TBatchSave> For(const std::string& analysis) const;
    // Whether the analysis keeps every vector ("all" applies to it).
    bool SavesAll(const std::string& analysis) const;
    // Whether the batch mode refuses to run the analysis: something is saved, nothing for it.
    bool SavesNothing(const std::string& analysis) const;
    // The names the analysis's own output lines name that the batch mode does not save for it:
    // saved first for another analysis. Empty when it keeps everything.
    std::vector<std::string> Lost(const std::string& analysis) const;
    // The names the batch mode warns it cannot parse as a plot of the analysis begins, given the
    // plot's vectors and its scale (empty for a plot without one), in its order.
    std::vector<std::string> Unparsed(const std::string& analysis,
                                      const std::vector<std::string>& vectors,
                                      const std::string& scale) const;

private:
    std::vector<TBatchSave> mSaves;
    std::size_t mnOwn = 0;
    // What each output line asked for, before names saved before were passed over.
    std::vector<TBatchSave> mAsked;
};

// The analysis ngspice names an analysis card or a plot by: ".tran" and "tran3" give "tran";
// empty when it names none.
std::string gAnalysisOf(const std::string& word);

// The analysis ngspice's description names ("Transient analysis" gives "tran"); empty for another.
std::string gAnalysisOfDescription(const std::string& description);

struct TStatusSave {
    int mnNumber = 0; // what "delete" takes
    std::string msName;
};

// The saves in what ngspice's "status" prints ("3    save v1#branch"), in its order.
std::vector<TStatusSave> gStatusSaves(const std::vector<std::string>& status);

} // namespace standin::host
