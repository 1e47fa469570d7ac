#include "standins/simulator/host/protection/ProtectedRun.h"

#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/host/protection/CodeGuard.h"
#include "standins/simulator/host/protection/CommandTable.h"
#include "standins/simulator/host/protection/DeckFiles.h"
#include "standins/simulator/host/protection/FileMask.h"
#include "standins/simulator/host/protection/ProcessGuard.h"
#include "standins/simulator/host/protection/ProtectedDeck.h"

#include <algorithm>
#include <cstdlib>

namespace standin::host {

namespace {

// Letters and digits in the names of what protected blocks define: more than a deck can try.
constexpr std::size_t kTagLength = 10;
// Of the name under which ngspice reads a deck whose own name its command line cannot carry.
constexpr std::size_t kDeckNameTagLength = 16;

} // namespace

TProtectedRun::TProtectedRun(TNgspice& ngspice, std::function<void(const std::string&)> print,
                             std::function<void(const std::string&)> printError)
    : mNgspice(ngspice), mPrint(std::move(print)), mPrintError(std::move(printError)) {}

bool TProtectedRun::Guard(std::string& failure) {
    // Nothing of the same account reads this process's memory or descriptors from now on: not a
    // deck's shell command, nor a debugger it starts, even as root. Before ngspice starts: an init
    // file's shell command may leave a program running.
    if (!gDropCapabilities(failure) || !gMakeNotDumpable(failure)) return false;
    // The cipher is loaded before the process loads nothing but ngspice's code models: an init
    // file's library would hold the opened blocks as well as ngspice does.
    gLoadBlockCipher();
    gLoadOnlyCodeModels(mPrintError);
    return true;
}

bool TProtectedRun::Open(const std::string& name, std::vector<std::string> deckLines,
                         std::vector<std::string>& outputLines, std::string& failure) {
    // What could read the opened blocks besides ngspice: a tracer attached before the process
    // became unreadable, or a library of the user's loaded before it loaded only ngspice's own.
    if (gIsTraced()) {
        failure = "The protected blocks are not opened: ngspice's process is traced";
        return false;
    }
    const std::vector<std::string> libraries = gUserLibraries();
    if (!libraries.empty()) {
        failure = "The protected blocks are not opened: ngspice's process holds \"" + libraries[0] +
                  "\", a library from outside the system's folders";
        return false;
    }
    TDeckFiles files;
    if (!files.Read(name, std::move(deckLines), failure)) return false;
    const std::string tag = gRandomTag(kTagLength);
    if (tag.empty()) {
        failure = "The protected blocks are not opened: " + gRandomTagFailure();
        return false;
    }
    TProtectedNames names = gHideProtectedNames(files.mFiles, files.mOrder, tag);
    if (!names.msRefusal.empty()) {
        failure = names.msRefusal;
        return false;
    }
    names.mBlockWords = gWordsUnknownToNgspice(names.mBlockWords);
    mMask = TOutputMask(names);
    mNgspice.SetHidden([this](const std::string& vector) { return mMask.IsHidden(vector); });
    gMaskWrittenFiles(&mMask);
    std::string error;
    TCommandHooks hooks;
    hooks.msTag = tag;
    hooks.mReport = mPrintError;
    hooks.mAfterAnalysis = [this] { TakeOutHiddenVectors(); };
    if (!gGuardCommands(std::move(hooks), error)) {
        failure = "ngspice cannot be run safely: " + error;
        return false;
    }

    // The blocks' output lines are not run; those of a block of plain text take their places
    // among the netlist's.
    const TDeckFile& deck = files.mFiles[0];
    std::vector<std::string> output;
    const std::string marker = std::string(kProtectedBlockOutput) + " ";
    for (std::string& line : outputLines) {
        if (line.compare(0, marker.size(), marker) != 0) {
            output.push_back(std::move(line));
            continue;
        }
        const std::size_t index = std::strtoul(line.c_str() + marker.size(), nullptr, 10);
        if (index >= deck.mBlocks.size()) continue;
        if (deck.mBlocks[index].mbDecrypted) {
            names.mbOutputLeftOut =
                names.mbOutputLeftOut ||
                !gOutputLinesOf(deck.mLines, deck.mBlocks[index].mnFirst, deck.mBlocks[index].mnEnd)
                     .empty();
            continue;
        }
        for (std::string& own :
             gOutputLinesOf(deck.mLines, deck.mBlocks[index].mnFirst, deck.mBlocks[index].mnEnd))
            output.push_back(std::move(own));
    }
    outputLines.swap(output);

    // ngspice reads every file from memory; the deck under a name its command line can carry.
    mpReadGuard = std::make_unique<TReadGuard>(mMask.Tag(), mPrintError);
    msDeckName = name;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return c == '\'' || static_cast<unsigned char>(c) < 0x20; })) {
        const std::string deckTag = gRandomTag(kDeckNameTagLength);
        if (deckTag.empty()) {
            failure = gRandomTagFailure();
            return false;
        }
        msDeckName = "/dev/null/vkn-deck-" + deckTag;
    }
    for (std::size_t i = 0; i < files.mFiles.size(); ++i) {
        TDeckFile& file = files.mFiles[i];
        std::string text;
        for (const std::string& line : file.mLines)
            text += line + "\n";
        std::vector<std::string>().swap(file.mLines);
        if (i == 0 && msDeckName != name && !mpReadGuard->Prepare(name, text, true, error)) {
            failure = error;
            return false;
        }
        if (!mpReadGuard->Prepare(i == 0 ? msDeckName : file.msPath, std::move(text), i == 0,
                                  error)) {
            failure = error;
            return false;
        }
    }
    gGuardReads(mpReadGuard.get());
    if (!mOwnOutput.Start(mMask, error)) {
        failure = error;
        return false;
    }
    if (names.mbOutputLeftOut) mPrint("Note: the output requests of a protected block are not run");
    // Whatever names it gives: which of them a block has is the block's to keep.
    if (names.mbDeckGlobal)
        mPrint("Note: a deck's .global reaches a protected block only at names the block declares "
               "global");
    return true;
}

void TProtectedRun::TakeOutHiddenVectors() {
    const TNgspice::TQuiet quiet(mNgspice);
    const std::string current = mNgspice.CurrentPlot();
    bool changed = false;
    bool currentGone = false;
    for (const std::string& plot : mNgspice.Plots()) {
        const std::vector<std::string> hidden = mNgspice.HiddenVectors(plot);
        if (hidden.empty()) continue;
        changed = true;
        gCallOriginal("setplot", {plot});
        const std::vector<std::string> kept = mNgspice.Vectors(plot);
        // A plot of the blocks' vectors alone goes whole.
        if (kept.empty()) {
            gCallOriginal("destroy", {plot});
            currentGone = currentGone || plot == current;
            continue;
        }
        // ngspice will not take a plot's scale out of it: one of the deck's takes its place first.
        // Only a bias point's can be the blocks' ("save alli" may make a block's current its
        // scale), and all its vectors are as long.
        const auto scale = mScales.find(plot);
        if (scale != mScales.end() &&
            std::find(hidden.begin(), hidden.end(), scale->second) != hidden.end())
            gCallOriginal("setscale", {kept.front()});
        gCallOriginal("unlet", hidden);
    }
    if (changed && !current.empty() && !currentGone) gCallOriginal("setplot", {current});
}

} // namespace standin::host
