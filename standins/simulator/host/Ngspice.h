// The one adapter over ngspice's shared library, in the host process. ngspice is initialised
// once, is given one deck and runs everything on the calling thread, as its batch mode does:
// its callbacks come on that thread, inside the calls below, and go to the listener. ngspice is
// told when an analysis begins but not asked for its points as they are computed: that callback
// ends the process when an analysis has no vectors (an empty circuit), which the batch program
// survives.
//
// Thread rule: one thread, the host's main thread. The one thread of ngspice's own that a deck can
// start (its controls held by "set controlswait" until a background run ends, which never
// comes here) only announces itself: what reaches the callbacks from any thread but the one that
// called Init is dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace standin::host {

class TNgspiceListener {
public:
    virtual ~TNgspiceListener() = default;
    // One line, without ngspice's "stdout "/"stderr " mark; `error` for the standard error.
    virtual void OnOutput(std::string_view line, bool error) = 0;
    // "tran: 45.2%", "op", "--ready--".
    virtual void OnStatus(std::string_view text) = 0;
    // An analysis begins; `plot` is its plot's name ("tran1", "ac2", "op1"), with the vectors it
    // keeps and its scale ("time"; what ngspice takes for one in a plot that has none).
    virtual void OnAnalysis(std::string_view plot, const std::vector<std::string>& vectors,
                            std::string_view scale) = 0;
    // ngspice cannot go on: `quit` for the "quit" command, else an error it cannot recover from.
    virtual void OnExit(int status, bool quit) = 0;
};

class TNgspice {
public:
    explicit TNgspice(TNgspiceListener& listener) : mListener(listener) {}
    TNgspice(const TNgspice&) = delete;
    TNgspice& operator=(const TNgspice&) = delete;

    void Init();
    // ngspice reads the deck file and runs it: the circuit, then its control blocks' commands.
    // False when the path cannot be given to ngspice's command line.
    bool Source(const std::string& path);
    // One command line, as typed at ngspice's prompt.
    void Command(const std::string& command);
    // While one lives, what ngspice prints reaches no listener, only `said` when it is given: what
    // the host asks of ngspice for itself (a variable, the vectors of its result files, the removal
    // of a block's vectors) is no part of the run's log.
    class TQuiet {
    public:
        explicit TQuiet(const TNgspice& ngspice, std::vector<std::string>* said = nullptr)
            : mNgspice(ngspice), mpOuter(ngspice.mpSaid), mbOuter(ngspice.mbQuiet) {
            mNgspice.mpSaid = said;
            mNgspice.mbQuiet = true;
        }
        ~TQuiet() {
            mNgspice.mpSaid = mpOuter;
            mNgspice.mbQuiet = mbOuter;
        }
        TQuiet(const TQuiet&) = delete;
        TQuiet& operator=(const TQuiet&) = delete;

    private:
        const TNgspice& mNgspice;
        std::vector<std::string>* mpOuter;
        bool mbOuter;
    };

    // Whether ngspice asked to be let go (OnExit); nothing is said to it afterwards.
    bool HasExited() const { return mbExited; }
    // Vectors this tells apart are left out of Vectors and Vector: a protected block's own.
    void SetHidden(std::function<bool(const std::string&)> hidden) { mHidden = std::move(hidden); }

    // The plots, the latest first.
    std::vector<std::string> Plots() const;
    // The current plot's name, or "".
    std::string CurrentPlot() const;
    // A plot's vectors, in the order ngspice keeps them.
    std::vector<std::string> Vectors(const std::string& plot) const;
    // A plot's vectors that SetHidden tells apart.
    std::vector<std::string> HiddenVectors(const std::string& plot) const;
    struct TVector {
        int mnType = 0;                    // ngspice's vector type: 3 voltage, 4 current
        const double* mpReal = nullptr;    // one of the two, ngspice's own
        const double* mpComplex = nullptr; // pairs: real, imaginary
        int mnLength = 0;
    };
    // False when there is no such vector or it is empty (its type and length are given then).
    // The data stay valid until the next call into ngspice.
    bool Vector(const std::string& name, TVector& vector) const;
    // Each of a plot's vectors in order, as Vector finds it (`found` false where Vector is false):
    // one pass, with no copy of the names, for a plot of millions. The name and the data stay
    // valid until the next call into ngspice.
    void ForEachVector(const std::string& plot,
                       const std::function<void(std::string_view name, bool found,
                                                const TVector& vector)>& visit) const;

private:
    friend struct TNgspiceTrampolines;
    TNgspiceListener& mListener;
    std::thread::id mOwner;
    bool mbExited = false;
    std::function<bool(const std::string&)> mHidden;
    // What TQuiet asks for.
    mutable bool mbQuiet = false;
    mutable std::vector<std::string>* mpSaid = nullptr;
};

} // namespace standin::host
