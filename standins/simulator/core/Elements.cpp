/*
 * Sorts netlist elements by the first letter of their names and finds where the parts of an
 * element's statement stand. gElementKind gives the kind that gCountElement tallies, and
 * gElementClass and gElementClassNodes give a device class and node count for the letters that
 * have one. gElementLine chooses, by letter, the word indices of the nodes, the model and the
 * elements a line depends on, and returns none when the line is too short. gElementNodeNames turns
 * those indices into names and reads code models and the 'p' and 'n' letters on its own. Both take
 * the caller's isModel test, because where a model's name stands decides how many nodes some
 * devices have.
 */
#include "standins/simulator/core/Elements.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace standin {

namespace {

// A word that stands where a controlling node would: no keyword, expression or value.
bool IsPlainNode(const std::string& word) {
    // Words that can follow a controlled source's output nodes: such a word, or one holding '=', a
    // bracket or a quote, starts an expression rather than naming a controlling node.
    static const std::set<std::string> keywords = {"poly",    "value", "vol", "cur",    "table",
                                                   "laplace", "freq",  "ch",  "smooth", "nand",
                                                   "nor",     "and",   "or"};
    return !word.empty() && word.find_first_of("=({'\"") == std::string::npos &&
           !keywords.count(word);
}

// "poly(2)" -> 2; 0 when the word is no polynomial's order.
std::size_t PolyOrder(const std::string& word) {
    // "poly(" plus at least one digit plus ")" is 7 characters, so "poly()" gives 0; "poly(12)"
    // reads its digits at 5 and 6, giving 1, then 12.
    if (word.size() < 7 || word.compare(0, 5, "poly(") != 0 || word.back() != ')') return 0;
    std::size_t order = 0;
    for (std::size_t i = 5; i + 1 < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return 0;
        order = order * 10 + static_cast<std::size_t>(word[i] - '0');
        // An order over 1000 counts as none, which bounds the index ranges built from it.
        if (order > 1000) return 0;
    }
    return order;
}

// Appends first up to but not including end; nothing when end <= first.
void AddRange(std::vector<std::size_t>& to, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
        to.push_back(i);
}

} // namespace

TeElementKind gElementKind(char letter) {
    switch (letter) {
    case 'r': case 'c': case 'l': case 'k': case 't': case 'o': case 'u': case 'p': case 'y':
        return TeElementKind::kPassive;
    case 'v': case 'i':
        return TeElementKind::kIndependentSource;
    case 'e': case 'f': case 'g': case 'h': case 'b':
        return TeElementKind::kControlledSource;
    case 'd': case 'q': case 'j': case 'm': case 'z': case 's': case 'w': case 'a': case 'n':
        return TeElementKind::kActive;
    default:
        return TeElementKind::kOther;
    }
}

void gCountElement(char letter, TElementCounts& counts) {
    ++counts.mnTotal;
    switch (gElementKind(letter)) {
    case TeElementKind::kPassive:
        ++counts.mnPassive;
        break;
    case TeElementKind::kIndependentSource:
        ++counts.mnIndependentSources;
        break;
    case TeElementKind::kControlledSource:
        ++counts.mnControlledSources;
        break;
    case TeElementKind::kActive:
        ++counts.mnActive;
        break;
    case TeElementKind::kOther:
        break;
    }
}

std::string_view gElementClass(char letter) {
    switch (letter) {
    case 'r': return "resistor";
    case 'c': return "capacitor";
    case 'l': return "inductor";
    case 'v': return "vsource";
    case 'i': return "isource";
    case 'd': return "diode";
    case 'q': return "bjt";
    case 'm': return "mos1";
    case 'j': return "jfet";
    default: return std::string_view();
    }
}

std::size_t gElementClassNodes(char letter) {
    switch (letter) {
    case 'r': case 'c': case 'l': case 'v': case 'i': case 'd':
        return 2;
    case 'q': case 'j':
        return 3;
    case 'm':
        return 4;
    default:
        return 0;
    }
}

TElementLine gElementLine(const std::vector<std::string>& words,
                          const std::function<bool(const std::string&)>& isModel) {
    TElementLine line;
    // An empty statement stays unknown, with no indices.
    if (words.empty() || words[0].empty()) return line;
    const std::size_t size = words.size();
    // The first `count` words after the name are nodes.
    const auto nodes = [&](std::size_t count) {
        // Two nodes need the name plus two words (size 3 or more), giving indices 1 and 2.
        if (size < count + 1) return false;
        AddRange(line.mNodes, 1, count + 1);
        return true;
    };
    // Nodes up to the model's name, at most `most`; `plain` of them when no word names a model
    // the netlist defines, the model then standing after them where `modelFollows`.
    const auto untilModel = [&](std::size_t most, std::size_t plain, bool modelFollows) {
        // The first word among 1 to most+1 that names a model ends the nodes: "q1 c b e mod" finds
        // it at 4, giving nodes 1 to 3 and model 4. With no such word, `plain` nodes are taken.
        for (std::size_t i = 1; i < size && i <= most + 1; ++i)
            if (isModel(words[i])) {
                AddRange(line.mNodes, 1, i);
                line.mnModel = i;
                return true;
            }
        if (!nodes(plain)) return false;
        if (modelFollows && size > plain + 1) line.mnModel = plain + 1;
        return true;
    };
    switch (words[0][0]) {
    case 'r':
    case 'c':
    case 'l':
        line.mbKnown = nodes(2);
        if (line.mbKnown && size > 3 && isModel(words[3])) line.mnModel = 3;
        break;
    case 'v':
    case 'i':
    case 'b':
        line.mbKnown = nodes(2);
        break;
    case 'f':
    case 'h':
        line.mbKnown = nodes(2) && size > 3;
        if (!line.mbKnown) break;
        // With "poly(n)", the n controlling sources' names follow from word 4, clipped to the
        // words given: "f1 a b poly(2) v1 v2 ..." gives elements 4 and 5; otherwise word 3 names
        // the one source.
        if (const std::size_t order = PolyOrder(words[3]))
            AddRange(line.mElements, 4, std::min(size, 4 + order));
        else
            line.mElements.push_back(3);
        break;
    case 'w':
        line.mbKnown = nodes(2) && size > 3;
        if (!line.mbKnown) break;
        line.mElements.push_back(3);
        if (size > 4) line.mnModel = 4;
        break;
    case 'k':
        // Every word between the name and the last one (the coupling value) names an inductor: "k1
        // l1 l2 0.9" gives elements 1 and 2.
        line.mbKnown = size > 3;
        if (line.mbKnown) AddRange(line.mElements, 1, size - 1);
        break;
    case 'e':
    case 'g':
        line.mbKnown = nodes(2);
        if (!line.mbKnown || size < 4) break;
        // With "poly(n)", 2n controlling nodes follow from word 4; otherwise words 3 and 4 are
        // nodes only when both are plain and a sixth word follows, as in "e1 a b c d 2".
        if (const std::size_t order = PolyOrder(words[3]))
            AddRange(line.mNodes, 4, std::min(size, 4 + 2 * order));
        else if (size > 5 && IsPlainNode(words[3]) && IsPlainNode(words[4]))
            AddRange(line.mNodes, 3, 5);
        break;
    case 'd':
        line.mbKnown = untilModel(3, 2, true);
        break;
    case 'q':
        line.mbKnown = untilModel(5, 3, true);
        break;
    case 'j':
    case 'z':
    case 'u':
        line.mbKnown = untilModel(3, 3, true);
        break;
    case 'm':
        line.mbKnown = untilModel(7, 4, true);
        break;
    case 's':
    case 'o':
    case 'y':
        line.mbKnown = untilModel(4, 4, true);
        break;
    case 't':
        line.mbKnown = untilModel(4, 4, false);
        break;
    case 'x': {
        // The subcircuit's name is the last word before its parameters.
        std::size_t end = size;
        // The first "params:" or word with '=' ends the nodes: "x1 a b sub r=1" gives end 4, so
        // nodes 1 and 2 and subcircuit 3; at least one word after the name is needed.
        for (std::size_t i = 1; i < size; ++i)
            if (words[i] == "params:" || words[i].find('=') != std::string::npos) {
                end = i;
                break;
            }
        line.mbKnown = end >= 2;
        if (!line.mbKnown) break;
        AddRange(line.mNodes, 1, end - 1);
        line.mnModel = end - 1;
        break;
    }
    default:
        break;
    }
    // A line found short after its nodes were added (an 'f' line of three words) keeps none of
    // them.
    if (!line.mbKnown) {
        line.mNodes.clear();
        line.mElements.clear();
        line.mnModel = 0;
    }
    return line;
}

std::vector<std::string> gElementNodeNames(const std::vector<std::string>& words,
                                           const std::function<bool(const std::string&)>& isModel) {
    std::vector<std::string> names;
    if (words.empty() || words[0].empty()) return names;
    const char letter = words[0][0];
    if (letter == 'a') {
        // Ports, with their kinds ("%vd") and brackets left out; the last word is the model.
        for (std::size_t i = 1; i + 1 < words.size(); ++i) {
            std::string word = words[i];
            if (word[0] == '%') continue;
            word.erase(std::remove_if(word.begin(), word.end(),
                                      [](char c) {
                                          return c == '[' || c == ']' || c == '(' || c == ')' ||
                                                 c == '~';
                                      }),
                       word.end());
            // Ports named "null" are left out.
            if (!word.empty() && word != "null") names.push_back(word);
        }
        return names;
    }
    if (letter == 'p' || letter == 'n') {
        // Nodes up to the model's name.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (isModel(words[i])) return names;
            names.push_back(words[i]);
        }
        // With no word naming a model, only the first two words count as nodes.
        names.resize(std::min<std::size_t>(names.size(), 2));
        return names;
    }
    // A subcircuit instance's ports are its subcircuit's nodes, not its own.
    if (letter == 'x') return names;
    // The remaining letters take gElementLine's node indices; a letter it does not read gives no
    // names.
    for (const std::size_t i : gElementLine(words, isModel).mNodes)
        names.push_back(words[i]);
    return names;
}

} // namespace standin
