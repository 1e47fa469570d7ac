#include "standins/simulator/core/Netlist.h"

#include "protection/BlockGrammar.h"
#include "standins/simulator/core/IncludedFiles.h"
#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/core/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unordered_set>

namespace standin {

namespace {

using text::Lower;
using text::Trim;

// Bounds of a netlist with everything it includes, far above any real one (a process design kit's
// model libraries, a post-layout netlist of hundreds of megabytes): a file counts each time it is
// included, and its bytes each time they are read. An include tree that doubles at each level
// stays under the depth limit, yet would be read for hours.
constexpr std::uint64_t kMaxIncludedFiles = 100000;
constexpr std::uint64_t kMaxExpandedBytes = 4ull << 30;
// Deeper than any real library's nesting; a deeper chain is taken for a circle ngspice would
// follow until its stack ends.
constexpr int kMaxIncludeDepth = 64;
// Lines read between two questions whether to go on: a few milliseconds of reading.
constexpr std::uint64_t kLinesPerQuestion = 1 << 14;

using TNextLine = std::function<bool(std::string_view&)>;
using TEmit = std::function<bool(std::string_view)>;

std::string_view FirstWord(std::string_view line) {
    return line.substr(0, line.find_first_of(" \t"));
}

// The first word in lower case. A statement's keyword is taken whole; of any other word (an
// element's name, a command, a comment) the first letters tell enough, and no more is looked at:
// a long line is not scanned to its end, and the word stays a short string.
std::string FirstWordLower(std::string_view trimmed) {
    if (!trimmed.empty() && trimmed[0] == '.') return Lower(FirstWord(trimmed));
    constexpr std::size_t kEnough = 15; // longer than every command it is compared with
    std::size_t end = 0;
    while (end < trimmed.size() && end < kEnough && trimmed[end] != ' ' && trimmed[end] != '\t')
        ++end;
    return Lower(trimmed.substr(0, end));
}

bool StartsWithLower(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
    return true;
}

// "16 MiB", or the bytes when they are no whole number of MiB.
std::string Size(std::uint64_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                   : std::to_string(bytes) + " bytes";
}

// Takes the blank-separated word (given in lower case) out of an option line, in any case; a line
// left with its keyword alone becomes a comment.
bool TakeWord(std::string& line, const std::string& word) {
    std::istringstream in(line);
    std::vector<std::string> kept;
    bool found = false;
    for (std::string token; in >> token;) {
        if (Lower(token) == word)
            found = true;
        else
            kept.push_back(token);
    }
    if (!found) return false;
    if (kept.size() <= 1) {
        line.assign(1, '*');
        return true;
    }
    line.clear();
    for (const std::string& token : kept)
        line += (line.empty() ? "" : " ") + token;
    return true;
}

// An include statement's parts: keyword, file (unquoted), whatever follows the file, and for a
// library its section.
struct TInclude {
    std::string msKeyword;
    std::string msFile;
    std::string msRest;
    std::string msSection;
};

// `word` is the line's first word in lower case.
bool ParseInclude(std::string_view trimmed, const std::string& word, TInclude& include) {
    const bool library = word == ".lib";
    if (!library && word.compare(0, 4, ".inc") != 0) return false;
    include.msKeyword = trimmed.substr(0, word.size());
    const std::string_view rest = Trim(trimmed.substr(word.size()));
    if (rest.empty()) return false;
    if (rest[0] == '"' || rest[0] == '\'') {
        const std::size_t close = rest.find(rest[0], 1);
        if (close == std::string_view::npos) return false;
        include.msFile = rest.substr(1, close - 1);
        include.msRest = rest.substr(close + 1);
    } else {
        const std::size_t end = rest.find_first_of(" \t");
        include.msFile = rest.substr(0, end);
        include.msRest = end == std::string_view::npos ? std::string() : rest.substr(end);
    }
    include.msSection = Lower(Trim(include.msRest));
    // ".lib NAME" alone opens a section inside a library file; only ".lib FILE SECTION" includes.
    if (library && include.msSection.empty()) return false;
    if (!library) include.msSection.clear();
    return !include.msFile.empty();
}

std::string Normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// Where an include names a file that ngspice does not find, for the reports of a missing file.
std::string Unfound(const TInclude& include, const TIncludePlace& at) {
    if (include.msFile[0] == '/' || include.msFile.compare(0, 2, "~/") == 0) return include.msFile;
    return Normal((include.msSection.empty() ? at.msFolder : at.msLibraryFolder) + "/" +
                  include.msFile);
}

bool IsAnalysis(std::string_view word) {
    static const char* const analyses[] = {"tran", "op", "ac",    "dc",  "noise", "tf",
                                           "sens", "pz", "disto", "pss", "sp"};
    return std::find_if(std::begin(analyses), std::end(analyses),
                        [&](const char* a) { return word == a; }) != std::end(analyses);
}

bool IsOutputWord(std::string_view word) {
    return word == ".width" || word == ".plot" || word == ".print" || word == ".op" ||
           word == ".tf" || word.compare(0, 5, ".four") == 0 || word.compare(0, 5, ".meas") == 0;
}

// The expansion of a netlist: the files it includes, walked a line at a time, with the output
// lines they hold, within the bounds of the whole.
class TExpansion {
public:
    // `files` finds what is included; without it nothing included is read.
    TExpansion(std::vector<std::string>& outputLines, std::vector<std::string>& includes,
               const std::function<bool()>& proceed, const TIncludedFiles* files)
        : mOutputLines(outputLines), mIncludes(includes), mProceed(proceed), mpFiles(files) {}

    // A line of `file` has been read: false with a reason when the whole has grown beyond its
    // bytes or the reading is to stop.
    bool Count(std::size_t length, const std::string& file, std::string& error) {
        mnBytes += length + 1;
        if (mnBytes > kMaxExpandedBytes) {
            error = "The netlist is too long with the files it includes: more than " +
                    Size(kMaxExpandedBytes) +
                    ", counting each file as often as it is included (reading stopped in \"" +
                    file + "\")";
            return false;
        }
        return ++mnLines % kLinesPerQuestion != 0 || Proceed(error);
    }

    bool Proceed(std::string& error) {
        if (!mProceed || mProceed()) return true;
        error = "The reading of the netlist was stopped";
        return false;
    }

    void Note(const std::string& file) {
        if (mSeen.insert(file).second) mIncludes.push_back(file);
    }

    // One line outside control blocks: output lines are kept (continuations joined onto them).
    // `word` is its first word in lower case.
    void Output(std::string_view trimmed, const std::string& word) {
        if (trimmed.empty() || trimmed[0] == '*') return; // a continuation may follow a comment
        if (trimmed[0] == '+') {
            if (mbContinuing) {
                const std::string rest =
                    std::string(Trim(gStripLineComment(std::string(Trim(trimmed.substr(1))))));
                if (!rest.empty() && rest != "*") mOutputLines.back() += " " + Lower(rest);
            }
            return;
        }
        // Every output line begins with a dot; a comment may end its keyword.
        mbContinuing = false;
        if (word.empty() || word[0] != '.') return;
        std::string lower = Lower(gStripLineComment(std::string(trimmed)));
        mbContinuing = IsOutputWord(FirstWord(lower));
        if (mbContinuing) mOutputLines.push_back(std::move(lower));
    }

    // A protected block stands here: its output lines are only known where it is opened.
    void Block(std::size_t index) {
        mOutputLines.push_back(std::string(kProtectedBlockOutput) + " " + std::to_string(index));
        mbContinuing = false;
    }

    // Whether a file walked so far has a protected block.
    bool HasBlocks() const { return mbBlocks; }

    // The file (and section) an include line at `at` names, found as ngspice finds it, with
    // everything it includes in turn. `chain` holds the files on the way to it.
    bool Include(const TInclude& include, const TIncludePlace& at, std::vector<std::string>& chain,
                 std::string& error) {
        if (!mpFiles) return true;
        std::string found;
        TIncludePlace inside;
        // A file that is not there is ngspice's to report, as it does (and the packing's).
        if (!mpFiles->Find(include.msFile, !include.msSection.empty(), at, found, inside)) {
            Note(Unfound(include, at));
            return true;
        }
        const std::string file = Normal(found);
        Note(file);
        const std::string key =
            include.msSection.empty() ? file : file + " (" + include.msSection + ")";
        if (std::find(chain.begin(), chain.end(), key) != chain.end() ||
            chain.size() > static_cast<std::size_t>(kMaxIncludeDepth)) {
            error = "The netlist includes itself: ";
            for (const std::string& link : chain)
                error += link + " -> ";
            error += key;
            return false;
        }
        if (++mnFiles > kMaxIncludedFiles) {
            error = "The netlist includes too many files: more than " +
                    std::to_string(kMaxIncludedFiles) +
                    ", counting each file as often as it is included (the last was \"" + file +
                    "\")";
            return false;
        }
        if (!Proceed(error)) return false;
        TInputLines lines;
        if (!lines.Open(found, "the included file", error)) return false;
        chain.push_back(key);
        const bool read = Walk(lines, file, inside, include.msSection, chain, error);
        chain.pop_back();
        return read;
    }

    // An included file's lines (or one library section of them).
    bool Walk(TInputLines& lines, const std::string& file, const TIncludePlace& place,
              const std::string& section, std::vector<std::string>& chain, std::string& error) {
        bool inSection = section.empty();
        bool inControl = false;
        mbContinuing = false;
        for (std::string_view line; lines.Next(line);) {
            if (!Count(line.size(), file, error)) return false;
            const std::string_view trimmed = Trim(line);
            const std::string word = FirstWordLower(trimmed);
            // Its blocks are opened, and their grammar checked, in ngspice's own process.
            if (!mbBlocks &&
                protection::gClassifyBlockLine(line) != protection::TeBlockLine::kOrdinary)
                mbBlocks = true;
            if (!section.empty()) {
                if (!inSection) {
                    inSection = word == ".lib" && Lower(Trim(trimmed.substr(4))) == section;
                    continue;
                }
                if (word == ".endl") break;
            }
            // ngspice reads on past an ".end" of any file.
            if (word == ".end") continue;
            if (word == ".control") inControl = true;
            if (word == ".endc") {
                inControl = false;
                continue;
            }
            if (inControl) continue;
            TInclude include;
            if (ParseInclude(trimmed, word, include)) {
                if (!Include(include, place, chain, error)) return false;
                mbContinuing = false;
                continue;
            }
            Output(trimmed, word);
        }
        if (lines.Error().empty()) return true;
        error = lines.Error();
        return false;
    }

private:
    std::vector<std::string>& mOutputLines;
    std::vector<std::string>& mIncludes;
    std::unordered_set<std::string> mSeen;
    const std::function<bool()>& mProceed;
    const TIncludedFiles* mpFiles;
    std::uint64_t mnFiles = 0;
    std::uint64_t mnBytes = 0;
    std::uint64_t mnLines = 0;
    bool mbContinuing = false;
    bool mbBlocks = false;
};

// One pass over a netlist in the deck's order: the title, the header files (an include line
// each, or their own lines where a quote in the path keeps ngspice from reading it), then the
// netlist's own lines, each as ngspice is to read it. Reading (with a netlist and an expansion),
// it fills the netlist and walks what is included; writing, it only hands the lines on.
class TDeckScan {
public:
    enum class TeResult { kDone, kEmpty, kFailed };

    TDeckScan(const std::string& path, const std::vector<std::string>& headers)
        : msPath(path), mHeaders(headers), mFiles(TIncludedFiles::ForNetlist(path)),
          mPlace(mFiles.Deck(path)) {}

    TNetlist* mpNetlist = nullptr;     // reading
    TExpansion* mpExpansion = nullptr; // reading
    const TEmit* mpEmit = nullptr;     // where the deck's lines go
    std::size_t mnMaxLength = std::string::npos;

    TeResult Run(const TNextLine& next, std::string& error);

private:
    // Hands on one line of the deck, which stands at line `number` of `file`.
    bool Out(std::string_view line, const std::string& file, std::size_t number,
             std::string& error);
    bool Header(const std::string& header, std::vector<std::string>& chain, std::string& error);
    void Changed() {
        if (mpNetlist) mpNetlist->mbChanged = true;
    }

    const std::string& msPath;
    const std::vector<std::string>& mHeaders;
    const TIncludedFiles mFiles;
    const TIncludePlace mPlace;
};

bool TDeckScan::Out(std::string_view line, const std::string& file, std::size_t number,
                    std::string& error) {
    if (!mpEmit) return true;
    if (line.size() > mnMaxLength) {
        error = "Line " + std::to_string(number) + " of \"" + file + "\" is " +
                std::to_string(line.size()) + " bytes long: ngspice is handed lines of at most " +
                Size(mnMaxLength);
        return false;
    }
    return (*mpEmit)(line);
}

bool TDeckScan::Header(const std::string& header, std::vector<std::string>& chain,
                       std::string& error) {
    Changed();
    // ngspice ends an include's file name at either quote: such a header's lines go in as they
    // are.
    const bool asLines = header.find_first_of("\"'") != std::string::npos;
    if (!asLines && !Out(".include \"" + header + "\"", header, 0, error)) return false;
    if (mpExpansion) {
        mpExpansion->Note(header);
        TInputLines lines;
        if (!lines.Open(header, "the header file", error)) return false;
        chain.push_back(header);
        // Its own includes are looked for as those of a file the deck includes.
        const TIncludePlace place{gFolderOf(header), mPlace.msLibraryFolder};
        const bool walked = mpExpansion->Walk(lines, header, place, std::string(), chain, error);
        chain.pop_back();
        if (!walked) return false;
    }
    if (!asLines) return true;
    TInputLines lines;
    if (!lines.Open(header, "the header file", error)) return false;
    std::size_t number = 0;
    for (std::string_view line; lines.Next(line);)
        if (!Out(line, header, ++number, error)) return false;
    if (lines.Error().empty()) return true;
    error = lines.Error();
    return false;
}

TDeckScan::TeResult TDeckScan::Run(const TNextLine& next, std::string& error) {
    TNetlist* const netlist = mpNetlist;
    std::string_view raw;
    if (!next(raw)) return TeResult::kEmpty;
    std::size_t number = 1;
    if (mpExpansion && !mpExpansion->Count(raw.size(), msPath, error)) return TeResult::kFailed;
    // Protected blocks are checked here and opened only in ngspice's own process.
    TProtectedBlockScanner blocks(msPath);
    std::size_t block = 0;
    TProtectedBlockScanner::TeLine kind;
    if (!blocks.Next(raw, 0, kind, error)) return TeResult::kFailed;
    // A netlist that opens with a block: ngspice takes its first line for the title all the same.
    if (kind == TProtectedBlockScanner::TeLine::kStart) {
        if (netlist) ++netlist->mnProtectedBlocks;
        if (mpExpansion) mpExpansion->Block(block);
        ++block;
    }
    if (!Out(raw, msPath, number, error)) return TeResult::kFailed;

    // The header files' settings and extra lines come first, as if written under the title, in
    // the order the headers were given.
    std::vector<std::string> chain{msPath};
    for (const std::string& header : mHeaders)
        if (!Header(header, chain, error)) return TeResult::kFailed;

    int subcircuitDepth = 0;
    bool inControl = false;
    std::string controlAnalysis;
    std::string edited;
    while (next(raw)) {
        ++number;
        if (mpExpansion && !mpExpansion->Count(raw.size(), msPath, error)) return TeResult::kFailed;
        const std::string_view trimmed = Trim(raw);
        const std::string word = FirstWordLower(trimmed);
        if (!blocks.Next(raw, number - 1, kind, error)) return TeResult::kFailed;
        if (kind != TProtectedBlockScanner::TeLine::kPlain) {
            // What a block holds is not known here: it is handed over as it is.
            if (kind == TProtectedBlockScanner::TeLine::kStart) {
                if (netlist) ++netlist->mnProtectedBlocks;
                if (mpExpansion && !inControl) mpExpansion->Block(block);
                ++block;
            }
            if (!Out(raw, msPath, number, error)) return TeResult::kFailed;
            continue;
        }
        if (StartsWithLower(trimmed, "*#standin")) {
            if (netlist) {
                const std::string_view setting = Trim(trimmed.substr(9));
                const std::size_t equals = setting.find('=');
                if (equals != std::string_view::npos)
                    netlist->mSteering[Lower(Trim(setting.substr(0, equals)))] =
                        std::string(Trim(setting.substr(equals + 1)));
            }
            Changed();
            if (!Out("*", msPath, number, error)) return TeResult::kFailed;
            continue;
        }
        std::string_view line = raw;
        if (word == ".control") inControl = true;
        if (inControl) {
            if (word == ".endc") inControl = false;
            if (netlist && controlAnalysis.empty() && IsAnalysis(word)) controlAnalysis = word;
            if (!Out(line, msPath, number, error)) return TeResult::kFailed;
            continue;
        }
        if (word == ".emcheck") {
            if (netlist && netlist->msEmCheck.empty()) netlist->msEmCheck = trimmed;
            Changed();
            if (!Out("*", msPath, number, error)) return TeResult::kFailed;
            continue;
        }
        if (word == ".option" || word == ".options") {
            edited = raw;
            if (TakeWord(edited, "emsetup")) {
                if (netlist) netlist->mbEmSetup = true;
                Changed();
                line = edited;
            }
        }
        if (word == ".subckt") ++subcircuitDepth;
        if (word == ".ends" && subcircuitDepth > 0) --subcircuitDepth;

        TInclude include;
        if (ParseInclude(trimmed, word, include)) {
            if (mpExpansion && !mpExpansion->Include(include, mPlace, chain, error))
                return TeResult::kFailed;
            // Given as lines, the deck is read from elsewhere: its includes name the files ngspice
            // would have found whole. One it would not find is left to it, to report as it does.
            std::string file;
            TIncludePlace inside;
            if (mFiles.Find(include.msFile, !include.msSection.empty(), mPlace, file, inside) &&
                file.find('"') == std::string::npos) {
                edited = include.msKeyword + " \"" + file + "\"" + include.msRest;
                line = edited;
            }
        } else if (netlist) {
            mpExpansion->Output(trimmed, word);
            if (word[0] == '.' && subcircuitDepth == 0 && netlist->msFirstAnalysis.empty() &&
                IsAnalysis(std::string_view(word).substr(1)))
                netlist->msFirstAnalysis = word.substr(1);
            if (!word.empty() && word[0] != '.' && word[0] != '*' && word[0] != '+' &&
                subcircuitDepth == 0)
                gCountElement(word[0], netlist->mCounts);
        }
        if (!Out(line, msPath, number, error)) return TeResult::kFailed;
    }
    if (!blocks.Finish(error)) return TeResult::kFailed;
    if (netlist && netlist->msFirstAnalysis.empty()) netlist->msFirstAnalysis = controlAnalysis;
    return TeResult::kDone;
}

} // namespace

std::string gStripLineComment(const std::string& line) {
    if (line.empty() || line[0] == '*') return line;
    std::size_t end = line.size();
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        const char before = line[i - 1];
        if (c == ';') {
            end = i;
            break;
        }
        if (before == '$' && i >= 2 &&
            (line[i - 2] == ' ' || line[i - 2] == ',' || line[i - 2] == '\t')) {
            end = i - 1;
            break;
        }
        if (before == '/' && c == '/') {
            end = i - 1;
            break;
        }
    }
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end == 0) return "*";
    return line.substr(0, end);
}

std::vector<std::string> gOutputLinesOf(const std::vector<std::string>& lines, std::size_t first,
                                        std::size_t end) {
    std::vector<std::string> output;
    std::vector<std::string> includes;
    const std::function<bool()> always;
    TExpansion expansion(output, includes, always, nullptr);
    bool inControl = false;
    for (std::size_t i = first; i < end && i < lines.size(); ++i) {
        const std::string_view trimmed = Trim(lines[i]);
        const std::string word = FirstWordLower(trimmed);
        if (word == ".control") inControl = true;
        if (word == ".endc") {
            inControl = false;
            continue;
        }
        if (!inControl) expansion.Output(trimmed, word);
    }
    return output;
}

bool gIncludesOf(const std::string& path, const std::vector<std::string>& lines, std::size_t first,
                 std::size_t end, std::vector<std::string>& includes, std::string& error) {
    std::vector<std::string> output;
    const std::function<bool()> always;
    const TIncludedFiles files = TIncludedFiles::ForNetlist(path);
    TExpansion expansion(output, includes, always, &files);
    std::vector<std::string> chain{path};
    const TIncludePlace place = files.Deck(path);
    for (std::size_t i = first; i < end && i < lines.size(); ++i) {
        const std::string_view trimmed = Trim(lines[i]);
        TInclude include;
        if (ParseInclude(trimmed, FirstWordLower(trimmed), include) &&
            !expansion.Include(include, place, chain, error))
            return false;
    }
    return true;
}

bool gParseIncludeLine(std::string_view line, std::string& file, std::string& section) {
    const std::string_view trimmed = Trim(line);
    TInclude include;
    if (!ParseInclude(trimmed, FirstWordLower(trimmed), include)) return false;
    file = include.msFile;
    section = include.msSection;
    return true;
}

std::string gFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string gTitleOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string gWithExtension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string base = (dot != std::string::npos && dot > nameStart) ? path.substr(0, dot) : path;
    return base + "." + extension;
}

bool TNetlist::Read(const std::string& path, std::string& error,
                    const std::vector<std::string>& headerFiles,
                    const std::function<bool()>& proceed) {
    std::error_code ec;
    msPath = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) msPath = path;
    mHeaderFiles.clear();
    for (const std::string& given : headerFiles)
        mHeaderFiles.push_back(std::filesystem::absolute(given, ec).lexically_normal().string());
    const auto reset = [this] {
        mnProtectedBlocks = 0;
        mbIncludesProtectedBlocks = false;
        mbChanged = false;
        mOutputLines.clear();
        mSteering.clear();
        mIncludes.clear();
        mCounts = TElementCounts();
        msFirstAnalysis.clear();
        mbEmSetup = false;
        msEmCheck.clear();
        mMeasureNames.clear();
    };
    reset();

    TInputLines file;
    if (!file.Open(msPath, "the netlist", error)) return false;
    TDeckScan::TeResult result;
    {
        const TIncludedFiles files = TIncludedFiles::ForNetlist(msPath);
        TExpansion expansion(mOutputLines, mIncludes, proceed, &files);
        TDeckScan scan(msPath, mHeaderFiles);
        scan.mpNetlist = this;
        scan.mpExpansion = &expansion;
        result = scan.Run([&file](std::string_view& line) { return file.Next(line); }, error);
        mbIncludesProtectedBlocks = expansion.HasBlocks();
    }
    if (result == TDeckScan::TeResult::kFailed) return false;
    if (!file.Error().empty()) {
        error = file.Error();
        return false;
    }
    if (result == TDeckScan::TeResult::kEmpty) {
        error = "The netlist \"" + msPath + "\" is empty";
        return false;
    }
    // ".meas[ure] <analysis> <name> ...", its continuation lines joined: the names its results
    // file keeps.
    for (const std::string& line : mOutputLines) {
        std::istringstream in(line);
        std::string keyword, analysis, name;
        if (in >> keyword >> analysis >> name && (keyword == ".meas" || keyword == ".measure"))
            mMeasureNames.insert(name);
    }
    // A path ngspice's command line cannot carry is read from the lines too.
    if (std::any_of(msPath.begin(), msPath.end(),
                    [](char c) { return c == '\'' || static_cast<unsigned char>(c) < 0x20; }))
        mbChanged = true;
    return true;
}

bool TNetlist::ForEachDeckLine(std::size_t maxLength,
                               const std::function<bool(std::string_view)>& line,
                               std::string& error) const {
    TInputLines file;
    if (!file.Open(msPath, "the netlist", error)) return false;
    TDeckScan scan(msPath, mHeaderFiles);
    scan.mpEmit = &line;
    scan.mnMaxLength = maxLength;
    if (scan.Run([&file](std::string_view& next) { return file.Next(next); }, error) ==
        TDeckScan::TeResult::kFailed)
        return false;
    if (file.Error().empty()) return true;
    error = file.Error();
    return false;
}

std::string TNetlist::Steering(const std::string& key, const std::string& fallback) const {
    const auto it = mSteering.find(key);
    return it == mSteering.end() ? fallback : it->second;
}

} // namespace standin
