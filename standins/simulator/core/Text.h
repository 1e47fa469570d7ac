// The simulator's words as ngspice reads them: in ASCII and in any case, blanks and line ends
// around them.
#pragma once

#include "protection/BlockGrammar.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace standin::text {

inline char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerChar(c);
    return lower;
}

inline std::string_view Trim(std::string_view text) {
    return protection::blockgrammar::TrimLineSpace(text);
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

inline bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The words from `from` on, a blank between each two.
inline std::string Joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i)
        text += (text.empty() ? "" : " ") + words[i];
    return text;
}

// Whether `text` holds `lower`, itself in lower case, in any case.
inline bool HoldsLower(std::string_view text, std::string_view lower) {
    if (lower.empty()) return false;
    return std::search(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
               return LowerChar(a) == b;
           }) != text.end();
}

} // namespace standin::text
