/*
 * Renames what the encrypted protected blocks of a deck define, editing the deck's lines in place,
 * and returns what an output mask must still hide. THider runs four passes in a fixed order. Read
 * groups lines into statements, joining '+' continuations and skipping the title, comments and
 * control sections, and builds the subcircuit scopes. Collect gathers globals, model names and
 * every word that statements outside the blocks use. Decide gives new names to the blocks' models,
 * elements and nodes that nothing outside shares, and Rename writes those names into the lines.
 * Each new name carries kUnsavedPrefix, the tag and a counter, so no two names within a run are
 * the same.
 */
#include "standins/simulator/host/ProtectedDeck.h"

#include "standins/simulator/core/Elements.h"
#include "standins/simulator/core/Netlist.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <sys/random.h>

namespace standin::host {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string LowerText(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

// Carriage return counts as blank, so lines ending in CR LF split the same way as lines ending in
// LF.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Where words of expressions and references end.
bool IsSeparator(char c) {
    return IsBlank(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '{' || c == '}' ||
           c == '\'' || c == '"' || c == '*' || c == '/' || c == '+' || c == '-' || c == '^' ||
           c == '<' || c == '>' || c == '!' || c == '&' || c == '|' || c == '?' || c == ':' ||
           c == ';';
}

// True only for all-digit words, such as the numbered node "12"; an empty word is not numeric.
bool IsNumeric(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Records a word together with its place in the deck, so an edit replaces exactly its characters;
// every comparison uses the lower-case copy.
struct TWord {
    std::size_t mnLine = 0;
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
    std::string msLower;
};

// A place of a line in a statement: [mnBegin, mnEnd) of line mnLine is its text.
struct TPiece {
    std::size_t mnLine = 0;
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
};

// One statement with all its continuation lines. mnScope indexes mScopes: 0 for the top level,
// otherwise the subcircuit the statement is written in.
struct TStatement {
    std::vector<TWord> mWords;
    std::vector<TPiece> mPieces;
    bool mbInBlock = false;
    int mnScope = 0;
};

struct TScope {
    int mnParent = -1;
    // Defined inside a block: every name of it is the block's.
    bool mbInBlock = false;
    std::set<std::string> mPorts;
    // Words of its statements outside blocks: what the rest of the deck shares with it.
    std::set<std::string> mShared;
    bool mbUnknownInBlock = false;
    // Each map holds old lower-case names and their new names, for what the blocks define in this
    // scope.
    std::map<std::string, std::string> mNodes;
    std::map<std::string, std::string> mElements;
    std::map<std::string, std::string> mModels;
};

// Calls `take(begin, end)` for each run of `text` between characters that `separates`.
template <typename TSeparates, typename TTake>
void ForEachPiece(std::string_view text, TSeparates&& separates, TTake&& take) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separates(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !separates(text[i]))
            ++i;
        if (i > start) take(start, i);
    }
}

void SplitWords(std::string_view text, std::size_t line, std::size_t offset,
                std::vector<TWord>& words) {
    ForEachPiece(text, IsBlank, [&](std::size_t begin, std::size_t end) {
        words.push_back({line, offset + begin, offset + end, LowerText(text.substr(begin, end - begin))});
    });
}

// The pieces of `word` that separators part ("v(a,b)" gives "v", "a", "b").
void ForEachToken(const std::string& text, const std::function<void(const std::string&)>& take) {
    ForEachPiece(text, IsSeparator,
                 [&](std::size_t begin, std::size_t end) { take(text.substr(begin, end - begin)); });
}

// Words arrive already lower case, so an element line is one whose first word starts with a
// letter; dot commands are excluded.
bool IsElementWord(const std::string& word) {
    return !word.empty() && word[0] >= 'a' && word[0] <= 'z';
}

class THider {
public:
    THider(std::vector<std::string>& lines, const std::vector<TOpenedBlock>& blocks,
           const std::string& tag)
        : mLines(lines), mBlocks(blocks), msTag(tag) {}

    TProtectedNames Run();

private:
    // Only encrypted text is hidden: a plain block keeps nothing from a reader of its file.
    bool InBlock(std::size_t line) const {
        for (const TOpenedBlock& block : mBlocks)
            if (block.mbDecrypted && line >= block.mnFirst && line < block.mnEnd) return true;
        return false;
    }
    void Read();
    void Collect();
    void Decide();
    void Rename();
    std::string NewName(const std::string& prefix) {
        // With prefix "r", tag "ab" and counter 3 this gives "r", then kUnsavedPrefix, then
        // "ab_3". The prefix keeps an element's first letter, which decides its kind.
        return prefix + std::string(kUnsavedPrefix) + msTag + "_" + std::to_string(++mnNames);
    }
    const std::string* FindModel(int scope, const std::string& name) const {
        // Walks out through the parent scopes to the top level, so the innermost definition of a
        // model wins.
        for (int s = scope; s >= 0; s = mScopes[static_cast<std::size_t>(s)].mnParent) {
            const auto& models = mScopes[static_cast<std::size_t>(s)].mModels;
            const auto it = models.find(name);
            if (it != models.end()) return &it->second;
        }
        return nullptr;
    }
    bool IsModel(const std::string& word) const { return mModelNames.count(word) > 0; }
    // Where an element statement's parts stand; `words` receives its words.
    TElementLine PartsOf(const TStatement& statement, std::vector<std::string>& words) const {
        for (const TWord& word : statement.mWords)
            words.push_back(word.msLower);
        return gElementLine(words, [this](const std::string& w) { return IsModel(w); });
    }
    void Edit(const TWord& word, const std::string& text) {
        mEdits.push_back({word.mnLine, word.mnBegin, word.mnEnd, text});
    }
    // Renames the arguments of "v(...)" (nodes) and "i(...)" (elements) in a statement's text.
    void RenameProbes(const TStatement& statement, const TScope& scope);
    // Renames the scope's nodes among the pieces of a word of a line this reader cannot place
    // ("[in", "%vd(a", "b)]"): only named nodes are in its map then.
    void RenameNodesIn(const TWord& word, const TScope& scope);

    struct TEdit {
        std::size_t mnLine;
        std::size_t mnBegin;
        std::size_t mnEnd;
        std::string msText;
    };

    std::vector<std::string>& mLines;
    const std::vector<TOpenedBlock>& mBlocks;
    const std::string& msTag;
    std::vector<TStatement> mStatements;
    std::vector<TScope> mScopes;
    std::set<std::string> mGlobals{"0", "gnd"};
    std::set<std::string> mModelNames;
    // Words of every element outside the blocks, in any subcircuit: a model is seen everywhere.
    std::set<std::string> mSharedEverywhere;
    std::set<std::string> mHidden;
    std::vector<TEdit> mEdits;
    int mnNames = 0;
};

void THider::Read() {
    mScopes.push_back(TScope());
    // The stack of open scopes; the next statement belongs to the one on top.
    std::vector<int> open{0};
    bool control = false;
    TStatement* current = nullptr;
    // The title is no statement.
    for (std::size_t i = 1; i < mLines.size(); ++i) {
        const std::string& line = mLines[i];
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const std::string stripped = gStripLineComment(line.substr(first));
        // A continuation may follow a comment.
        if (stripped.empty() || stripped[0] == '*') continue;
        const std::string word = LowerText(stripped.substr(0, stripped.find_first_of(" \t")));
        // Control sections hold commands, not circuit, and a continuation line after one has no
        // statement to join.
        if (control) {
            if (word == ".endc") control = false;
            current = nullptr;
            continue;
        }
        if (word == ".control") {
            control = true;
            current = nullptr;
            continue;
        }
        // A continuation line adds its words after the '+' to the latest statement. After a
        // control section or .prot/.unprot there is no such statement, so the line is dropped.
        if (stripped[0] == '+') {
            if (current) {
                current->mPieces.push_back({i, first + 1, first + stripped.size()});
                SplitWords(std::string_view(stripped).substr(1), i, first + 1, current->mWords);
            }
            continue;
        }
        if (word == ".end") break;
        if (word == ".prot" || word == ".unprot") {
            current = nullptr;
            continue;
        }
        mStatements.emplace_back();
        current = &mStatements.back();
        current->mbInBlock = InBlock(i);
        current->mnScope = open.back();
        current->mPieces.push_back({i, first, first + stripped.size()});
        SplitWords(stripped, i, first, current->mWords);
        if (word == ".subckt") {
            TScope scope;
            scope.mnParent = open.back();
            // A subcircuit defined inside a block, or nested inside such a subcircuit, belongs
            // wholly to the block.
            scope.mbInBlock = current->mbInBlock || mScopes[static_cast<std::size_t>(open.back())].mbInBlock;
            open.push_back(static_cast<int>(mScopes.size()));
            mScopes.push_back(std::move(scope));
        } else if (word == ".ends" && open.size() > 1) {
            open.pop_back();
        }
    }
    // The ports of each subcircuit, once all statements are read.
    int next = 1;
    // .subckt statements come in the order Read created their scopes, so the nth one found here is
    // scope n.
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty() || s.mWords[0].msLower != ".subckt") continue;
        TScope& scope = mScopes[static_cast<std::size_t>(next++)];
        for (std::size_t w = 2; w < s.mWords.size(); ++w) {
            const std::string& port = s.mWords[w].msLower;
            // Ports end at "params:" or at the first name=value: ".subckt amp a b params: w=1" has
            // ports a and b.
            if (port == "params:" || port.find('=') != std::string::npos) break;
            scope.mPorts.insert(port);
        }
    }
}

void THider::Collect() {
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty()) continue;
        const std::string& first = s.mWords[0].msLower;
        // Global nodes are never renamed; "0" and "gnd" start out global.
        if (first == ".global")
            for (std::size_t w = 1; w < s.mWords.size(); ++w)
                mGlobals.insert(s.mWords[w].msLower);
        if (first == ".model" && s.mWords.size() > 1) mModelNames.insert(s.mWords[1].msLower);
    }
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty() || s.mbInBlock) continue;
        const std::string& first = s.mWords[0].msLower;
        // What connects the circuit is shared; an output request asks for what it names.
        const bool element = IsElementWord(first);
        if (!element && first != ".model" && first != ".subckt") continue;
        TScope& scope = mScopes[static_cast<std::size_t>(s.mnScope)];
        // Every token counts, split at separators: "v(a,b)" shares v, a and b, both within its own
        // scope and across all scopes.
        for (const TWord& word : s.mWords)
            ForEachToken(word.msLower, [&](const std::string& token) {
                scope.mShared.insert(token);
                mSharedEverywhere.insert(token);
            });
        if (first == ".model" && s.mWords.size() > 1) mSharedEverywhere.insert(s.mWords[1].msLower);
    }
}

void THider::Decide() {
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mWords.empty()) continue;
        TScope& scope = mScopes[static_cast<std::size_t>(s.mnScope)];
        const std::string& first = s.mWords[0].msLower;
        // Nothing is shared in a scope defined inside a block, since no outside statement can
        // refer to what is in it.
        const auto shared = [&](const std::string& name) {
            return !scope.mbInBlock && scope.mShared.count(name) > 0;
        };
        if (first == ".model" && s.mWords.size() > 1) {
            const std::string& name = s.mWords[1].msLower;
            // A model of the top level, or of a subcircuit outside the blocks, is seen by
            // subcircuits everywhere.
            if (!scope.mbInBlock && mSharedEverywhere.count(name)) continue;
            // The first definition in a scope fixes the name, and a later duplicate reuses it.
            if (!scope.mModels.count(name)) scope.mModels[name] = NewName("");
            continue;
        }
        // For ".meas tran delay ..." the measurement name "delay" is the third word. It is only
        // hidden in output, never renamed.
        if ((first == ".meas" || first == ".measure") && s.mWords.size() > 2)
            mHidden.insert(s.mWords[2].msLower);
        // A subcircuit name stays visible when any outside statement uses it, for example an
        // instance line.
        if (first == ".subckt" && s.mWords.size() > 1 &&
            !mSharedEverywhere.count(s.mWords[1].msLower))
            mHidden.insert(s.mWords[1].msLower);
        if (!IsElementWord(first)) continue;
        std::vector<std::string> words;
        const TElementLine parts = PartsOf(s, words);
        // An element line whose layout is unknown marks its scope; that scope's numbered nodes are
        // unnamed again below.
        if (!parts.mbKnown) scope.mbUnknownInBlock = true;
        // An element is renamed unless outside statements of its scope use its name; "r1" becomes
        // "r" followed by the new name.
        if (!shared(first) && !scope.mElements.count(first))
            scope.mElements[first] = NewName(std::string(1, first[0]));
        for (const std::size_t n : parts.mNodes) {
            const std::string& node = words[n];
            // Global nodes, ports (wired from outside), shared nodes and nodes already named are
            // all skipped.
            if (mGlobals.count(node) || scope.mPorts.count(node) || shared(node) ||
                scope.mNodes.count(node))
                continue;
            scope.mNodes[node] = NewName("");
        }
    }
    // A line whose nodes this reader cannot place might name a numbered node it would miss.
    for (TScope& scope : mScopes) {
        if (!scope.mbUnknownInBlock) continue;
        for (auto it = scope.mNodes.begin(); it != scope.mNodes.end();)
            it = IsNumeric(it->first) ? scope.mNodes.erase(it) : std::next(it);
    }
}

void THider::RenameProbes(const TStatement& statement, const TScope& scope) {
    for (const TPiece& piece : statement.mPieces) {
        const std::string& line = mLines[piece.mnLine];
        // j + 1 < end keeps the '(' that follows the letter inside the piece.
        for (std::size_t j = piece.mnBegin; j + 1 < piece.mnEnd; ++j) {
            const char kind = Lower(line[j]);
            if ((kind != 'v' && kind != 'i') || line[j + 1] != '(') continue;
            // The letter must begin a word: in "dv(a)" the v belongs to "dv" and does not start a
            // probe.
            if (j > piece.mnBegin && !IsSeparator(line[j - 1])) continue;
            const auto& names = kind == 'v' ? scope.mNodes : scope.mElements;
            std::size_t k = j + 2;
            // Arguments are split at blanks and commas up to ')', so "v(a, b)" looks up a and b. A
            // nested '(' ends an argument, and an empty one stops the scan.
            while (k < piece.mnEnd && line[k] != ')') {
                while (k < piece.mnEnd && (IsBlank(line[k]) || line[k] == ','))
                    ++k;
                const std::size_t start = k;
                while (k < piece.mnEnd && !IsBlank(line[k]) && line[k] != ',' && line[k] != ')' &&
                       line[k] != '(')
                    ++k;
                if (k == start) break;
                const auto it = names.find(LowerText(std::string_view(line).substr(start, k - start)));
                if (it != names.end()) mEdits.push_back({piece.mnLine, start, k, it->second});
            }
        }
    }
}

void THider::RenameNodesIn(const TWord& word, const TScope& scope) {
    const std::string& text = word.msLower;
    // Brackets, percent and tilde also separate here, so "%vd(a" yields "vd" and "a".
    const auto separates = [](char c) {
        return IsSeparator(c) || c == '[' || c == ']' || c == '%' || c == '~';
    };
    ForEachPiece(text, separates, [&](std::size_t begin, std::size_t end) {
        const auto it = scope.mNodes.find(text.substr(begin, end - begin));
        if (it != scope.mNodes.end())
            mEdits.push_back({word.mnLine, word.mnBegin + begin, word.mnBegin + end, it->second});
    });
}

void THider::Rename() {
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mWords.empty()) continue;
        const TScope& scope = mScopes[static_cast<std::size_t>(s.mnScope)];
        const std::string& first = s.mWords[0].msLower;
        // Probe edits can cover the same characters as the word edits below; the overlap check
        // after sorting keeps only one of them.
        RenameProbes(s, scope);
        const auto renameModel = [&](const TWord& word) {
            if (const std::string* name = FindModel(s.mnScope, word.msLower)) Edit(word, *name);
        };
        if (first == ".model") {
            if (s.mWords.size() > 1) renameModel(s.mWords[1]);
            continue;
        }
        if (!IsElementWord(first)) continue;
        std::vector<std::string> words;
        const TElementLine parts = PartsOf(s, words);
        std::vector<bool> done(words.size(), false);
        const auto rename = [&](std::size_t at, const std::map<std::string, std::string>& names) {
            const auto it = names.find(words[at]);
            if (it == names.end()) return;
            Edit(s.mWords[at], it->second);
            done[at] = true;
        };
        rename(0, scope.mElements);
        // Word 0 is the element's own name, so it is never taken as a model or node below, even
        // when no new name was found for it.
        done[0] = true;
        for (const std::size_t n : parts.mNodes)
            rename(n, scope.mNodes);
        for (const std::size_t e : parts.mElements)
            rename(e, scope.mElements);
        for (std::size_t w = 1; w < words.size(); ++w) {
            if (done[w]) continue;
            // A node of a known layout that got no new name stays as it is, even if a model has
            // the same name.
            if (parts.mbKnown && std::find(parts.mNodes.begin(), parts.mNodes.end(), w) !=
                                     parts.mNodes.end())
                continue;
            // Any other word that names a model visible from this scope is renamed, wherever it
            // stands in the line.
            if (const std::string* name = FindModel(s.mnScope, words[w])) {
                Edit(s.mWords[w], *name);
            } else if (!parts.mbKnown) {
                RenameNodesIn(s.mWords[w], scope);
            }
        }
    }
    // From the end of each line, so that earlier places stay where they were.
    std::sort(mEdits.begin(), mEdits.end(), [](const TEdit& a, const TEdit& b) {
        return a.mnLine != b.mnLine ? a.mnLine < b.mnLine : a.mnBegin > b.mnBegin;
    });
    // Edits are sorted by line, then by start in descending order. On each line, an edit whose end
    // passes the start of the previous applied edit overlaps it and is skipped.
    std::size_t lastLine = static_cast<std::size_t>(-1);
    std::size_t lastBegin = 0;
    for (const TEdit& edit : mEdits) {
        if (edit.mnLine == lastLine && edit.mnEnd > lastBegin) continue; // one place, once
        mLines[edit.mnLine].replace(edit.mnBegin, edit.mnEnd - edit.mnBegin, edit.msText);
        lastLine = edit.mnLine;
        lastBegin = edit.mnBegin;
    }
}

TProtectedNames THider::Run() {
    Read();
    Collect();
    Decide();
    Rename();
    TProtectedNames names;
    names.msTag = msTag;
    names.mHiddenWords.assign(mHidden.begin(), mHidden.end());
    // The blocks' lines are taken after renaming, so they are the statements as ngspice will quote
    // them, for the output mask to find.
    for (const TOpenedBlock& block : mBlocks)
        if (block.mbDecrypted)
            names.mStatements.insert(names.mStatements.end(),
                                     mLines.begin() + static_cast<std::ptrdiff_t>(block.mnFirst),
                                     mLines.begin() + static_cast<std::ptrdiff_t>(block.mnEnd));
    return names;
}

} // namespace

TProtectedNames gHideProtectedNames(std::vector<std::string>& lines,
                                    const std::vector<TOpenedBlock>& blocks,
                                    const std::string& tag) {
    THider hider(lines, blocks, tag);
    return hider.Run();
}

std::string gRandomTag(std::size_t length) {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tag;
    while (tag.size() < length) {
        unsigned char bytes[32];
        const ssize_t n = getrandom(bytes, sizeof bytes, 0);
        // A call that returns nothing or an error is tried again, so the tag is only returned at
        // full length.
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n && tag.size() < length; ++i)
            if (bytes[i] < 252) tag += kDigits[bytes[i] % 36]; // 252 = 7 * 36: no bias
    }
    return tag;
}

} // namespace standin::host
