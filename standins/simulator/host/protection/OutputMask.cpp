#include "standins/simulator/host/protection/OutputMask.h"

#include "protection/BlockGrammar.h"
#include "standins/simulator/core/Text.h"

#include <algorithm>

namespace standin::host {

namespace {

using text::HoldsLower;
using text::Lower;
using text::LowerChar;
using text::StartsWith;
using text::Trim;

// ngspice's "show" tables: a label, then a column a device or model, each name cut to its width.
constexpr std::size_t kCellWidth = 22;
constexpr std::size_t kNameWidth = kCellWidth - 1;
// "print" tables: "Index   ", then a column of 16 (real) or 32 (complex) a vector, its name cut
// to one less.
constexpr std::size_t kIndexWidth = 8;
constexpr std::size_t kRealWidth = 16;
constexpr std::size_t kComplexWidth = 32;

using protection::blockgrammar::IsLineSpace;

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsIdentifierChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

bool IsNumberStart(char c) {
    return IsDigit(c) || c == '-' || c == '+';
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
        h ^= static_cast<unsigned char>(LowerChar(c));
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
        if (LowerChar(word[i]) != lower[i]) return false;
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

// "Resistor: Simple linear resistor": perhaps the head of a device table (its "device" row tells).
bool IsDeviceTableHead(std::string_view trimmed) {
    const std::size_t colon = trimmed.find(": ");
    if (colon == std::string_view::npos || colon == 0 || !IsLetter(trimmed[0])) return false;
    for (const char c : trimmed.substr(0, colon))
        if (!(IsIdentifierChar(c) || c == '.')) return false;
    return true;
}

// "Diode models (Junction Diode model)": perhaps the head of a model table.
bool IsModelTableHead(std::string_view trimmed) {
    return !trimmed.empty() && IsLetter(trimmed[0]) &&
           trimmed.find(" models (") != std::string_view::npos && trimmed.back() == ')';
}

// "    vto                = 0.7": a parameter row of the other form of "show", its keyword padded
// to 19 (the blanks in front may have gone).
constexpr std::size_t kKeywordWidth = 19;
bool IsKeywordRow(std::string_view line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    const std::size_t equals = line.find('=');
    return begin != std::string_view::npos && equals == begin + kKeywordWidth &&
           line.substr(begin, kKeywordWidth).find_first_of(" \t") != 0;
}

// Whether `cells` are cells of a "show" table as ngspice prints them: of 22 characters, a blank
// first (a value right-aligned in 21); " <<NAN, error = N>>" for a value it could not ask; 10
// for a vector's missing value ("         -" in its first row, blanks after).
bool AreCells(std::string_view cells) {
    // Where a parse from each place has failed already.
    std::vector<bool> failed(cells.size() + 1, false);
    const auto from = [&](const auto& self, std::size_t at) -> bool {
        if (at == cells.size()) return true;
        if (failed[at]) return false;
        const std::string_view rest = cells.substr(at);
        constexpr std::string_view kError = " <<NAN, error = ";
        if (StartsWith(rest, kError)) {
            const std::size_t end = rest.find(">>");
            if (end != std::string_view::npos && self(self, at + end + 2)) return true;
        }
        constexpr std::size_t kMissing = 10;
        if (rest.size() >= kMissing &&
            (rest.substr(0, kMissing) == "         -" ||
             rest.substr(0, kMissing) == "          ") &&
            self(self, at + kMissing))
            return true;
        if (rest.size() >= kCellWidth && rest[0] == ' ' && self(self, at + kCellWidth)) return true;
        failed[at] = true;
        return false;
    };
    return from(from, 0);
}

// A row's label (its first word) and its cells (the rest, blanks in front included).
void SplitRow(std::string_view line, std::string_view& label, std::string_view& cells,
              std::size_t& labelEnd) {
    std::size_t lead = 0;
    while (lead < line.size() && IsLineSpace(line[lead]))
        ++lead;
    labelEnd = std::min(line.size(), line.find_first_of(" \t", lead));
    label = line.substr(lead, labelEnd - lead);
    cells = line.substr(labelEnd);
}

} // namespace

TOutputMask::TOutputMask(const TProtectedNames& names) : msTag(Lower(names.msTag)) {
    if (msTag.empty()) return;
    for (const std::string& word : names.mBlockWords)
        (gIsNumberLikeWord(Lower(word)) ? mNumberWords : mBlockWords).insert(Lower(word));
    for (const std::string& option : names.mOptions)
        mOptions.insert(Lower(option));
    Remember(names.mStatements);
}

bool TOutputMask::HoldsTag(std::string_view text) const {
    return HoldsLower(text, msTag);
}

bool TOutputMask::HidesWord(std::string_view word) const {
    if (msTag.empty() || word.empty()) return false;
    if (HoldsLower(word, msTag)) return true;
    // A renamed name cut short ("x1:probe_int_k3f"): the mark, then the start of the tag.
    const std::size_t mark = Lower(word).rfind(kUnsavedPrefix);
    if (mark != std::string_view::npos) {
        const std::string_view rest = word.substr(mark + kUnsavedPrefix.size());
        if (rest.size() < msTag.size() && msTag.compare(0, rest.size(), Lower(rest)) == 0)
            return true;
    }
    if (!mNumberWords.empty() && (IsNumberStart(word[0]) || word[0] == '.')) {
        // Whole, as the blocks wrote it, without what a message puts after it.
        std::string_view whole = word;
        while (!whole.empty() && !IsIdentifierChar(whole.back()))
            whole.remove_suffix(1);
        if (mNumberWords.count(Lower(whole))) return true;
    }
    if (mBlockWords.empty()) return false;
    // Its identifiers: "zqundef+4321" holds "zqundef".
    for (std::size_t i = 0; i < word.size();) {
        while (i < word.size() && !IsIdentifierChar(word[i]))
            ++i;
        const std::size_t begin = i;
        while (i < word.size() && IsIdentifierChar(word[i]))
            ++i;
        if (i > begin && !IsDigit(word[begin]) &&
            mBlockWords.count(Lower(word.substr(begin, i - begin))))
            return true;
    }
    return false;
}

std::size_t TOutputMask::CutPoint(std::string_view text) const {
    std::size_t reach = msTag.size() + kUnsavedPrefix.size();
    for (const std::string& word : mBlockWords)
        reach = std::max(reach, word.size());
    if (text.size() <= reach) return 0;
    const std::size_t from = text.size() - reach;
    for (std::size_t at = text.size(); at > from; --at)
        if (IsSeparator(text[at - 1])) return at;
    for (std::size_t at = text.size(); at > from; --at)
        if (!IsIdentifierChar(text[at - 1])) return at;
    // Back to the start of the tag or the mark where either stands across the cut.
    std::size_t cut = from;
    for (bool moved = true; moved;) {
        moved = false;
        for (const std::string_view part : {std::string_view(msTag), kUnsavedPrefix}) {
            if (part.empty()) continue;
            for (std::size_t begin = cut - std::min(cut, part.size() - 1); begin < cut; ++begin)
                if (SameWord(text.substr(begin, part.size()), part)) {
                    cut = begin;
                    moved = true;
                    break;
                }
        }
    }
    return cut;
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
    // A table's head begins a table, whatever the one before: ngspice's callbacks leave out the
    // empty lines that end tables.
    const bool head = IsDeviceTableHead(trimmed) || IsModelTableHead(trimmed);
    if (meTable != TeTable::kNone && !head) {
        switch (meTable) {
        case TeTable::kDevices:
        case TeTable::kModels: {
            std::string row = ShowRow(line);
            if (meTable != TeTable::kNone) return row;
            break; // not a row: the table ended before this line
        }
        case TeTable::kNamed:
            // "    key                = value" lines of the instance.
            if (IsKeywordRow(line))
                return std::string(line.substr(0, line.find('=') + 1)) + " " +
                       std::string(kProtectedMask);
            meTable = TeTable::kNone;
            break;
        case TeTable::kPrint: {
            std::string row = PrintRow(line);
            if (meTable != TeTable::kNone) return row;
            break;
        }
        case TeTable::kFourier:
            // Its summary, a blank line, the table, a blank line; ngspice's callbacks leave the
            // blank lines out, and its rows begin with the harmonic's number.
            if (trimmed.empty()) {
                if (++mnBlankLines == 2) meTable = TeTable::kNone;
                return std::string(line);
            }
            if (StartsWith(trimmed, "No. Harmonics:") || StartsWith(trimmed, "Harmonic ") ||
                trimmed.find_first_not_of("- ") == std::string_view::npos || IsDigit(trimmed[0]))
                return std::string(kProtectedMask);
            meTable = TeTable::kNone;
            break;
        case TeTable::kNone:
            break;
        }
    }
    return StartTable(line, trimmed);
}

std::string TOutputMask::StartTable(std::string_view line, std::string_view trimmed) {
    mnBlankLines = 0;
    mbHidesAll = false;
    if (IsDeviceTableHead(trimmed) || IsModelTableHead(trimmed)) {
        meTable = IsModelTableHead(trimmed) ? TeTable::kModels : TeTable::kDevices;
        mnColumns = 0;
        mHiddenColumns.clear();
        return Generic(line);
    }
    // "d.x1.d1:" heads the other form of "show", a "name = value" line a parameter.
    if (!trimmed.empty() && trimmed.back() == ':' && trimmed.find(' ') == trimmed.npos &&
        HidesWord(trimmed.substr(0, trimmed.size() - 1))) {
        meTable = TeTable::kNamed;
        return std::string(line.substr(0, line.find_first_not_of(" \t"))) +
               std::string(kProtectedMask) + ":";
    }
    // "Fourier analysis for v(out):": the summary and the table of harmonics follow.
    constexpr std::string_view kFourierHead = "Fourier analysis for ";
    if (StartsWith(trimmed, kFourierHead) && trimmed.back() == ':') {
        std::string_view name = trimmed.substr(kFourierHead.size());
        name.remove_suffix(1);
        if (HidesWord(name)) {
            meTable = TeTable::kFourier;
            return std::string(kFourierHead) + std::string(kProtectedMask) + ":";
        }
        return Generic(line);
    }
    if (StartsWith(line, "Index ")) {
        // The columns of a print, each as wide as its kind, the name cut to one less.
        meTable = TeTable::kPrint;
        mHiddenColumns.clear();
        mFieldsOfColumn.clear();
        std::string masked(line.substr(0, std::min(line.size(), kIndexWidth)));
        for (std::size_t at = kIndexWidth; at < line.size();) {
            const bool real = at + kRealWidth >= line.size() || !IsLineSpace(line[at + kRealWidth]);
            const std::size_t width = real ? kRealWidth : kComplexWidth;
            const std::string_view field = line.substr(at, width);
            const std::string_view name = Trim(field);
            const bool hidden = HidesWord(name) || name.size() >= width - 1;
            mHiddenColumns.push_back(hidden);
            mFieldsOfColumn.push_back(real ? 1 : 2);
            if (hidden) {
                std::string cell(kProtectedMask);
                cell.resize(std::max(field.size(), cell.size()), ' ');
                masked += cell;
            } else {
                masked += std::string(field);
            }
            at += width;
        }
        return masked;
    }
    meTable = TeTable::kNone;
    const std::string option = OptionValue(line);
    if (!option.empty()) return option;
    return Generic(line);
}

std::string TOutputMask::ShowRow(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
        // A model table's names are set apart from its parameters by an empty line.
        if (meTable == TeTable::kModels && mnColumns > 0 && ++mnBlankLines == 1)
            return std::string(line);
        meTable = TeTable::kNone;
        return std::string(line);
    }
    std::string_view label;
    std::string_view cells;
    std::size_t labelEnd = 0;
    SplitRow(line, label, cells, labelEnd);
    const std::string_view names = meTable == TeTable::kModels ? "model" : "device";
    if (mnColumns == 0 && label != names) {
        // The head was no table's after all.
        meTable = TeTable::kNone;
        return std::string();
    }
    const bool anyHidden =
        std::find(mHiddenColumns.begin(), mHiddenColumns.end(), true) != mHiddenColumns.end();
    if (IsNumberStart(label[0]) || label[0] == '.') {
        // A vector's further values: no label, the first value where it would stand, and the
        // columns cannot be told apart.
        if (!anyHidden) return Generic(line);
        std::string masked;
        for (std::size_t k = 0; k < std::max<std::size_t>(mnColumns, 1); ++k)
            masked += MaskCell();
        return masked;
    }
    const std::string_view values = Trim(cells);
    const bool keywordRow = !values.empty() && values[0] == '=' && IsKeywordRow(line);
    // A line that no row of the table could be ("done 22", "@m1[vto] = 0.7", a message) ends it.
    if (values.empty() || (!keywordRow && !AreCells(cells))) {
        meTable = TeTable::kNone;
        return std::string();
    }
    const std::size_t columns = (cells.size() + kCellWidth - 1) / kCellWidth;
    if (label == names) {
        mnColumns = std::max(mnColumns, columns);
        mHiddenColumns.resize(mnColumns, false);
        for (std::size_t k = 0; k < columns; ++k)
            if (HidesCell(Trim(cells.substr(k * kCellWidth, kCellWidth)))) mHiddenColumns[k] = true;
    }
    const bool regular = cells.size() % kCellWidth == 0 && columns <= mnColumns;
    // A device's model is the user's choice, the model itself the blocks': only its name goes.
    const bool modelRow = meTable == TeTable::kDevices && label == "model";
    std::string masked(line.substr(0, labelEnd));
    bool changed = false;
    if (keywordRow) {
        // The other form's parameter of one model: hidden with its model.
        if (std::find(mHiddenColumns.begin(), mHiddenColumns.end(), true) == mHiddenColumns.end())
            return Generic(line);
        return std::string(line.substr(0, line.find('=') + 1)) + " " + std::string(kProtectedMask);
    }
    const bool labelled =
        std::all_of(label.begin(), label.end(), IsIdentifierChar) && !IsDigit(label[0]);
    if (!regular || !labelled) {
        if (std::find(mHiddenColumns.begin(), mHiddenColumns.end(), true) == mHiddenColumns.end())
            return Generic(line);
        // Cells that cannot be told apart column by column.
        if (!labelled) masked.clear();
        for (std::size_t k = 0; k < std::max<std::size_t>(mnColumns, 1); ++k)
            masked += MaskCell();
        return masked;
    }
    for (std::size_t k = 0; k < columns; ++k) {
        const std::string_view cell = cells.substr(k * kCellWidth, kCellWidth);
        if (mHiddenColumns[k] || (modelRow && HidesCell(Trim(cell)))) {
            masked += MaskCell();
            changed = true;
        } else {
            masked += std::string(cell);
        }
    }
    return changed ? masked : Generic(line);
}

std::string TOutputMask::PrintRow(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (StartsWith(line, "Index ")) return StartTable(line, trimmed);
    if (line == "\f" || (!trimmed.empty() && trimmed.find_first_not_of('-') == trimmed.npos))
        return std::string(line);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(tab), IsDigit)) {
        meTable = TeTable::kNone;
        return std::string();
    }
    if (std::find(mHiddenColumns.begin(), mHiddenColumns.end(), true) == mHiddenColumns.end())
        return Generic(line);
    // The fields after the index, each ended by a tab.
    std::vector<std::string_view> fields;
    for (std::size_t at = tab + 1; at < line.size();) {
        const std::size_t end = std::min(line.size(), line.find('\t', at));
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::size_t expected = 0;
    for (const std::size_t n : mFieldsOfColumn)
        expected += n;
    std::string masked(line.substr(0, tab + 1));
    if (fields.size() != expected) {
        // Missing values: the columns cannot be told apart.
        return masked + std::string(kProtectedMask);
    }
    std::size_t field = 0;
    for (std::size_t c = 0; c < mFieldsOfColumn.size(); ++c)
        for (std::size_t k = 0; k < mFieldsOfColumn[c]; ++k, ++field)
            masked +=
                (mHiddenColumns[c] ? std::string(kProtectedMask) : std::string(fields[field])) +
                "\t";
    return masked;
}

std::string TOutputMask::OptionValue(std::string_view line) const {
    if (mOptions.empty()) return std::string();
    // "Doing analysis at TEMP = 27.000000 and TNOM = 27.000000"
    constexpr std::string_view kAnalysisHead = "Doing analysis at TEMP = ";
    if (StartsWith(line, kAnalysisHead)) {
        std::string masked(line);
        const std::size_t tnom = masked.find(" and TNOM = ");
        if (mOptions.count("tnom") && tnom != std::string::npos)
            masked = masked.substr(0, tnom + 12) + std::string(kProtectedMask);
        if (mOptions.count("temp")) {
            const std::size_t end = masked.find(" and TNOM = ");
            masked = std::string(kAnalysisHead) + std::string(kProtectedMask) +
                     (end == std::string::npos ? std::string() : masked.substr(end));
        }
        return masked == line ? std::string() : masked;
    }
    // "reltol      (current) = 0.001" (option), "+ reltol\t0.001" (set).
    std::size_t at = 0;
    if (line.size() > 1 && (line[0] == '*' || line[0] == '+') && IsLineSpace(line[1])) at = 2;
    while (at < line.size() && IsLineSpace(line[at]))
        ++at;
    std::size_t end = at;
    while (end < line.size() && !IsLineSpace(line[end]) && line[end] != '=')
        ++end;
    if (end == at) return std::string();
    std::string name = Lower(line.substr(at, end - at));
    if (name == "integration") name = "method";
    // "Operating temperature = 43.2" and "Nominal temperature = 27" (rusage).
    if (name == "operating" || name == "nominal") {
        const std::string_view rest = Trim(line.substr(end));
        if (StartsWith(rest, "temperature")) name = name == "operating" ? "temp" : "tnom";
    }
    if (name == "maxorder") name = "maxord";
    if (name == "default") {
        std::size_t next = end;
        while (next < line.size() && IsLineSpace(line[next]))
            ++next;
        std::size_t colon = line.find(':', next);
        if (colon != std::string_view::npos) name = "def" + Lower(line.substr(next, colon - next));
    }
    if (!mOptions.count(name)) return std::string();
    const std::size_t equals = line.find('=', end);
    if (equals != std::string_view::npos)
        return std::string(line.substr(0, equals + 1)) + " " + std::string(kProtectedMask);
    // "set" puts a tab between a variable and its value.
    if (end == line.size() || line[end] != '\t') return std::string();
    const std::size_t value = line.find_first_not_of(" \t", end);
    if (value == std::string_view::npos) return std::string();
    return std::string(line.substr(0, value)) + std::string(kProtectedMask);
}

std::string TOutputMask::Generic(std::string_view line) const {
    std::vector<TWord> spans;
    std::size_t at = 0;
    TWord word;
    const bool tagged = HoldsLower(line, msTag) || HoldsLower(line, kUnsavedPrefix);
    while (NextWord(line, at, word)) {
        const std::string_view text = WordOf(line, word);
        // A name the blocks define hides the rest of its line: the value beside it. Names begin
        // with no digit: most of what a run prints passes at the first look.
        const bool number = IsNumberStart(text[0]) || text[0] == '.';
        if ((tagged || (!mBlockWords.empty() && !number) || (!mNumberWords.empty() && number)) &&
            HidesWord(text)) {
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
    // ngspice joins a continuation line to the statement before it and quotes the whole.
    std::vector<std::string> statement;
    for (const std::string& line : plainLines) {
        std::string_view text = Trim(line);
        if (text.empty() || text[0] == '*') continue;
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
    // A statement without a letter would hide the punctuation of every plot.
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
