/*
 * Counts the elements and distinct nodes of an expanded ngspice listing, one line at a time. Line
 * strips the line number and skips the title. It counts each element and feeds its node names,
 * lowered and hashed, into THashSet, which queues hashes and inserts them in batches into one
 * open-addressed table. Elements whose node positions depend on model names wait in mWaiting,
 * since a .model card may come later. Counts drains them, then reads the set's size; gCountCircuit
 * runs that sequence over a whole listing.
 */
#include "standins/simulator/host/CircuitCounts.h"

#include "standins/simulator/core/Text.h"
#include "standins/simulator/host/BatchCards.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

namespace standin::host {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// "    12 : r1 out 0 1k" without its line number; false for a line without one (the circuit's name
// above the listing).
bool WithoutNumber(std::string_view line, std::string_view& text) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos) return false;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    // Requires leading blanks, at least one digit, then exactly " : ", so "    12 : r1 out 0 1k"
    // yields "r1 out 0 1k", while a title such as "my circuit" has no digits and gives false.
    if (i == digits || line.substr(i, 3) != " : ") return false;
    text = line.substr(i + 3);
    return true;
}

// The letters whose nodes stand where they stand whatever words name models.
bool NodesKnownAtOnce(char letter) {
    return std::string_view("rclvibfhwkegax").find(letter) != std::string_view::npos;
}

} // namespace

void TCircuitCounter::THashSet::InsertBatch() {
    // The table grows before any insert so it is at most half full after the whole batch. With
    // 1000 stored, 1024 queued and 2048 slots, 2*2024 = 4048 exceeds 2048, so the size doubles to
    // 4096. Sizes start at 2*kBatch and only double, so they stay powers of two and size - 1 works
    // as a mask.
    if (2 * (mnSize + mBatch.size()) > mSlots.size()) {
        std::size_t size = std::max<std::size_t>(2 * kBatch, mSlots.size());
        while (2 * (mnSize + mBatch.size()) > size)
            size *= 2;
        std::vector<std::uint64_t> slots(size, 0);
        const std::size_t mask = size - 1;
        // Old hashes are placed again by linear probing; none repeats, so no equality test is
        // needed while moving them.
        for (const std::uint64_t kept : mSlots) {
            if (kept == 0) continue;
            std::size_t at = kept & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = kept;
        }
        mSlots.swap(slots);
    }
    const std::size_t mask = mSlots.size() - 1;
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < mBatch.size(); ++i) {
        // Prefetches, for writing, the first slot of the hash sixteen places ahead, using the
        // final mask, which is why growth comes first.
        if (i + kAhead < mBatch.size()) __builtin_prefetch(&mSlots[mBatch[i + kAhead] & mask], 1);
        const std::uint64_t hash = mBatch[i];
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            // An equal hash means the node is already counted. A zero slot ends the probe and
            // takes the hash, and the half-full rule ensures one exists.
            if (mSlots[at] == hash) break;
            if (mSlots[at] == 0) {
                mSlots[at] = hash;
                ++mnSize;
                break;
            }
        }
    }
    mBatch.clear();
}

void TCircuitCounter::Line(std::string_view line) {
    std::string_view text;
    if (!WithoutNumber(line, text)) return;
    // The first line listed is the title.
    if (mbTitle) {
        mbTitle = false;
        return;
    }
    std::size_t at = 0;
    while (at < text.size() && Blank(text[at]))
        ++at;
    if (at == text.size()) return;
    const char letter = text::LowerChar(text[at]);
    if (letter == 'r' || letter == 'c' || letter == 'l' || letter == 'v' || letter == 'i' ||
        letter == 'b') {
        // Two nodes after the name, whatever follows: most of a large circuit, counted without
        // splitting its lines into words or copying more of them than their nodes.
        gCountElement(letter, mElements);
        for (int word = 0; word < 3 && at < text.size(); ++word) {
            const std::size_t begin = at;
            while (at < text.size() && !Blank(text[at]))
                ++at;
            if (word > 0) {
                // msNode is reused across lines, so a node only costs a copy of its own
                // characters; in "r1 out 0 1k", "out" is added and "0" is dropped by AddNode.
                msNode.assign(text.substr(begin, at - begin));
                for (char& c : msNode)
                    c = text::LowerChar(c);
                AddNode(msNode, mNodes);
            }
            while (at < text.size() && Blank(text[at]))
                ++at;
        }
        return;
    }
    msText.assign(text);
    for (char& c : msText)
        c = text::LowerChar(c);
    std::vector<std::string> words = gWords(msText);
    if (words.empty()) return;
    // .model is recorded before the letter test below returns, so a later element can be matched
    // against the lowered model name.
    if (words[0] == ".model" && words.size() > 1) mModels.insert(words[1]);
    // Dot cards and other lines not starting with a letter are not elements.
    if (!std::isalpha(static_cast<unsigned char>(letter))) return;
    gCountElement(letter, mElements);
    // Other letters keep their split words until Counts, because a .model card further down can
    // change which of their words are nodes.
    if (NodesKnownAtOnce(letter))
        AddNodes(words, mNodes);
    else
        mWaiting.push_back(std::move(words));
}

void TCircuitCounter::AddNode(std::string_view node, THashSet& nodes) {
    // Ground is left out as "0" or "gnd", which callers make match by lowering the name first.
    if (!node.empty() && node != "0" && node != "gnd")
        nodes.Insert(std::hash<std::string_view>()(node));
}

void TCircuitCounter::AddNodes(const std::vector<std::string>& words, THashSet& nodes) const {
    for (const std::string& node :
         gElementNodeNames(words, [&](const std::string& w) { return mModels.count(w) > 0; }))
        AddNode(node, nodes);
}

TCircuitCounts TCircuitCounter::Counts() {
    // The waiting elements' nodes join the set; the set counts each once however often asked.
    for (const std::vector<std::string>& words : mWaiting)
        AddNodes(words, mNodes);
    mWaiting.clear();
    TCircuitCounts counts;
    counts.mElements = mElements;
    // Size first inserts any hashes still queued in the batch, so none are missed from the count.
    counts.mnNodes = static_cast<int>(mNodes.Size());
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
