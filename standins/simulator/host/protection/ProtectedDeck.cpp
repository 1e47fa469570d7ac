/*
 * Rewrites a deck, spread over files and read in `order`, so that every name its decrypted blocks
 * define takes a new name carrying the run's tag, and gathers what the output masks need. THider
 * runs fixed passes over shared state. Read cuts the lines into statements and subcircuit scopes;
 * Define records what each scope defines; Share notes the words plain text uses to connect;
 * PlaceNodes names the blocks' nodes; Rename queues edits through Find; Apply writes them and
 * blanks lines. Collect then lists the block words and statements that plain text never writes. A
 * refusal found in Rename ends the run before any line changes.
 */
#include "standins/simulator/host/protection/ProtectedDeck.h"

#include "standins/simulator/core/Elements.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sys/random.h>

namespace standin::host {

namespace {

using text::Lower;
using text::StartsWith;

// Foreign words shorter than this would hide ordinary words of any message.
constexpr std::size_t kShortestBlockWord = 3;

// A carriage return counts as a blank, so a line ending in CR LF splits the same as one ending in
// LF.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Where the words of expressions and references end.
bool IsSeparator(char c) {
    // The dot and the underscore are not here, so Share cuts "v(a,b)" into "v", "a" and "b" but
    // keeps "m1.d" or "n_1" whole.
    return IsBlank(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '{' || c == '}' ||
           c == '\'' || c == '"' || c == '*' || c == '/' || c == '+' || c == '-' || c == '^' ||
           c == '<' || c == '>' || c == '!' || c == '&' || c == '|' || c == '?' || c == ':' ||
           c == ';' || c == '[' || c == ']' || c == '%' || c == '~';
}

bool IsIdentifierStart(char c) {
    // The cast to unsigned char keeps std::isalpha defined for bytes above 127.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// An empty word is not numeric: "12" is, "1a" is not. PlaceNodes uses this to find numbered nodes.
bool IsNumeric(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Where a word that holds a value ends in a statement.
bool IsValueSeparator(char c) {
    // Unlike IsSeparator it keeps '.', '+', '-' and letters inside a word, so "7.65e-12zqx" stays
    // one piece for gIsNumberLikeWord.
    return IsBlank(c) || c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || c == '=' ||
           c == '\'' || c == '"' || c == '\n';
}

// The name spaces of a deck; each scope (the top level, each subcircuit) has its own.
enum TeSpace { kNodes, kElements, kModels, kSubcircuits, kParams, kFuncs, kSpaces };

// The output requests ngspice reads in a deck; a block's are not run.
bool IsOutputRequest(const std::string& keyword) {
    // Keywords come in lowercased. The prefixes also cover the longer forms, such as ".fourier"
    // and ".measure".
    static const std::set<std::string> requests = {".print", ".plot",  ".probe",   ".save",
                                                   ".width", ".tf",    ".sens",    ".noise",
                                                   ".pz",    ".disto", ".csparam", ".op"};
    return requests.count(keyword) > 0 || StartsWith(keyword, ".four") ||
           StartsWith(keyword, ".meas");
}

// Options that only change what a run prints or keeps.
bool IsPrintingOption(const std::string& name) {
    // The prefix test takes every option whose name begins with "savecurrents".
    static const std::set<std::string> printing = {"acct",   "noacct",     "list",  "nolist",
                                                   "node",   "opts",       "nomod", "nopage",
                                                   "numdgt", "norefvalue", "warn",  "nowarn"};
    return printing.count(name) > 0 || StartsWith(name, "savecurrents");
}

// One blank-separated word of a statement: its file, line, its place [mnBegin, mnEnd) on that line
// and its lowercased text. Edits are placed through these offsets.
struct TWord {
    std::uint32_t mnFile = 0;
    std::uint32_t mnLine = 0;
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
    std::string msLower;
};

// A place of a line in a statement: [mnBegin, mnEnd) of the line is its text.
struct TPiece {
    std::uint32_t mnFile = 0;
    std::uint32_t mnLine = 0;
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
};

// One statement: its first line and any "+" continuation lines, as pieces and words. mnScope
// indexes mScopes; mbDropped marks a block's output request, which Apply blanks.
struct TStatement {
    std::vector<TWord> mWords;
    std::vector<TPiece> mPieces;
    bool mbInBlock = false;
    bool mbDropped = false;
    int mnScope = 0;
    // The file whose encrypted text it belongs to (TDeckFile::mnUnit).
    std::uint32_t mnUnit = 0;
};

// Scope 0 is the top level and the only one without a parent; Read adds one scope per ".subckt" in
// statement order.
struct TScope {
    int mnParent = -1;
    // Defined inside a block: every name of it is the block's.
    bool mbInBlock = false;
    std::uint32_t mnUnit = 0;
    // The ports of the ".subckt" header: the words after its name up to "params:" or the first
    // word with "=".
    std::set<std::string> mPorts;
    // Words of its statements outside the blocks: the nodes the user connects to.
    std::set<std::string> mShared;
    // Set when a block's element line in this scope could not be cut into nodes and model;
    // PlaceNodes then stops renaming the scope's numbered nodes.
    bool mbUnknownInBlock = false;
    // What the blocks define here, with its new name, and what plain text defines here.
    std::array<std::map<std::string, std::string>, kSpaces> mNames;
    std::array<std::set<std::string>, kSpaces> mPlainNames;
    // The scope of each subcircuit defined here, by the blocks and by plain text.
    std::map<std::string, int> mSubcircuitScopes;
    std::map<std::string, int> mPlainSubcircuitScopes;
};

// Calls `take(begin, end)` for each run of `text` between characters that `separates`.
template <typename TSeparates, typename TTake>
void ForEachPiece(std::string_view text, TSeparates&& separates, TTake&& take) {
    // Separator runs are skipped and empty runs never reported: "  a  bc" cut at blanks gives (2,
    // 3) and (5, 7).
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

bool IsElementWord(const std::string& word) {
    // Words are lowercased, so this takes every element line and leaves out dot statements and
    // lines that begin with a digit.
    return !word.empty() && word[0] >= 'a' && word[0] <= 'z';
}

// "nch.2" -> "nch": the model a binned model belongs to; the name itself when it has no bin.
std::string_view ModelBase(std::string_view name) {
    // "a.b.3" gives "a.b" because the last dot is used. A name with its dot first or last
    // ("nch."), or with anything but digits after it ("nch.a"), is kept whole.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
    return name.substr(0, dot);
}

// Words ngspice gives a meaning of its own before "(": the functions of its expressions, of
// parameters and of behavioural sources, those it defines itself, its probes and the forms of its
// sources. A ".func" of the deck under such a name would take the place of ngspice's own in every
// line that calls it, a block's too. More than ngspice knows does no harm.
bool IsNgspicesCall(const std::string& name) {
    // Names are matched lowercased and whole, so "sin" is here but "sinx" is not.
    static const std::set<std::string> calls = {"abs",
                                                "acos",
                                                "acosh",
                                                "agauss",
                                                "am",
                                                "arctan",
                                                "asin",
                                                "asinh",
                                                "atan",
                                                "atan2",
                                                "atanh",
                                                "aunif",
                                                "cbrt",
                                                "ceil",
                                                "cos",
                                                "cosh",
                                                "cur",
                                                "db",
                                                "ddt",
                                                "ddx",
                                                "delay",
                                                "distof1",
                                                "distof2",
                                                "dnlim",
                                                "eq0",
                                                "exp",
                                                "fabs",
                                                "floor",
                                                "freq",
                                                "gauss",
                                                "ge0",
                                                "gt0",
                                                "hypot",
                                                "i",
                                                "idt",
                                                "if",
                                                "im",
                                                "imag",
                                                "int",
                                                "laplace",
                                                "le0",
                                                "limit",
                                                "ln",
                                                "log",
                                                "log10",
                                                "lt0",
                                                "mag",
                                                "max",
                                                "min",
                                                "mod",
                                                "ne0",
                                                "nint",
                                                "pat",
                                                "ph",
                                                "poly",
                                                "pow",
                                                "pulse",
                                                "pwl",
                                                "pwl_derivative",
                                                "pwr",
                                                "re",
                                                "real",
                                                "round",
                                                "sdt",
                                                "sffm",
                                                "sgn",
                                                "sign",
                                                "sin",
                                                "sine",
                                                "sinh",
                                                "sqr",
                                                "sqrt",
                                                "stp",
                                                "table",
                                                "tablefile",
                                                "tan",
                                                "tanh",
                                                "ternary_fcn",
                                                "trnoise",
                                                "trrandom",
                                                "trunc",
                                                "u",
                                                "u2",
                                                "unif",
                                                "uplim",
                                                "uramp",
                                                "v",
                                                "value",
                                                "vol"};
    return calls.count(name) > 0;
}

// The words of a statement after its keyword, joined by blanks.
std::string Body(const TStatement& s) {
    // Each word is followed by one blank: ".func f(x) {x}" gives "f(x) {x} ". The trailing blank
    // ends any scan for an identifier.
    std::string joined;
    for (std::size_t w = 1; w < s.mWords.size(); ++w)
        joined += s.mWords[w].msLower + " ";
    return joined;
}

// The name a ".func" defines: the identifier after the keyword.
std::string FuncName(const TStatement& s) {
    // "f(x) {x} " gives "f". A body that starts with something other than an identifier gives an
    // empty name, which Define ignores.
    const std::string text = Body(s);
    std::size_t end = 0;
    while (end < text.size() && IsIdentifierChar(text[end]))
        ++end;
    return text.substr(0, end);
}

// The names a ".param" defines: each one before an "=" outside braces and parentheses.
std::vector<std::string> ParamNames(const TStatement& s) {
    // Braces and parentheses share one depth. A name is taken at depth 0, at the start of an
    // identifier, when blanks and then a single "=" follow it: ".param a=1 b = {c==d}" gives "a"
    // and "b", and "c" is skipped inside the braces.
    const std::string text = Body(s);
    std::vector<std::string> names;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '(') ++depth;
        if (c == '}' || c == ')') --depth;
        if (depth != 0 || !IsIdentifierStart(c) || (i > 0 && IsIdentifierChar(text[i - 1])))
            continue;
        std::size_t end = i;
        while (end < text.size() && IsIdentifierChar(text[end]))
            ++end;
        std::size_t next = end;
        while (next < text.size() && IsBlank(text[next]))
            ++next;
        if (next < text.size() && text[next] == '=' &&
            (next + 1 == text.size() || text[next + 1] != '='))
            names.push_back(text.substr(i, end - i));
        i = end;
    }
    return names;
}

// Rewrites in place the lines of `files`, which it holds by reference together with `order` and
// the tag. Run is meant to be called once.
class THider {
public:
    THider(std::vector<TDeckFile>& files, const std::vector<TDeckLine>& order,
           const std::string& tag)
        : mFiles(files), mOrder(order), msTag(tag) {
        // Only encrypted text is hidden: a plain block keeps nothing from a reader of its file.
        for (const TDeckFile& file : mFiles) {
            // One flag per line of each file; it is true only for the lines of decrypted blocks,
            // kept within the file's line count.
            mBlockLines.emplace_back(file.mLines.size(), false);
            for (const TOpenedBlock& block : file.mBlocks)
                if (block.mbDecrypted)
                    for (std::size_t i = block.mnFirst; i < block.mnEnd && i < file.mLines.size();
                         ++i)
                        mBlockLines.back()[i] = true;
        }
    }

    TProtectedNames Run();

private:
    // A writable reference: Apply changes the deck's lines through it.
    std::string& Line(std::uint32_t file, std::uint32_t line) { return mFiles[file].mLines[line]; }
    bool InBlock(const TDeckLine& at) const { return mBlockLines[at.mnFile][at.mnLine]; }
    TScope& ScopeOf(const TStatement& s) { return mScopes[static_cast<std::size_t>(s.mnScope)]; }

    void Read();
    void Define();
    void Share();
    void PlaceNodes();
    void Rename();
    void Apply();
    TProtectedNames Collect();
    // Words of the blocks that begin as numbers but go on with letters ("7.65e-12zqx"), which no
    // plain text writes.
    std::set<std::string> NumberLikeWords() const;

    // One counter serves every name space, so no two new names are equal. An element keeps its
    // first letter as prefix, so ngspice still reads its kind: a block's "r1" becomes "r", the
    // prefix, the tag, "_" and a number.
    std::string NewName(const std::string& prefix) {
        return prefix + std::string(kUnsavedPrefix) + msTag + "_" + std::to_string(++mnNames);
    }
    // A definition by the blocks gets its new name; one of plain text keeps its own.
    void DefineIn(int scope, TeSpace space, const std::string& name, const std::string& prefix,
                  bool byBlock) {
        // A name a block defines twice in one scope keeps the new name of its first definition;
        // plain text's definitions are only noted.
        TScope& here = mScopes[static_cast<std::size_t>(scope)];
        if (!byBlock)
            here.mPlainNames[space].insert(name);
        else if (!here.mNames[space].count(name))
            here.mNames[space][name] = NewName(prefix);
    }
    // What `name` means where a statement of the blocks (`byBlock`) or of plain text stands in
    // `scope`: the new name of the blocks' definition it reaches, or null when it keeps its name
    // (plain text's own, or ngspice's). Each scope's definitions hide those around it, and plain
    // text's hide the blocks' from plain text; a block reaches only the blocks'. Every decision
    // about a name goes through here.
    const std::string* Find(int scope, TeSpace space, const std::string& name, bool byBlock) const {
        // A block's "w" in subcircuit scope 2, defined by a block at the top level: scope 2 has no
        // "w", scope 0 has it, and its new name is returned. Plain text that defines "w" itself in
        // scope 2 stops the search there with null.
        for (int s = scope; s >= 0; s = mScopes[static_cast<std::size_t>(s)].mnParent) {
            const TScope& here = mScopes[static_cast<std::size_t>(s)];
            if (!byBlock && here.mPlainNames[space].count(name)) return nullptr;
            const auto it = here.mNames[space].find(name);
            if (it != here.mNames[space].end()) return &it->second;
            // A node is its own subcircuit's; only a global reaches into it.
            if (space == kNodes || space == kElements) break;
        }
        // mGlobalNames holds only the nodes a block's ".global" made global and PlaceNodes
        // renamed.
        if (space == kNodes) {
            const auto it = mGlobalNames.find(name);
            if (it != mGlobalNames.end()) return &it->second;
        }
        return nullptr;
    }
    // A model reference, binned ("nch.1") or not.
    std::string FindModel(int scope, const std::string& name, bool byBlock) const {
        // Models are defined under their base name, so "nch.2" is found through "nch": a new name
        // N gives N + ".2", and each bin follows its base. An empty string means the name is kept.
        if (const std::string* whole = Find(scope, kModels, name, byBlock)) return *whole;
        const std::string_view base = ModelBase(name);
        if (base.size() == name.size()) return std::string();
        if (const std::string* renamed = Find(scope, kModels, std::string(base), byBlock))
            return *renamed + name.substr(base.size());
        return std::string();
    }
    // The scope of the subcircuit `name` that a call there reaches, as Find finds it.
    int SubcircuitScope(int scope, const std::string& name, bool byBlock) const {
        // At each scope plain text's subcircuits come first, except for a block's statement, which
        // sees only the blocks'. -1 when no scope defines the name.
        for (int s = scope; s >= 0; s = mScopes[static_cast<std::size_t>(s)].mnParent) {
            const TScope& here = mScopes[static_cast<std::size_t>(s)];
            for (const auto* defined :
                 {byBlock ? nullptr : &here.mPlainSubcircuitScopes, &here.mSubcircuitScopes}) {
                if (!defined) continue;
                const auto it = defined->find(name);
                if (it != defined->end()) return it->second;
            }
        }
        return -1;
    }
    // Holds every ".model" name of the deck, a block's or plain text's, each with its base name.
    bool IsModel(const std::string& word) const { return mModelNames.count(word) > 0; }
    // Whether `node`, written in the encrypted text of `unit`, is a global there.
    bool IsGlobalFor(std::uint32_t unit, const std::string& node) const {
        // Node "0" and "gnd" are ground everywhere; any other node counts as global only through a
        // ".global" of the same unit's blocks.
        if (node == "0" || node == "gnd") return true;
        const auto globals = mUnitGlobals.find(unit);
        return globals != mUnitGlobals.end() && globals->second.count(node) > 0;
    }
    // Where an element statement's parts stand; `words` receives its words.
    TElementLine PartsOf(const TStatement& statement, std::vector<std::string>& words) const;
    // The offsets are relative to the word's start. Marking the place as handled keeps RenameText
    // from reading it again as a reference.
    void Edit(const TWord& word, std::size_t begin, std::size_t end, const std::string& text) {
        mEdits.push_back(
            {word.mnFile, word.mnLine, word.mnBegin + begin, word.mnBegin + end, text});
        mHandled.push_back({word.mnFile, word.mnLine, word.mnBegin + begin, word.mnBegin + end});
    }
    // With null the word keeps its text but is still marked as handled.
    void Edit(const TWord& word, const std::string* text) {
        if (text) Edit(word, 0, word.mnEnd - word.mnBegin, *text);
        Handle(word, 0, word.mnEnd - word.mnBegin);
    }
    void Handle(const TWord& word, std::size_t begin, std::size_t end) {
        mHandled.push_back({word.mnFile, word.mnLine, word.mnBegin + begin, word.mnBegin + end});
    }
    // A code model's ports ("[a b]", "%vd(a b)", "%vnam v1", "~in", "null"): `take(word, begin,
    // end, element)` for each name, `element` for a source's.
    template <typename TTake>
    void ForEachPort(const TStatement& s, TTake&& take) const;
    void RenameElement(const TStatement& s);
    // Renames the references in the text of the statement that no word above took: parameters and
    // functions in expressions and values, nodes and elements in "v(...)" and "i(...)". `keys`:
    // how a name before "=" is renamed (-1: it stays; otherwise a scope whose parameter it is).
    void RenameText(const TStatement& s, int keyScope, const std::set<std::string>& locals);

    // One replacement of [mnBegin, mnEnd) on a line; an empty text deletes the range.
    struct TEdit {
        std::uint32_t mnFile;
        std::uint32_t mnLine;
        std::size_t mnBegin;
        std::size_t mnEnd;
        std::string msText;
    };

    std::vector<TDeckFile>& mFiles;
    const std::vector<TDeckLine>& mOrder;
    const std::string& msTag;
    // mBlockLines comes from the constructor; the maps and sets below are filled by the passes
    // that Run calls in order.
    std::vector<std::vector<bool>> mBlockLines;
    std::vector<TStatement> mStatements;
    std::vector<TScope> mScopes;
    // The nodes each unit's encrypted text declares global: only those reach its blocks. A
    // ".global" of plain text makes its names global for the deck alone.
    std::map<std::uint32_t, std::set<std::string>> mUnitGlobals;
    std::set<std::string> mDeckGlobals;
    // Functions that plain text defines.
    std::set<std::string> mDeckFuncs;
    // Why the deck cannot run with its blocks, once found.
    std::string msRefusal;
    // The new names of nodes a block's ".global" declares, found by Find for any scope.
    std::map<std::string, std::string> mGlobalNames;
    // Words of plain element lines in any scope; a block's ".global" of one of them keeps its
    // name.
    std::set<std::string> mSharedEverywhere;
    std::set<std::string> mModelNames;
    std::vector<TEdit> mEdits;
    // The places of the current statement taken by word edits; Rename clears it for each
    // statement.
    std::vector<TPiece> mHandled;
    // Lines Apply turns into "*".
    std::vector<TDeckLine> mBlanked;
    std::vector<std::string> mOptions;
    bool mbOutputLeftOut = false;
    int mnNames = 0;
};

// The stack `open` holds the scopes open at each line, starting with scope 0. `current` points at
// the last statement so that continuations join it; it is set again right after each emplace_back,
// so it never outlives a move of the vector.
void THider::Read() {
    mScopes.push_back(TScope());
    std::vector<int> open{0};
    bool control = false;
    bool controlInBlock = false;
    TStatement* current = nullptr;
    // The deck's title is no statement.
    for (std::size_t i = 1; i < mOrder.size(); ++i) {
        const TDeckLine at = mOrder[i];
        const std::string& line = Line(at.mnFile, at.mnLine);
        const bool inBlock = InBlock(at);
        // A blank line does not end the current statement, so a continuation after it still joins.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const std::string stripped = gStripLineComment(line.substr(first));
        // The statement's keyword or element name, lowercased, up to its first blank or tab.
        const std::string word = Lower(stripped.substr(0, stripped.find_first_of(" \t")));
        // Every line of a control section up to ".endc" is skipped. Those of a block's section are
        // blanked, its ".endc" too; a plain section stays as it is.
        if (control) {
            if (controlInBlock) mBlanked.push_back(at);
            if (word == ".endc") control = false;
            current = nullptr;
            continue;
        }
        if (word == ".control") {
            control = true;
            controlInBlock = inBlock;
            if (inBlock) {
                mBlanked.push_back(at);
                mbOutputLeftOut = true;
            }
            current = nullptr;
            continue;
        }
        // A comment of a block says nothing to ngspice; a continuation may follow it.
        if (stripped.empty() || stripped[0] == '*') {
            if (inBlock && stripped.size() > 1) mBlanked.push_back(at);
            continue;
        }
        // A continuation's piece starts after the "+", so its words' offsets are shifted by first
        // + 1. A block's trailing comment on it is deleted.
        if (stripped[0] == '+') {
            if (inBlock && first + stripped.size() < line.size())
                mEdits.push_back({at.mnFile, at.mnLine, first + stripped.size(), line.size(), ""});
            if (current) {
                current->mPieces.push_back(
                    {at.mnFile, at.mnLine, first + 1, first + stripped.size()});
                ForEachPiece(
                    std::string_view(stripped).substr(1), IsBlank,
                    [&](std::size_t begin, std::size_t end) {
                        current->mWords.push_back(
                            {at.mnFile, at.mnLine, first + 1 + begin, first + 1 + end,
                             Lower(std::string_view(stripped).substr(1 + begin, end - begin))});
                    });
            }
            continue;
        }
        // These markers make no statement and end any continuation.
        if (word == ".prot" || word == ".unprot") {
            current = nullptr;
            continue;
        }
        // A block's comment at the end of a line goes with the rest of its comments.
        if (inBlock && first + stripped.size() < line.size() && stripped != "*")
            mEdits.push_back({at.mnFile, at.mnLine, first + stripped.size(), line.size(), ""});
        mStatements.emplace_back();
        current = &mStatements.back();
        current->mbInBlock = inBlock;
        current->mnScope = open.back();
        current->mnUnit = mFiles[at.mnFile].mnUnit;
        current->mPieces.push_back({at.mnFile, at.mnLine, first, first + stripped.size()});
        ForEachPiece(stripped, IsBlank, [&](std::size_t begin, std::size_t end) {
            current->mWords.push_back(
                {at.mnFile, at.mnLine, first + begin, first + end,
                 Lower(std::string_view(stripped).substr(begin, end - begin))});
        });
        // The new scope is a block's when its header or any enclosing scope is. Its index is
        // mScopes.size() before the push, which is the number stored under its name in the
        // parent's map of block or plain subcircuits.
        if (word == ".subckt") {
            TScope scope;
            scope.mnParent = open.back();
            scope.mbInBlock = inBlock || mScopes[static_cast<std::size_t>(open.back())].mbInBlock;
            scope.mnUnit =
                inBlock ? current->mnUnit : mScopes[static_cast<std::size_t>(open.back())].mnUnit;
            if (current->mWords.size() > 1) {
                TScope& parent = mScopes[static_cast<std::size_t>(open.back())];
                (inBlock ? parent.mSubcircuitScopes
                         : parent.mPlainSubcircuitScopes)[current->mWords[1].msLower] =
                    static_cast<int>(mScopes.size());
            }
            for (std::size_t w = 2; w < current->mWords.size(); ++w) {
                const std::string& port = current->mWords[w].msLower;
                if (port == "params:" || port.find('=') != std::string::npos) break;
                scope.mPorts.insert(port);
            }
            open.push_back(static_cast<int>(mScopes.size()));
            mScopes.push_back(std::move(scope));
        } else if (word == ".ends" && open.size() > 1) {
            open.pop_back();
        }
    }
}

// `words` is filled with the lowercased words, which gElementLine reads with IsModel to tell
// models from nodes.
TElementLine THider::PartsOf(const TStatement& statement, std::vector<std::string>& words) const {
    for (const TWord& word : statement.mWords)
        words.push_back(word.msLower);
    TElementLine parts = gElementLine(words, [this](const std::string& w) { return IsModel(w); });
    const char letter = words[0][0];
    // For an "n" or "p" line gElementLine could not cut: "n1 a b c mymod w=1", with mymod a model,
    // stops at "w=1" (index 5), finds the model at 4, and takes nodes 1 to 3. With no known model,
    // the word before the first "=" (or the last word) is taken as the model. At least one node is
    // needed.
    if (!parts.mbKnown && (letter == 'n' || letter == 'p') && words.size() > 2) {
        // Nodes up to the model, which ends the words before the first parameter.
        std::size_t end = words.size();
        for (std::size_t i = 1; i < words.size(); ++i)
            if (words[i].find('=') != std::string::npos) {
                end = i;
                break;
            }
        for (std::size_t i = 1; i < end; ++i)
            if (IsModel(words[i])) end = i + 1;
        if (end >= 3) {
            parts.mbKnown = true;
            for (std::size_t i = 1; i + 1 < end; ++i)
                parts.mNodes.push_back(i);
            parts.mnModel = end - 1;
        }
    }
    return parts;
}

template <typename TTake>
void THider::ForEachPort(const TStatement& s, TTake&& take) const {
    // The last word is the model.
    bool sourceNext = false;
    // The loop skips the first word (the element's name) and the last. `sourceNext` carries across
    // words: "a1 [in1 ~in2] %vnam v1 out mod" gives the nodes in1, in2 and out and the element v1.
    for (std::size_t w = 1; w + 1 < s.mWords.size(); ++w) {
        const std::string& text = s.mWords[w].msLower;
        ForEachPiece(
            text, [](char c) { return c == '[' || c == ']' || c == '(' || c == ')' || c == '~'; },
            [&](std::size_t begin, std::size_t end) {
                const std::string_view piece = std::string_view(text).substr(begin, end - begin);
                // A piece beginning with "%" gives a port's kind, not a name; only "%vnam" marks
                // the next name as an element.
                if (piece[0] == '%') {
                    sourceNext = piece == "%vnam";
                    return;
                }
                if (piece == "null") return;
                take(s.mWords[w], begin, end, sourceNext);
                sourceNext = false;
            });
    }
}

// The first loop collects globals, plain functions and every model name, so the second loop and
// PartsOf know them whatever the order of the statements.
void THider::Define() {
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty()) continue;
        const std::string& first = s.mWords[0].msLower;
        if (first == ".global")
            for (std::size_t w = 1; w < s.mWords.size(); ++w)
                (s.mbInBlock ? mUnitGlobals[s.mnUnit] : mDeckGlobals).insert(s.mWords[w].msLower);
        if (!s.mbInBlock && first == ".func") mDeckFuncs.insert(FuncName(s));
        if (first == ".model" && s.mWords.size() > 1) {
            mModelNames.insert(s.mWords[1].msLower);
            mModelNames.insert(std::string(ModelBase(s.mWords[1].msLower)));
        }
    }
    // Read made one scope per ".subckt" in statement order, so counting headers from 1 gives each
    // header its own scope.
    int subcircuit = 1;
    for (TStatement& s : mStatements) {
        if (s.mWords.empty()) continue;
        const std::string& first = s.mWords[0].msLower;
        const int thisScope = first == ".subckt" ? subcircuit++ : s.mnScope;
        const auto define = [&](int scope, TeSpace space, const std::string& name,
                                const std::string& prefix) {
            DefineIn(scope, space, name, prefix, s.mbInBlock);
        };
        // A block's output request is dropped and nothing of it is defined.
        if (s.mbInBlock && IsOutputRequest(first)) {
            s.mbDropped = true;
            mbOutputLeftOut = true;
            continue;
        }
        if (first == ".model" && s.mWords.size() > 1) {
            define(s.mnScope, kModels, std::string(ModelBase(s.mWords[1].msLower)), "");
        } else if (first == ".subckt" && s.mWords.size() > 1) {
            define(s.mnScope, kSubcircuits, s.mWords[1].msLower, "");
            bool params = false;
            for (std::size_t w = 2; w < s.mWords.size(); ++w) {
                const std::string& word = s.mWords[w].msLower;
                if (word == "params:") {
                    params = true;
                    continue;
                }
                // A default written "w=1" defines "w". After "params:", a word that starts like an
                // identifier without "=" is also taken, which covers "w = 1" written with blanks.
                const std::size_t equals = word.find('=');
                if (equals != std::string::npos && equals > 0)
                    define(thisScope, kParams, word.substr(0, equals), "");
                else if (params && IsIdentifierStart(word[0]))
                    define(thisScope, kParams, word, ""); // "p = 1" with blanks
            }
        } else if (first == ".func") {
            const std::string name = FuncName(s);
            if (!name.empty()) define(s.mnScope, kFuncs, name, "");
        } else if (first == ".param") {
            for (const std::string& name : ParamNames(s))
                define(s.mnScope, kParams, name, "");
        } else if (IsElementWord(first)) {
            // The element is defined in its own scope, and its new name keeps its first letter.
            define(s.mnScope, kElements, first, std::string(1, first[0]));
        }
    }
}

void THider::Share() {
    // Only plain statements are read, and of these only element lines, ".model", ".subckt", ".ic"
    // and ".nodeset".
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty() || s.mbInBlock) continue;
        const std::string& first = s.mWords[0].msLower;
        // What connects the circuit is shared; an output request asks for what it names.
        if (!IsElementWord(first) && first != ".model" && first != ".subckt" && first != ".ic" &&
            first != ".nodeset")
            continue;
        TScope& scope = ScopeOf(s);
        const auto share = [&](const std::string& token) {
            scope.mShared.insert(token);
            if (IsElementWord(first)) mSharedEverywhere.insert(token);
        };
        // Both the whole word and its pieces are shared: plain "r1 out 0 {rval}" shares "r1",
        // "out", "0", "{rval}" and "rval".
        for (const TWord& word : s.mWords) {
            share(word.msLower);
            ForEachPiece(word.msLower, IsSeparator, [&](std::size_t begin, std::size_t end) {
                share(word.msLower.substr(begin, end - begin));
            });
        }
    }
}

// A node of a block's statement gets a new name in its scope unless it is global for the unit,
// already named there, or shared by plain text in a plain scope. In a subcircuit that a block
// defines, nothing counts as shared, so every non-global node is renamed.
void THider::PlaceNodes() {
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mbDropped || s.mWords.empty()) continue;
        const std::string& first = s.mWords[0].msLower;
        TScope& scope = ScopeOf(s);
        const auto shared = [&](const std::string& name) {
            return !scope.mbInBlock && scope.mShared.count(name) > 0;
        };
        const auto place = [&](const std::string& node) {
            if (IsGlobalFor(s.mnUnit, node) || shared(node) || scope.mNames[kNodes].count(node))
                return;
            scope.mNames[kNodes][node] = NewName("");
        };
        // A block's ground node, a node a plain element line uses anywhere, and a node already
        // named keep their names; every other node gets one global new name.
        if (first == ".global") {
            for (std::size_t w = 1; w < s.mWords.size(); ++w) {
                const std::string& node = s.mWords[w].msLower;
                if (node != "0" && node != "gnd" && !mSharedEverywhere.count(node) &&
                    !mGlobalNames.count(node))
                    mGlobalNames[node] = NewName("");
            }
            continue;
        }
        if (!IsElementWord(first)) continue;
        // A code model's ports come from ForEachPort; the element names after "%vnam" are not
        // nodes.
        if (first[0] == 'a') {
            ForEachPort(s,
                        [&](const TWord& word, std::size_t begin, std::size_t end, bool element) {
                            if (!element) place(word.msLower.substr(begin, end - begin));
                        });
            continue;
        }
        std::vector<std::string> words;
        const TElementLine parts = PartsOf(s, words);
        if (!parts.mbKnown) scope.mbUnknownInBlock = true;
        for (const std::size_t n : parts.mNodes)
            place(words[n]);
    }
    // A block's subcircuit's ports are its own names too: a deck's ".global" of one would tie
    // the subcircuit's side of that port to the deck's node.
    for (TScope& scope : mScopes)
        if (scope.mbInBlock)
            for (const std::string& port : scope.mPorts)
                if (!IsGlobalFor(scope.mnUnit, port) && !scope.mNames[kNodes].count(port))
                    scope.mNames[kNodes][port] = NewName("");
    // A line whose nodes this reader cannot place might name a numbered node it would miss; one
    // the deck makes global is renamed all the same, as the deck's global would reach it.
    for (TScope& scope : mScopes) {
        if (!scope.mbUnknownInBlock) continue;
        auto& nodes = scope.mNames[kNodes];
        for (auto it = nodes.begin(); it != nodes.end();)
            it = IsNumeric(it->first) && !mDeckGlobals.count(it->first) ? nodes.erase(it)
                                                                        : std::next(it);
    }
}

// Word edits come first and mark their places, so RenameText then sees only the expressions left.
void THider::RenameElement(const TStatement& s) {
    const std::string& first = s.mWords[0].msLower;
    const int scope = s.mnScope;
    Edit(s.mWords[0], Find(scope, kElements, first, s.mbInBlock));
    if (first[0] == 'a') {
        ForEachPort(s, [&](const TWord& word, std::size_t begin, std::size_t end, bool element) {
            const std::string name = word.msLower.substr(begin, end - begin);
            if (const std::string* renamed =
                    Find(scope, element ? kElements : kNodes, name, s.mbInBlock))
                Edit(word, begin, end, *renamed);
            else
                Handle(word, begin, end);
        });
        const TWord& model = s.mWords.back();
        if (s.mWords.size() > 1) {
            const std::string renamed = FindModel(scope, model.msLower, s.mbInBlock);
            Edit(model, renamed.empty() ? nullptr : &renamed);
        }
        return;
    }
    std::vector<std::string> words;
    const TElementLine parts = PartsOf(s, words);
    for (const std::size_t n : parts.mNodes)
        Edit(s.mWords[n], Find(scope, kNodes, words[n], s.mbInBlock));
    for (const std::size_t e : parts.mElements)
        Edit(s.mWords[e], Find(scope, kElements, words[e], s.mbInBlock));
    int keyScope = -1;
    // Index 0 is the element's name, so an mnModel of 0 means the line has no model word.
    if (parts.mnModel != 0) {
        const TWord& model = s.mWords[parts.mnModel];
        // For a subcircuit call, keyScope is the called subcircuit's scope, so "w=2" on the call
        // takes the new name of that subcircuit's parameter "w".
        if (first[0] == 'x') {
            Edit(model, Find(scope, kSubcircuits, model.msLower, s.mbInBlock));
            keyScope = SubcircuitScope(scope, model.msLower, s.mbInBlock);
        } else {
            const std::string renamed = FindModel(scope, model.msLower, s.mbInBlock);
            Edit(model, renamed.empty() ? nullptr : &renamed);
        }
    }
    // Each word of a line that could not be cut, unless it holds "=", is tried first as a model
    // and then as a node.
    if (!parts.mbKnown) {
        // Nodes of a line this reader cannot place, by their names.
        for (std::size_t w = 1; w < s.mWords.size(); ++w) {
            const TWord& word = s.mWords[w];
            if (word.msLower.find('=') != std::string::npos) continue;
            const std::string renamed = FindModel(scope, word.msLower, s.mbInBlock);
            if (!renamed.empty()) {
                Edit(word, &renamed);
                continue;
            }
            if (const std::string* node = Find(scope, kNodes, word.msLower, s.mbInBlock))
                Edit(word, node);
        }
    }
    RenameText(s, keyScope, {});
}

// Each piece of the statement is scanned character by character. Places already handled are
// skipped, double-quoted text is passed over whole, and quote, brace, parenthesis and value state
// decides which identifiers are references.
void THider::RenameText(const TStatement& s, int keyScope, const std::set<std::string>& locals) {
    const int scope = s.mnScope;
    const std::string& keyword = s.mWords[0].msLower;
    // Everything but the names before "=" is an expression in these.
    const bool wholeExpression = keyword == ".param" || keyword == ".func";
    for (const TPiece& piece : s.mPieces) {
        const std::string& line = Line(piece.mnFile, piece.mnLine);
        // The places already taken on this line.
        std::vector<std::pair<std::size_t, std::size_t>> taken;
        for (const TPiece& h : mHandled)
            if (h.mnFile == piece.mnFile && h.mnLine == piece.mnLine)
                taken.emplace_back(h.mnBegin, h.mnEnd);
        const auto isTaken = [&](std::size_t at) {
            for (const auto& [begin, end] : taken)
                if (at >= begin && at < end) return true;
            return false;
        };
        int braces = 0;
        bool quote = false;
        bool doubleQuote = false;
        // "w=2 l=3": "w" is a key, "2" follows with value set, the blank clears it, and "l" is a
        // key again.
        bool value = false; // after "=" up to the next blank outside parentheses
        int parentheses = 0;
        std::size_t i = piece.mnBegin;
        // The first word (the statement's name or keyword) is no reference.
        if (&piece == &s.mPieces.front())
            while (i < piece.mnEnd && !IsBlank(line[i]))
                ++i;
        while (i < piece.mnEnd) {
            const char c = line[i];
            if (isTaken(i)) {
                ++i;
                continue;
            }
            if (doubleQuote) {
                doubleQuote = c != '"';
                ++i;
                continue;
            }
            if (c == '"') {
                doubleQuote = true;
                ++i;
                continue;
            }
            if (c == '\'') quote = !quote;
            if (c == '{') ++braces;
            if (c == '}' && braces > 0) --braces;
            if (c == '(') ++parentheses;
            if (c == ')' && parentheses > 0) --parentheses;
            if (c == '=') value = true;
            if (IsBlank(c) && parentheses == 0 && braces == 0 && !quote) value = false;
            const bool number = std::isdigit(static_cast<unsigned char>(c)) ||
                                (c == '.' && i + 1 < piece.mnEnd &&
                                 std::isdigit(static_cast<unsigned char>(line[i + 1])));
            // Skipping the whole number keeps a scale such as "meg" in "2meg" from being read as a
            // name.
            if (number) {
                // A number with its exponent and scale ("1.5e-3", "2meg").
                while (i < piece.mnEnd && (IsIdentifierChar(line[i]) || line[i] == '.'))
                    ++i;
                continue;
            }
            if (!IsIdentifierStart(c)) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < piece.mnEnd && IsIdentifierChar(line[end]))
                ++end;
            const std::string name = Lower(std::string_view(line).substr(i, end - i));
            std::size_t next = end;
            while (next < piece.mnEnd && IsBlank(line[next]))
                ++next;
            // A call is an identifier whose next non-blank character is "(".
            const bool call = next < piece.mnEnd && line[next] == '(';
            // A deck's function under the name of one of ngspice's own would take its place in
            // the block too: ngspice keeps one name space of functions.
            if (call && s.mbInBlock && mDeckFuncs.count(name) && IsNgspicesCall(name) &&
                !Find(scope, kFuncs, name, s.mbInBlock) && msRefusal.empty())
                msRefusal = "The deck's function \"" + name +
                            "\" would take the place of ngspice's own \"" + name +
                            "\" in a protected block: give the deck's function another name";
            // A key is an identifier at the top level followed by a single "=", not "==".
            const bool key = next < piece.mnEnd && line[next] == '=' &&
                             (next + 1 == piece.mnEnd || line[next + 1] != '=') && braces == 0 &&
                             parentheses == 0 && !quote;
            const auto edit = [&](const std::string* renamed, std::size_t from, std::size_t to) {
                if (renamed) mEdits.push_back({piece.mnFile, piece.mnLine, from, to, *renamed});
            };
            // The names inside are cut at blanks and commas and looked up as nodes for "v" or
            // elements for "i". The scan stops at ")" or at a "(".
            if (call && (name == "v" || name == "i")) {
                // A probe: "v(a)", "v(a,b)", "i(v1)".
                const TeSpace space = name == "v" ? kNodes : kElements;
                std::size_t k = next + 1;
                while (k < piece.mnEnd && line[k] != ')') {
                    while (k < piece.mnEnd && (IsBlank(line[k]) || line[k] == ','))
                        ++k;
                    const std::size_t start = k;
                    while (k < piece.mnEnd && !IsBlank(line[k]) && line[k] != ',' &&
                           line[k] != ')' && line[k] != '(')
                        ++k;
                    if (k == start) break;
                    edit(Find(scope, space, Lower(std::string_view(line).substr(start, k - start)),
                              s.mbInBlock),
                         start, k);
                }
                i = k;
                continue;
            }
            // In ".param" and ".func" a key is looked up as a parameter where the statement
            // stands. Elsewhere it is renamed only from the called subcircuit's block parameters.
            if (key) {
                if (wholeExpression) {
                    edit(Find(scope, kParams, name, s.mbInBlock), i, end);
                } else if (keyScope >= 0) {
                    const auto& params =
                        mScopes[static_cast<std::size_t>(keyScope)].mNames[kParams];
                    const auto it = params.find(name);
                    if (it != params.end()) edit(&it->second, i, end);
                }
            } else if ((wholeExpression || braces > 0 || quote || value) && !locals.count(name)) {
                edit(Find(scope, call ? kFuncs : kParams, name, s.mbInBlock), i, end);
                if (!call && !Find(scope, kParams, name, s.mbInBlock))
                    edit(Find(scope, kFuncs, name, s.mbInBlock), i, end);
            }
            i = end;
        }
    }
}

// The subcircuit counter repeats Define's, so each header finds its own scope again.
void THider::Rename() {
    int subcircuit = 1;
    for (const TStatement& s : mStatements) {
        if (s.mWords.empty()) continue;
        const std::string& first = s.mWords[0].msLower;
        const int thisScope = first == ".subckt" ? subcircuit++ : s.mnScope;
        if (s.mbDropped) continue;
        mHandled.clear();
        // The deck's own output requests are never rewritten.
        if (!s.mbInBlock && IsOutputRequest(first)) continue;
        const int scope = s.mnScope;
        if (IsElementWord(first)) {
            RenameElement(s);
            continue;
        }
        if (first == ".model") {
            if (s.mWords.size() > 1) {
                const std::string renamed = FindModel(scope, s.mWords[1].msLower, s.mbInBlock);
                Edit(s.mWords[1], renamed.empty() ? nullptr : &renamed);
            }
            RenameText(s, -1, {});
        } else if (first == ".subckt") {
            if (s.mWords.size() > 1)
                Edit(s.mWords[1], Find(scope, kSubcircuits, s.mWords[1].msLower, s.mbInBlock));
            for (std::size_t w = 2; w < s.mWords.size(); ++w) {
                const std::string& port = s.mWords[w].msLower;
                if (port == "params:" || port.find('=') != std::string::npos) break;
                Edit(s.mWords[w], mScopes[static_cast<std::size_t>(thisScope)].mbInBlock
                                      ? Find(thisScope, kNodes, port, s.mbInBlock)
                                      : nullptr);
            }
            // Its parameters' defaults are read in its own scope.
            TStatement header = s;
            header.mnScope = thisScope;
            RenameText(header, thisScope, {});
        } else if (first == ".ends") {
            if (s.mWords.size() > 1)
                Edit(s.mWords[1], Find(mScopes[static_cast<std::size_t>(scope)].mnParent,
                                       kSubcircuits, s.mWords[1].msLower, s.mbInBlock));
        } else if (first == ".global") {
            for (std::size_t w = 1; w < s.mWords.size(); ++w) {
                const auto it = mGlobalNames.find(s.mWords[w].msLower);
                Edit(s.mWords[w], it == mGlobalNames.end() ? nullptr : &it->second);
            }
        } else if (first == ".func") {
            // The function's own arguments are no parameters.
            std::set<std::string> arguments;
            std::string text;
            for (std::size_t w = 1; w < s.mWords.size(); ++w)
                text += s.mWords[w].msLower + " ";
            const std::size_t open = text.find('(');
            const std::size_t close = text.find(')');
            if (open != std::string::npos && close != std::string::npos && close > open)
                ForEachPiece(
                    std::string_view(text).substr(open + 1, close - open - 1),
                    [](char c) { return !IsIdentifierChar(c); },
                    [&](std::size_t b, std::size_t e) {
                        arguments.insert(text.substr(open + 1 + b, e - b));
                    });
            // Its name, the first identifier after the keyword.
            const TWord& nameWord = s.mWords.size() > 1 ? s.mWords[1] : s.mWords[0];
            std::size_t end = 0;
            while (end < nameWord.msLower.size() && IsIdentifierChar(nameWord.msLower[end]))
                ++end;
            if (end > 0 && &nameWord != &s.mWords[0]) {
                if (const std::string* renamed =
                        Find(scope, kFuncs, nameWord.msLower.substr(0, end), s.mbInBlock))
                    Edit(nameWord, 0, end, *renamed);
                else
                    Handle(nameWord, 0, end);
            }
            RenameText(s, -1, arguments);
        } else if (first.size() > 4 && StartsWith(first, ".opt")) {
            if (!s.mbInBlock) continue;
            // A block's printing options are left out; its others are told to the masks.
            std::size_t kept = 0;
            for (std::size_t w = 1; w < s.mWords.size(); ++w) {
                const std::string& word = s.mWords[w].msLower;
                const std::string name = word.substr(0, word.find('='));
                if (name.empty()) {
                    ++kept;
                    continue;
                }
                if (IsPrintingOption(name)) {
                    Edit(s.mWords[w], 0, word.size(), "");
                    mbOutputLeftOut = true;
                } else {
                    mOptions.push_back(name);
                    ++kept;
                }
            }
            if (kept == 0) mBlanked.push_back({s.mPieces[0].mnFile, s.mPieces[0].mnLine});
        } else if (first == ".temp") {
            if (s.mbInBlock) mOptions.push_back("temp");
        } else if (first == ".include" || StartsWith(first, ".inc") || first == ".lib" ||
                   first == ".endl" || first == ".end" || first == ".ends") {
            continue;
        } else {
            // ".param", ".ic", ".nodeset", ".if" and the rest: expressions and probes.
            RenameText(s, -1, {});
        }
    }
}

// Edits are applied from the right end of each line, so the offsets of earlier edits stay valid.
void THider::Apply() {
    for (const TStatement& s : mStatements)
        if (s.mbDropped)
            for (const TPiece& piece : s.mPieces)
                mBlanked.push_back({piece.mnFile, piece.mnLine});
    // From the end of each line, so that earlier places stay where they were.
    std::sort(mEdits.begin(), mEdits.end(), [](const TEdit& a, const TEdit& b) {
        if (a.mnFile != b.mnFile) return a.mnFile < b.mnFile;
        if (a.mnLine != b.mnLine) return a.mnLine < b.mnLine;
        return a.mnBegin > b.mnBegin;
    });
    std::uint32_t lastFile = UINT32_MAX;
    std::uint32_t lastLine = UINT32_MAX;
    std::size_t lastBegin = 0;
    for (const TEdit& edit : mEdits) {
        const bool sameLine = edit.mnFile == lastFile && edit.mnLine == lastLine;
        // An edit whose range reaches into one already applied further right on the same line is
        // skipped.
        if (sameLine && edit.mnEnd > lastBegin) continue; // one place, once
        Line(edit.mnFile, edit.mnLine)
            .replace(edit.mnBegin, edit.mnEnd - edit.mnBegin, edit.msText);
        lastFile = edit.mnFile;
        lastLine = edit.mnLine;
        lastBegin = edit.mnBegin;
    }
    // A block's statement is one line: ngspice's physical listing quotes each line as it stands,
    // and a continuation line holds nothing that tells the block's.
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mbDropped || s.mPieces.size() < 2) continue;
        std::string& head = Line(s.mPieces[0].mnFile, s.mPieces[0].mnLine);
        for (std::size_t p = 1; p < s.mPieces.size(); ++p) {
            const TPiece& piece = s.mPieces[p];
            if (piece.mnFile == s.mPieces[0].mnFile && piece.mnLine == s.mPieces[0].mnLine)
                continue;
            std::string& continuation = Line(piece.mnFile, piece.mnLine);
            const std::size_t plus = continuation.find('+');
            if (plus == std::string::npos) continue;
            head += " " + continuation.substr(plus + 1);
            // The continuation's text after "+" is appended to the head line, and the continuation
            // line is blanked.
            mBlanked.push_back({piece.mnFile, piece.mnLine});
        }
    }
    // A blanked line stays a line: ngspice's line numbers stay what they were.
    for (const TDeckLine& at : mBlanked)
        Line(at.mnFile, at.mnLine) = "*";
}

// `marker` is the part every new name holds. A block's statement with more than one word and no
// marker on its lines is quoted line by line in mStatements.
TProtectedNames THider::Collect() {
    TProtectedNames names;
    names.msTag = msTag;
    names.mOptions = mOptions;
    names.mbOutputLeftOut = mbOutputLeftOut;
    const std::string marker = std::string(kUnsavedPrefix) + msTag;
    // Words of the blocks' statements that were not renamed and that nothing outside them writes.
    std::set<std::string> words;
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mbDropped) continue;
        bool tagged = false;
        std::string text;
        for (const TPiece& piece : s.mPieces) {
            const std::string& line = Line(piece.mnFile, piece.mnLine);
            if (line == "*") continue;
            text += line + "\n";
            tagged = tagged || Lower(line).find(marker) != std::string::npos;
        }
        // A keyword alone (".ends") quotes nothing of the block.
        if (!tagged && s.mWords.size() > 1) {
            for (const TPiece& piece : s.mPieces) {
                const std::string& line = Line(piece.mnFile, piece.mnLine);
                if (line != "*") names.mStatements.push_back(line);
            }
        }
        const std::string lower = Lower(text);
        // Past the statement's keyword or name.
        const std::size_t past = std::min(lower.size(), lower.find_first_of(" \t\n"));
        ForEachPiece(
            lower, [](char c) { return !IsIdentifierChar(c); },
            [&](std::size_t begin, std::size_t end) {
                // A word is kept when it is an identifier of at least kShortestBlockWord
                // characters past the first word, is not "params", and does not hold the tag.
                if (begin < past || end - begin < kShortestBlockWord ||
                    !IsIdentifierStart(lower[begin]) ||
                    lower.compare(begin, end - begin, "params") == 0)
                    return;
                const std::string word = lower.substr(begin, end - begin);
                if (word.find(msTag) == std::string::npos) words.insert(word);
            });
    }
    // The rest of the deck, its control blocks, comments and title too.
    for (std::size_t f = 0; f < mFiles.size() && !words.empty(); ++f) {
        for (std::size_t l = 0; l < mFiles[f].mLines.size() && !words.empty(); ++l) {
            if (mBlockLines[f][l]) continue;
            const std::string lower = Lower(mFiles[f].mLines[l]);
            ForEachPiece(
                lower, [](char c) { return !IsIdentifierChar(c); },
                [&](std::size_t begin, std::size_t end) {
                    words.erase(lower.substr(begin, end - begin));
                });
        }
    }
    names.mBlockWords.assign(words.begin(), words.end());
    for (const std::string& word : NumberLikeWords())
        names.mBlockWords.push_back(word);
    // Tells the masks that plain text declares globals.
    names.mbDeckGlobal = !mDeckGlobals.empty();
    return names;
}

std::set<std::string> THider::NumberLikeWords() const {
    std::set<std::string> words;
    for (const TStatement& s : mStatements) {
        if (!s.mbInBlock || s.mbDropped) continue;
        for (const TWord& word : s.mWords)
            ForEachPiece(word.msLower, IsValueSeparator, [&](std::size_t begin, std::size_t end) {
                const std::string_view piece =
                    std::string_view(word.msLower).substr(begin, end - begin);
                if (gIsNumberLikeWord(piece)) words.emplace(piece);
            });
    }
    for (std::size_t f = 0; f < mFiles.size() && !words.empty(); ++f)
        for (std::size_t l = 0; l < mFiles[f].mLines.size() && !words.empty(); ++l) {
            if (mBlockLines[f][l]) continue;
            const std::string lower = Lower(mFiles[f].mLines[l]);
            ForEachPiece(lower, IsValueSeparator, [&](std::size_t begin, std::size_t end) {
                words.erase(lower.substr(begin, end - begin));
            });
        }
    return words;
}

// Each pass needs the one before: Define needs Read's statements and scopes, PlaceNodes needs
// Share's sets, and Rename needs the new names. A refusal returns only its reason, before Apply
// changes any line.
TProtectedNames THider::Run() {
    Read();
    Define();
    Share();
    PlaceNodes();
    Rename();
    if (!msRefusal.empty()) {
        TProtectedNames refused;
        refused.msRefusal = msRefusal;
        return refused;
    }
    Apply();
    return Collect();
}

} // namespace

TProtectedNames gHideProtectedNames(std::vector<TDeckFile>& files,
                                    const std::vector<TDeckLine>& order, const std::string& tag) {
    THider hider(files, order, tag);
    return hider.Run();
}

TProtectedNames gHideProtectedNames(std::vector<std::string>& lines,
                                    const std::vector<TOpenedBlock>& blocks,
                                    const std::string& tag) {
    std::vector<TDeckFile> files(1);
    files[0].mLines.swap(lines);
    files[0].mBlocks = blocks;
    std::vector<TDeckLine> order(files[0].mLines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {0, static_cast<std::uint32_t>(i)};
    TProtectedNames names = gHideProtectedNames(files, order, tag);
    lines.swap(files[0].mLines);
    return names;
}

// Takes an optional sign, digits with an optional dot (at least one digit), an exponent only when
// digits follow "e", and one scale. It is true only when a letter or "_" follows: "7.65e-12zqx" is
// true, while "2meg", "1.5k" and "abc" are false. Scales are compared lowercased.
bool gIsNumberLikeWord(std::string_view word) {
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    const std::size_t mantissa = i;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])))
        ++i;
    if (i < word.size() && word[i] == '.') ++i;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])))
        ++i;
    if (i == mantissa || (i == mantissa + 1 && word[mantissa] == '.')) return false;
    if (i < word.size() && word[i] == 'e') {
        std::size_t exponent = i + 1;
        if (exponent < word.size() && (word[exponent] == '+' || word[exponent] == '-')) ++exponent;
        if (exponent < word.size() && std::isdigit(static_cast<unsigned char>(word[exponent]))) {
            i = exponent;
            while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])))
                ++i;
        }
    }
    // ngspice's scale factors; "meg" and "mil" before "m".
    for (const std::string_view scale : {"meg", "mil", "t", "g", "k", "m", "u", "n", "p", "f", "a"})
        if (word.substr(i, scale.size()) == scale) {
            i += scale.size();
            break;
        }
    for (std::size_t j = i; j < word.size(); ++j)
        if (std::isalpha(static_cast<unsigned char>(word[j])) || word[j] == '_') return true;
    return false;
}

// This reads errno, so it belongs right after gRandomTag returned an empty string.
std::string gRandomTagFailure() {
    return std::string("The system's random source failed: ") + std::strerror(errno);
}

// Each byte gives one character of 36. A byte of 252 or more is discarded, since 256 is no
// multiple of 36: byte 40 gives 40 % 36 = 4, the fifth letter. An empty result means failure, with
// errno set, and ENODATA when the read returned nothing.
std::string gRandomTag(std::size_t length) {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tag;
    while (tag.size() < length) {
        unsigned char bytes[32];
        const ssize_t n = getrandom(bytes, sizeof bytes, 0);
        // Interrupted, or not yet ready: worth another try. Anything else will not pass.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (n == 0) errno = ENODATA;
            return std::string();
        }
        for (ssize_t i = 0; i < n && tag.size() < length; ++i)
            if (bytes[i] < 252) tag += kDigits[bytes[i] % 36]; // 252 = 7 * 36: no bias
    }
    return tag;
}

} // namespace standin::host
