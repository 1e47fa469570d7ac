#include "standins/simulator/host/OutputMask.h"

#include "protection/BlockGrammar.h"

#include <algorithm>

namespace standin::host {

namespace {

// ngspice's "show" tables: a label, then a column a device or model, each name cut to its width.
constexpr std::size_t kCellWidth = 22;
constexpr std::size_t kNameWidth = kCellWidth - 1;

using protection::blockgrammar::IsLineSpace;

char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), ToLower);
    return lower;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNumberStart(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

std::string_view Trim(std::string_view text) {
    return protection::blockgrammar::TrimLineSpace(text);
}

// Words as ngspice may print a statement: blanks, brackets, commas, quotes and "=" separate them.
bool IsSeparator(char c) {
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '}':
    case ',':
    case '=':
    case '\'':
    case '"':
        return true;
    default:
        return IsLineSpace(c);
    }
}

struct TWord {
    std::size_t mnBegin = 0;
    std::size_t mnEnd = 0;
};

bool NextWord(std::string_view line, std::size_t& at, TWord& word) {
    while (at < line.size() && IsSeparator(line[at]))
        ++at;
    if (at == line.size()) return false;
    word.mnBegin = at;
    while (at < line.size() && !IsSeparator(line[at]))
        ++at;
    word.mnEnd = at;
    return true;
}

std::string_view WordOf(std::string_view line, const TWord& w) {
    return line.substr(w.mnBegin, w.mnEnd - w.mnBegin);
}

std::uint64_t HashWord(std::string_view word) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : word) {
        h ^= static_cast<unsigned char>(ToLower(c));
        h *= 0x100000001B3ull;
    }
    return h;
}

std::uint64_t FilterBit(std::uint64_t hash, int shift) {
    return (hash * 0x9E3779B97F4A7C15ull) >> shift;
}

std::uint64_t PairKey(std::uint64_t first, std::uint64_t second) {
    return first * 0x9E3779B97F4A7C15ull ^ (second + 0x632BE59BD9B4E019ull + (first << 6));
}

// `word` as written against a lower-case word.
bool SameWord(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ToLower(word[i]) != lower[i]) return false;
    return true;
}

std::string Replaced(std::string_view line, const std::vector<TWord>& spans) {
    std::string masked;
    std::size_t copied = 0;
    for (const TWord& span : spans) {
        masked.append(line.substr(copied, span.mnBegin - copied));
        masked.append(kProtectedMask);
        copied = span.mnEnd;
    }
    masked.append(line.substr(copied));
    return masked;
}

// A cell of a "show" table holding the mask, right-aligned as ngspice aligns a cell.
std::string MaskCell() {
    std::string cell(kCellWidth - kProtectedMask.size(), ' ');
    cell += kProtectedMask;
    return cell;
}

// "Resistor: Simple linear resistor": the head of a device table (the shared library takes the
// blanks off the front of every line it prints).
bool IsDeviceTableHead(std::string_view trimmed) {
    const std::size_t colon = trimmed.find(": ");
    if (colon == std::string_view::npos || colon == 0 || !IsLetter(trimmed[0])) return false;
    for (const char c : trimmed.substr(0, colon))
        if (!(IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
    return true;
}

// "Diode models (Junction Diode model)": the head of a model table.
bool IsModelTableHead(std::string_view trimmed) {
    return !trimmed.empty() && IsLetter(trimmed[0]) &&
           trimmed.find(" models (") != std::string_view::npos && trimmed.back() == ')';
}

// Whether `text` holds the lower-case `part`, in any case.
bool HoldsLower(std::string_view text, std::string_view part) {
    if (part.empty() || text.size() < part.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (ToLower(text[i]) != part[0]) continue;
        std::size_t k = 1;
        while (k < part.size() && ToLower(text[i + k]) == part[k])
            ++k;
        if (k == part.size()) return true;
    }
    return false;
}

} // namespace

TOutputMask::TOutputMask(const TProtectedNames& names) : msTag(Lower(names.msTag)) {
    if (msTag.empty()) return;
    msMarker = std::string(kUnsavedPrefix) + msTag;
    for (const std::string& word : names.mHiddenWords) {
        mHiddenWords.insert(Lower(word));
        mnLongestHiddenWord = std::max(mnLongestHiddenWord, word.size());
    }
    Remember(names.mStatements);
}

bool TOutputMask::HidesWord(std::string_view word) const {
    if (msTag.empty() || word.empty()) return false;
    if (HoldsLower(word, msTag)) return true;
    if (mHiddenWords.empty() || word.size() > mnLongestHiddenWord) return false;
    return mHiddenWords.count(Lower(word)) > 0;
}

bool TOutputMask::IsHidden(std::string_view name) const {
    return HidesWord(name);
}

bool TOutputMask::HidesCell(std::string_view cell) const {
    // A name as long as the column may have been cut before the part that would tell a block's
    // device (the path of instances comes first): it is taken for one.
    return HidesWord(cell) || cell.size() >= kNameWidth;
}

std::string TOutputMask::Line(std::string_view line) {
    if (msTag.empty()) return std::string(line);
    const std::string_view trimmed = Trim(line);
    if (IsDeviceTableHead(trimmed) || IsModelTableHead(trimmed)) {
        meTable = IsModelTableHead(trimmed) ? TeTable::kModels : TeTable::kDevices;
        mbModelRowSeen = false;
        mnColumns = 0;
        mHiddenColumns.clear();
        return Generic(line);
    }
    if (meTable != TeTable::kNone) return TableLine(line);
    // "d.x1.d1:" heads the other form of "show", a "name = value" line a parameter.
    if (!trimmed.empty() && trimmed.back() == ':' && trimmed.find(' ') == trimmed.npos &&
        HidesWord(trimmed.substr(0, trimmed.size() - 1))) {
        meTable = TeTable::kNamed;
        return std::string(line.substr(0, line.find_first_not_of(" \t"))) +
               std::string(kProtectedMask) + ":";
    }
    // The columns of a print: a hidden column hides the rows.
    if (trimmed.substr(0, 5) == "Index") {
        std::string masked = Generic(line);
        if (masked != line) meTable = TeTable::kPrint;
        return masked;
    }
    return Generic(line);
}

std::string TOutputMask::TableLine(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    switch (meTable) {
    case TeTable::kNamed: {
        const std::size_t equals = line.find('=');
        const std::string_view name = Trim(line.substr(0, equals == line.npos ? 0 : equals));
        if (equals != line.npos && !name.empty() && name.find(' ') == name.npos)
            return std::string(line.substr(0, equals + 1)) + " " + std::string(kProtectedMask);
        meTable = TeTable::kNone;
        return Line(line);
    }
    case TeTable::kPrint: {
        if (!trimmed.empty() && trimmed[0] >= '0' && trimmed[0] <= '9') {
            const std::size_t index = trimmed.find_first_of(" \t");
            return std::string(trimmed.substr(0, index)) + "\t" + std::string(kProtectedMask);
        }
        if (!trimmed.empty() && trimmed.find_first_not_of('-') == trimmed.npos)
            return std::string(line);
        meTable = TeTable::kNone;
        return Line(line);
    }
    default:
        break;
    }
    if (trimmed.empty()) {
        // A model table's names are set apart from its parameters by an empty line.
        if (meTable == TeTable::kModels && mbModelRowSeen) {
            mbModelRowSeen = false;
            meTable = TeTable::kDevices; // its next empty line ends it
            return std::string(line);
        }
        meTable = TeTable::kNone;
        return std::string(line);
    }
    // A row: its label, right-aligned (its blanks in front may have gone), then a cell of
    // kCellWidth a device or model.
    std::size_t lead = 0;
    while (lead < line.size() && IsLineSpace(line[lead]))
        ++lead;
    const std::size_t labelEnd = std::min(line.size(), line.find_first_of(" \t", lead));
    const std::string_view label = line.substr(lead, labelEnd - lead);
    const std::string_view cells = line.substr(labelEnd);
    const std::size_t columns = (cells.size() + kCellWidth - 1) / kCellWidth;
    if (label == "device" || label == "model") {
        if (label == "model") mbModelRowSeen = true;
        mnColumns = std::max(mnColumns, columns);
        mHiddenColumns.resize(mnColumns, false);
        for (std::size_t k = 0; k < columns; ++k)
            if (HidesCell(Trim(cells.substr(k * kCellWidth, kCellWidth)))) mHiddenColumns[k] = true;
    }
    if (std::find(mHiddenColumns.begin(), mHiddenColumns.end(), true) == mHiddenColumns.end())
        return Generic(line);
    std::string masked(line.substr(0, labelEnd));
    // A row of whole cells keeps the other devices' values; one with short cells (a vector's
    // missing values) cannot be told apart column by column.
    const bool regular = cells.size() % kCellWidth == 0 && columns <= mnColumns;
    for (std::size_t k = 0; k < (regular ? columns : mnColumns); ++k) {
        if (!regular || mHiddenColumns[k])
            masked += MaskCell();
        else
            masked += std::string(cells.substr(k * kCellWidth, kCellWidth));
    }
    return masked;
}

std::string TOutputMask::Generic(std::string_view line) const {
    std::vector<TWord> spans;
    std::size_t at = 0;
    TWord word;
    const bool tagged = HoldsLower(line, msTag);
    while (NextWord(line, at, word)) {
        const std::string_view text = WordOf(line, word);
        // A name the blocks define hides the rest of its line: the value beside it. Names begin
        // with no digit: most of what a run prints passes at the first look.
        if ((tagged || (!mHiddenWords.empty() && !IsNumberStart(text[0]))) && HidesWord(text)) {
            std::size_t end = line.size();
            while (end > word.mnBegin && IsLineSpace(line[end - 1]))
                --end;
            spans.push_back({word.mnBegin, end});
            break;
        }
        // Most of what a run prints is numbers, which begin no statement.
        if (mFragments.empty() || (!mbNumberStarts && IsNumberStart(text[0]))) continue;
        const std::uint64_t hash = HashWord(text);
        if (!MayStart(hash)) continue;
        std::size_t afterNext = at;
        TWord next;
        const std::uint64_t pairKey =
            NextWord(line, afterNext, next) ? PairKey(hash, HashWord(WordOf(line, next))) : 0;
        const std::size_t end = StatementEnd(line, word.mnBegin, pairKey, hash);
        if (end != 0) {
            spans.push_back({word.mnBegin, end});
            at = end;
        }
    }
    return spans.empty() ? std::string(line) : Replaced(line, spans);
}

void TOutputMask::Remember(const std::vector<std::string>& plainLines) {
    const auto appendWords = [](std::string_view text, std::vector<std::string>& words) {
        std::size_t at = 0;
        TWord w;
        while (NextWord(text, at, w))
            words.push_back(Lower(WordOf(text, w)));
    };
    // ngspice joins a continuation line to the statement before it, across comment lines, and
    // quotes the whole.
    std::vector<std::string> statement;
    for (const std::string& line : plainLines) {
        std::string_view text = Trim(line);
        if (text.empty()) continue;
        if (text[0] == '*') {
            std::vector<std::string> comment;
            appendWords(text, comment);
            AddFragment(std::move(comment));
            continue;
        }
        if (text[0] == '+') {
            appendWords(text.substr(1), statement);
            continue;
        }
        if (!statement.empty()) AddFragment(std::move(statement));
        statement.clear();
        appendWords(text, statement);
    }
    if (!statement.empty()) AddFragment(std::move(statement));
    if (mFragments.empty()) return;

    // Sixteen bits an entry: most words of a run's output (numbers) miss at the first look.
    std::size_t bits = 1024;
    mnFilterShift = 54;
    while (bits < 16 * (mByFirstWord.size() + mByFirstTwoWords.size())) {
        bits *= 2;
        --mnFilterShift;
    }
    mFilter.assign(bits / 64, 0);
    for (const std::vector<std::string>& words : mFragments) {
        const std::uint64_t bit = FilterBit(HashWord(words[0]), mnFilterShift);
        mFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool TOutputMask::MayStart(std::uint64_t hash) const {
    const std::uint64_t bit = FilterBit(hash, mnFilterShift);
    return (mFilter[bit / 64] >> (bit % 64)) & 1;
}

void TOutputMask::AddFragment(std::vector<std::string> words) {
    // A statement without a letter ("*", "+") would hide the punctuation of every plot.
    const bool hasLetter = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return std::any_of(w.begin(), w.end(), IsLetter);
    });
    if (!hasLetter) return;
    mbNumberStarts = mbNumberStarts || IsNumberStart(words[0][0]);
    const auto index = static_cast<std::uint32_t>(mFragments.size());
    if (words.size() == 1)
        mByFirstWord[HashWord(words[0])].push_back(index);
    else
        mByFirstTwoWords[PairKey(HashWord(words[0]), HashWord(words[1]))].push_back(index);
    mFragments.push_back(std::move(words));
}

std::size_t TOutputMask::StatementEnd(std::string_view line, std::size_t begin,
                                      std::uint64_t pairKey, std::uint64_t firstHash) const {
    std::size_t end = 0;
    const auto pairs = mByFirstTwoWords.find(pairKey);
    if (pairs != mByFirstTwoWords.end()) {
        for (const std::uint32_t index : pairs->second) {
            std::size_t at = begin;
            TWord w;
            bool same = true;
            for (const std::string& expected : mFragments[index])
                if (!(same = NextWord(line, at, w) && SameWord(WordOf(line, w), expected))) break;
            if (same) end = std::max(end, w.mnEnd);
        }
    }
    if (end != 0) return end;
    const auto singles = mByFirstWord.find(firstHash);
    if (singles == mByFirstWord.end()) return 0;
    std::size_t at = begin;
    TWord w;
    NextWord(line, at, w);
    for (const std::uint32_t index : singles->second)
        if (SameWord(WordOf(line, w), mFragments[index][0])) return w.mnEnd;
    return 0;
}

} // namespace standin::host
