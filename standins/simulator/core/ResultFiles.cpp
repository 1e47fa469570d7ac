#include "standins/simulator/core/ResultFiles.h"

#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/core/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace {

using text::Lower;

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::string WriteError(const std::string& path, int number) {
    return "Cannot write the result file \"" + path + "\": " + std::strerror(number);
}

// A file that `write` fills through the stream it is handed; one that cannot be written whole is
// not left behind.
bool WriteFileBy(const std::string& path, const std::function<bool(std::FILE*)>& write,
                 std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = WriteError(path, errno);
        return false;
    }
    const bool written = write(file);
    int number = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (written) number = errno;
    std::remove(path.c_str());
    error = WriteError(path, number);
    return false;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    return WriteFileBy(
        path,
        [&](std::FILE* file) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); },
        error);
}

// As WriteFile, but a file that holds the text already is left as it is: a file that is
// truncated waits on the file system (for the journal, behind the run's large files).
bool KeepFile(const std::string& path, const std::string& text, std::string& error) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::string held(text.size() + 1, '\0');
        const std::size_t read = std::fread(held.data(), 1, held.size(), file);
        std::fclose(file);
        if (read == text.size() && held.compare(0, read, text) == 0) return true;
    }
    return WriteFile(path, text, error);
}

// Puts `from` in place of `to`. An earlier file there is swapped out and then removed, not renamed
// over: renaming over a file makes the call wait until the new file is on its way to disk.
bool ReplaceFile(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        unlink(from.c_str());
        return true;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// "name = value" lines of the values whose name is one of `names` (all names when empty), written
// as they are told: a bias point has millions.
bool WriteNamedValues(const std::string& path, const TNamedValueCollector& values,
                      const std::set<std::string>& names, std::string& error) {
    return WriteFileBy(
        path,
        [&](std::FILE* file) {
            // In pieces of about this size: a call of the C library's per name costs more than the
            // name.
            constexpr std::size_t kPiece = 1 << 20;
            std::string piece;
            bool written = true;
            const auto put = [&] {
                written = written && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
                piece.clear();
            };
            values.ForEachValue([&](std::string_view name, std::string_view value) {
                if (!names.empty() && !names.count(Lower(name))) return;
                piece.append(name);
                piece.append(" = ");
                piece.append(value);
                piece += '\n';
                if (piece.size() >= kPiece) put();
            });
            put();
            return written;
        },
        error);
}

// What an electro-migration check reads: the run's devices, one a line; a protected block's
// elements are there, their names are not. False with a reason when the netlist cannot be read
// again.
bool EmData(const TNetlist& netlist, std::string& text, std::string& error) {
    text = "EM data of " + netlist.msPath + "\n";
    bool title = true;
    TProtectedBlockScanner blocks(netlist.msPath);
    std::size_t number = 0;
    return netlist.ForEachDeckLine(
        std::string::npos,
        [&](std::string_view line) {
            TProtectedBlockScanner::TeLine kind;
            if (!blocks.Next(line, number++, kind, error)) return false;
            if (kind == TProtectedBlockScanner::TeLine::kStart)
                text += std::string(kProtectedMask) + "\n";
            if (title || kind != TProtectedBlockScanner::TeLine::kPlain) {
                title = false;
                return true;
            }
            const std::vector<std::string> words = Words(std::string(line));
            if (!words.empty() && std::isalpha(static_cast<unsigned char>(words[0][0])))
                text += words[0] + "\n";
            return true;
        },
        error);
}

// A row of the bias point's tables: a name and a number, blanks around them and nothing else
// ("\tmid    6.528409e-01"). A table has a row for every node and every source: no regular
// expression.
bool TableRow(std::string_view line, std::string_view& name, std::string_view& value) {
    const auto blank = [](char c) { return protection::blockgrammar::IsLineSpace(c); };
    std::size_t at = 0;
    const auto word = [&] {
        while (at < line.size() && blank(line[at]))
            ++at;
        const std::size_t begin = at;
        while (at < line.size() && !blank(line[at]))
            ++at;
        return line.substr(begin, at - begin);
    };
    name = word();
    value = word();
    if (name.empty() || value.empty() || !word().empty()) return false;
    std::size_t digit = value[0] == '-' || value[0] == '+' ? 1 : 0;
    if (digit >= value.size() || value[digit] < '0' || value[digit] > '9') return false;
    return value.find_first_not_of("-+0123456789.eE", digit) == std::string_view::npos;
}

} // namespace

TNamedValueCollector::TNamedValueCollector(TeFrom from) : meFrom(from) {}

void TNamedValueCollector::Add(std::string_view line) {
    static const std::regex assignment(R"(^\s*([^\s=]+)\s*=\s*([-+0-9.eE]+)\b.*$)");
    static const std::regex header(R"(^\s*(Node\s+Voltage|Source\s+Current)\s*$)");
    const bool tables = meFrom != TeFrom::kAssignments;
    const bool assignments = meFrom != TeFrom::kTables;
    // Most lines of a long log are none of these: a cheap look first.
    if ((!assignments || line.find('=') == std::string_view::npos) && !mbInTable &&
        (!tables || (line.find("Node") == std::string_view::npos &&
                     line.find("Source") == std::string_view::npos &&
                     line.find("Initial Transient") == std::string_view::npos)))
        return;
    std::match_results<std::string_view::const_iterator> match;
    if (tables && line.find("Initial Transient Solution") != std::string_view::npos) {
        mbTransientStart = true;
        return;
    }
    if (tables &&
        (line.find("Node") != std::string_view::npos || line.find("Source") != std::string_view::npos) &&
        std::regex_match(line.begin(), line.end(), header)) {
        mbInTable = true;
        // The solution a transient starts from has a table of the same form: no bias point.
        mbSkippingTable = meFrom == TeFrom::kTables && mbTransientStart;
        mbTransientStart = false;
        mbSawTable = mbSawTable || !mbSkippingTable;
        return;
    }
    if (mbInTable) {
        if (line.find_first_not_of(" \t-") == std::string_view::npos) return;
        std::string_view name;
        std::string_view value;
        if (TableRow(line, name, value)) {
            if (!mbSkippingTable) Set(name, value);
            return;
        }
        mbInTable = false;
        mbSkippingTable = false;
    }
    if (assignments && std::regex_match(line.begin(), line.end(), match, assignment))
        Set(match.str(1), match.str(2));
}

void TNamedValueCollector::Set(std::string_view name, std::string_view value) {
    mRows.emplace_back(msText.size(), name.size());
    msText.append(name);
    msText.append(value);
}

namespace {

// For each row whose name is met first there, the row of its last value plus one; 0 for a row
// whose name came before. Rows are counted in `TIndex`: four bytes a row where they fit, as the
// pages of tables of millions of rows are what this costs.
template <typename TIndex, typename TName>
std::vector<TIndex> LastRows(std::size_t count, const TName& name) {
    std::vector<TIndex> last(count, 0);
    // A slot holds the high half of a name's hash and its first row plus one (0 when free).
    struct TSlot {
        std::uint32_t mnHash = 0;
        TIndex mnFirst = 0;
    };
    std::size_t size = 64;
    while (size < 2 * count)
        size *= 2;
    const std::size_t mask = size - 1;
    std::vector<TSlot> index(size);
    // Each name's slot is fetched a few names ahead of its turn: the slots of millions of names
    // are far apart in memory. The hashes of those ahead wait in a ring.
    constexpr std::size_t kAhead = 16;
    std::uint64_t ahead[kAhead] = {};
    const auto hashOf = [&](std::size_t row) { return std::hash<std::string_view>()(name(row)); };
    for (std::size_t row = 0; row < kAhead && row < count; ++row)
        ahead[row] = hashOf(row);
    for (std::size_t row = 0; row < count; ++row) {
        const std::uint64_t hash = ahead[row % kAhead];
        if (row + kAhead < count) {
            const std::uint64_t next = hashOf(row + kAhead);
            ahead[row % kAhead] = next;
            __builtin_prefetch(&index[next & mask]);
        }
        const std::string_view key = name(row);
        const auto high = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = index[i];
            if (slot.mnFirst == 0) {
                slot = {high, static_cast<TIndex>(row + 1)};
                last[row] = static_cast<TIndex>(row + 1);
                break;
            }
            if (slot.mnHash == high && name(slot.mnFirst - 1) == key) {
                last[slot.mnFirst - 1] = static_cast<TIndex>(row + 1);
                break;
            }
        }
    }
    return last;
}

} // namespace

void TNamedValueCollector::ForEachValue(
    const std::function<void(std::string_view, std::string_view)>& each) const {
    const std::size_t count = mRows.size();
    const std::string_view text(msText);
    const auto name = [&](std::size_t i) { return text.substr(mRows[i].first, mRows[i].second); };
    const auto value = [&](std::size_t i) {
        const std::size_t at = mRows[i].first + mRows[i].second;
        return text.substr(at, (i + 1 < count ? mRows[i + 1].first : text.size()) - at);
    };
    const auto emit = [&](const auto& last) {
        for (std::size_t row = 0; row < count; ++row)
            if (last[row] != 0) each(name(row), value(last[row] - 1));
    };
    if (count < std::numeric_limits<std::uint32_t>::max())
        emit(LastRows<std::uint32_t>(count, name));
    else
        emit(LastRows<std::size_t>(count, name));
}

std::vector<std::pair<std::string, std::string>> TNamedValueCollector::Values() const {
    std::vector<std::pair<std::string, std::string>> values;
    ForEachValue([&](std::string_view name, std::string_view value) { values.emplace_back(name, value); });
    return values;
}

std::vector<std::pair<std::string, std::string>> gNamedValues(const std::vector<std::string>& log,
                                                              bool tables) {
    TNamedValueCollector collector(tables ? TNamedValueCollector::TeFrom::kBoth
                                          : TNamedValueCollector::TeFrom::kAssignments);
    for (const std::string& line : log)
        collector.Add(line);
    return collector.Values();
}

TSetAsideFile::TSetAsideFile(const std::string& path) {
    // Even a small file, once emptied, makes the new text wait at its close.
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
        named.st_uid != geteuid() || named.st_size == 0)
        return;
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return;
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino || unlink(path.c_str()) != 0) {
        close(descriptor);
        return;
    }
    mnDescriptor = descriptor;
    mnMode = named.st_mode & 07777;
}

void TSetAsideFile::KeepMode(const std::string& path) const {
    struct stat made {};
    if (mnDescriptor >= 0 && stat(path.c_str(), &made) == 0 && (made.st_mode & 07777) != mnMode)
        chmod(path.c_str(), mnMode);
}

TSetAsideFile::~TSetAsideFile() {
    if (mnDescriptor >= 0) close(mnDescriptor);
}

std::string gResultColumnsPath(const TNetlist& netlist, const TSimulatorOptions& options) {
    std::string folder = options.msDatabase;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name = std::filesystem::path(folder).filename().string();
    if (folder.empty() || name.empty() || name == "/") return std::string();
    return folder + "/" + gTitleOf(netlist.msPath) + ".csv";
}

void gRemoveResultColumns(const TNetlist& netlist, const TSimulatorOptions& options) {
    const std::string path = gResultColumnsPath(netlist, options);
    if (!path.empty()) std::remove((path + ".part").c_str());
}

void TLogValues::Add(std::string_view text) {
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find('\n', at);
        AddLine(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return;
        at = end + 1;
    }
}

void TLogValues::AddLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The bias point as printed into the log, measurements aside.
    bool measure = false;
    if (!mMeasures.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        measure = start != std::string_view::npos &&
                  mMeasures.count(
                      Lower(line.substr(start, line.find_first_of(" \t=", start) - start))) != 0;
    }
    if (!measure)
        mBias.Add(line);
    else
        mMeasureValues.Add(line);
}

bool gWriteResultFiles(const TNetlist& netlist, const TSimulatorOptions& options,
                       const TLogValues& values, bool biasPoint, std::string& error) {
    std::string folder = options.msDatabase;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name = std::filesystem::path(folder).filename().string();
    if (folder.empty() || name.empty() || name == "/") return true;
    const std::string base = folder + "/" + gTitleOf(netlist.msPath);

    const bool beside =
        options.msWorkingFolder.empty() ||
        (options.msWorkingFolder != "<temporary>" && options.msWorkingFolder != options.msDatabase);
    if (beside && !KeepFile(folder + ".qsim", "QSDB: " + name + "\\\n", error)) return false;

    const std::string columns = gResultColumnsPath(netlist, options);
    const std::set<std::string>& measures = netlist.mMeasureNames;
    const TNamedValueCollector& biasValues = values.Bias();
    const TNamedValueCollector& measureValues = values.MeasureValues();
    if (biasPoint && biasValues.SawTable() &&
        !WriteNamedValues(base + ".op", biasValues, {}, error))
        return false;
    if (!columns.empty() && gPathExists(columns + ".part") &&
        !ReplaceFile(columns + ".part", columns)) {
        error = WriteError(columns, errno);
        return false;
    }

    if (netlist.mbEmSetup) {
        std::string data;
        if (!EmData(netlist, data, error) || !WriteFile(base + ".db", data, error)) return false;
    }

    if (!measures.empty() &&
        !WriteNamedValues(base + ".measure", measureValues, measures, error))
        return false;

    if (beside && netlist.Steering("chartbook") == "1" &&
        !KeepFile(folder + ".cbk", "chartbook\nsimulation " + folder + ".qsim\n", error))
        return false;
    return true;
}

} // namespace standin
