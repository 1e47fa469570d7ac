// The grammar of the lines that open and close a protected netlist block: ".PROT" or ".PROTECT",
// alone or with a blank and a local password (as "KEY=", "PASSWORD=" or bare, blanks anywhere),
// opens one; a word that begins with ".UNPROT" closes it; every comparison ignores case.
// Encrypted netlists are read outside the workbench, so the writer's parser and every reader (the
// simulator stand-in) classify lines here alike. Header-only and on standard text, so that a
// reader includes it without linking anything.
#pragma once

#include <string>
#include <string_view>

namespace protection {

enum class TeBlockLine {
    kOrdinary,
    kStart,
    kEnd,
    kBadOption, // a start line whose option or local password breaks the rule
};

namespace blockgrammar {

inline bool IsLineSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Without blanks, tabs and line ends at either end.
inline std::string_view TrimLineSpace(std::string_view text) {
    while (!text.empty() && IsLineSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsLineSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

inline char ToAsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

// Whether `text` begins with the upper-case ASCII `word`, without regard to case.
inline bool StartsWithWord(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ToAsciiUpper(text[i]) != word[i]) return false;
    return true;
}

} // namespace blockgrammar

// One or more ASCII letters, digits or "_".
inline bool gIsValidBlockPassword(std::string_view password) {
    if (password.empty()) return false;
    for (const char c : password)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '_'))
            return false;
    return true;
}

// The kind of `line`; for a start line with a valid password, `key` (when given) receives it,
// else is left empty.
inline TeBlockLine gClassifyBlockLine(std::string_view line, std::string* key = nullptr) {
    using namespace blockgrammar;
    if (key) key->clear();
    std::string_view word = TrimLineSpace(line);
    // Most lines are no keyword at all.
    if (word.empty() || word[0] != '.') return TeBlockLine::kOrdinary;

    if (!StartsWithWord(word, ".PROT"))
        return StartsWithWord(word, ".UNPROT") ? TeBlockLine::kEnd : TeBlockLine::kOrdinary;
    word.remove_prefix(StartsWithWord(word, ".PROTECT") ? 8 : 5);
    if (word.empty()) return TeBlockLine::kStart;
    // A longer word, or a tab after ".PROT".
    if (word[0] != ' ') return TeBlockLine::kOrdinary;

    // Blanks vanish wherever they are, so "KEY = a b" reads as "KEY=ab"; tabs stay and fail.
    std::string value;
    value.reserve(word.size());
    for (const char c : word)
        if (c != ' ') value += c;
    std::string_view v = value;
    if (StartsWithWord(v, "KEY="))
        v.remove_prefix(4);
    else if (StartsWithWord(v, "PASSWORD="))
        v.remove_prefix(9);
    if (!gIsValidBlockPassword(v)) return TeBlockLine::kBadOption;
    if (key) key->assign(v);
    return TeBlockLine::kStart;
}

} // namespace protection
