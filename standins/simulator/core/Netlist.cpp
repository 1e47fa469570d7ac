#include "standins/simulator/core/Netlist.h"

#include "standins/simulator/core/InputFile.h"
#include "standins/simulator/core/ProtectedBlocks.h"
#include "standins/simulator/core/ShowCommand.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace standin {

namespace {

// Deeper than any real library's nesting; a deeper chain is taken for a circle ngspice would
// follow until its stack ends.
constexpr int kMaxIncludeDepth = 64;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string FirstWord(const std::string& lowerLine) {
    return lowerLine.substr(0, lowerLine.find_first_of(" \t"));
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

bool ParseInclude(const std::string& trimmed, TInclude& include) {
    const std::string word = FirstWord(Lower(trimmed));
    const bool library = word == ".lib";
    if (!library && word.compare(0, 4, ".inc") != 0) return false;
    include.msKeyword = trimmed.substr(0, word.size());
    std::string rest = Trim(trimmed.substr(word.size()));
    if (rest.empty()) return false;
    if (rest[0] == '"' || rest[0] == '\'') {
        const std::size_t close = rest.find(rest[0], 1);
        if (close == std::string::npos) return false;
        include.msFile = rest.substr(1, close - 1);
        include.msRest = rest.substr(close + 1);
    } else {
        const std::size_t end = rest.find_first_of(" \t");
        include.msFile = rest.substr(0, end);
        include.msRest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    include.msSection = Lower(Trim(include.msRest));
    // ".lib NAME" alone opens a section inside a library file; only ".lib FILE SECTION" includes.
    if (library && include.msSection.empty()) return false;
    if (!library) include.msSection.clear();
    return !include.msFile.empty();
}

std::string Resolve(const std::string& folder, const std::string& file) {
    if (!file.empty() && file[0] == '/') return file;
    return std::filesystem::path(folder + "/" + file).lexically_normal().string();
}

bool IsAnalysis(const std::string& word) {
    static const char* const analyses[] = {"tran", "op", "ac",    "dc",  "noise", "tf",
                                           "sens", "pz", "disto", "pss", "sp"};
    return std::find_if(std::begin(analyses), std::end(analyses),
                        [&](const char* a) { return word == a; }) != std::end(analyses);
}

bool IsOutputWord(const std::string& word) {
    return word == ".width" || word == ".plot" || word == ".print" || word == ".op" ||
           word == ".tf" || word.compare(0, 5, ".four") == 0 || word.compare(0, 5, ".meas") == 0;
}

// Collects the output lines of a file's lines as ngspice reads them, and walks what they include.
class TReader {
public:
    TReader(std::vector<std::string>& outputLines, std::vector<std::string>& includes)
        : mOutputLines(outputLines), mIncludes(includes) {}

    // One line outside control blocks: output lines are kept (continuations joined onto them).
    void Output(const std::string& trimmed) {
        if (trimmed.empty() || trimmed[0] == '*') return; // a continuation may follow a comment
        if (trimmed[0] == '+') {
            if (mbContinuing) {
                const std::string rest = Trim(gStripLineComment(Trim(trimmed.substr(1))));
                if (!rest.empty() && rest != "*") mOutputLines.back() += " " + Lower(rest);
            }
            return;
        }
        const std::string lower = Lower(gStripLineComment(trimmed));
        mbContinuing = IsOutputWord(FirstWord(lower));
        if (mbContinuing) mOutputLines.push_back(lower);
    }

    // A protected block stands here: its output lines are only known where it is opened.
    void Block(std::size_t index) {
        mOutputLines.push_back(std::string(kProtectedBlockOutput) + " " + std::to_string(index));
        mbContinuing = false;
    }

    // The file (and section) an include line names, relative to `folder`, with everything it
    // includes in turn. `chain` holds the files on the way to it.
    bool Include(const TInclude& include, const std::string& folder,
                 std::vector<std::string>& chain, std::string& error) {
        const std::string file = Resolve(folder, include.msFile);
        if (std::find(mIncludes.begin(), mIncludes.end(), file) == mIncludes.end())
            mIncludes.push_back(file);
        // A file that is not there is ngspice's to report, as it does (and the packing's).
        if (!gPathExists(file)) return true;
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
        std::vector<std::string> lines;
        if (!gReadInputLines(file, "the included file", lines, error)) return false;
        chain.push_back(key);
        const bool read = Walk(lines, 0, gFolderOf(file), include.msSection, chain, error);
        chain.pop_back();
        return read;
    }

    // An included file's lines (or one library section of them).
    bool Walk(const std::vector<std::string>& lines, std::size_t from, const std::string& folder,
              const std::string& section, std::vector<std::string>& chain, std::string& error) {
        bool inSection = section.empty();
        bool inControl = false;
        mbContinuing = false;
        for (std::size_t i = from; i < lines.size(); ++i) {
            const std::string trimmed = Trim(lines[i]);
            const std::string lower = Lower(trimmed);
            const std::string word = FirstWord(lower);
            if (!section.empty()) {
                if (!inSection) {
                    inSection = word == ".lib" && Lower(Trim(trimmed.substr(4))) == section;
                    continue;
                }
                if (word == ".endl") break;
            }
            if (word == ".end") break;
            if (word == ".control") inControl = true;
            if (word == ".endc") {
                inControl = false;
                continue;
            }
            if (inControl) continue;
            TInclude include;
            if (ParseInclude(trimmed, include)) {
                if (!Include(include, folder, chain, error)) return false;
                mbContinuing = false;
                continue;
            }
            Output(trimmed);
        }
        return true;
    }

private:
    std::vector<std::string>& mOutputLines;
    std::vector<std::string>& mIncludes;
    bool mbContinuing = false;
};

// A control block's "show" at lines[at], with its continuation lines, in the form ngspice's shared
// library can run (core/ShowCommand.h); `at` is left at its last line. False when it needs none.
bool SafeShow(const std::vector<std::string>& lines, std::size_t& at,
              std::vector<std::string>& safe) {
    std::string command = lines[at];
    std::size_t last = at;
    for (std::size_t next = at + 1; next < lines.size(); ++next) {
        const std::string trimmed = Trim(lines[next]);
        if (trimmed.empty() || trimmed[0] == '*') continue;
        if (trimmed[0] != '+') break;
        command += " " + trimmed.substr(1);
        last = next;
    }
    if (!gSafeShowLines(command, safe)) return false;
    at = last;
    return true;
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
    TReader reader(output, includes);
    bool inControl = false;
    for (std::size_t i = first; i < end && i < lines.size(); ++i) {
        const std::string trimmed = Trim(lines[i]);
        const std::string word = FirstWord(Lower(trimmed));
        if (word == ".control") inControl = true;
        if (word == ".endc") {
            inControl = false;
            continue;
        }
        if (!inControl) reader.Output(trimmed);
    }
    return output;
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
                    const std::vector<std::string>& headerFiles) {
    std::error_code ec;
    msPath = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) msPath = path;
    mLines.clear();
    mBlocks.clear();
    mbChanged = false;
    mOutputLines.clear();
    mSteering.clear();
    mIncludes.clear();
    mCounts = TElementCounts();
    msFirstAnalysis.clear();
    mbEmSetup = false;
    msEmCheck.clear();

    std::vector<std::string> lines;
    if (!gReadInputLines(msPath, "the netlist", lines, error)) return false;
    if (lines.empty()) {
        error = "The netlist \"" + msPath + "\" is empty";
        return false;
    }
    // Protected blocks are checked here and opened only in ngspice's own process.
    std::vector<TProtectedBlockScanner::TeLine> kinds(lines.size(),
                                                       TProtectedBlockScanner::TeLine::kPlain);
    TProtectedBlockScanner scanner(msPath);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!scanner.Next(lines[i], i, kinds[i], error)) return false;
    if (!scanner.Finish(error)) return false;
    const std::string folder = gFolderOf(msPath);
    TReader reader(mOutputLines, mIncludes);
    std::vector<std::string> chain{msPath};

    // The header files' settings and extra lines come first, as if written under the title, in
    // the order the headers were given.
    mLines.push_back(lines[0]);
    // A netlist that opens with a block: ngspice takes its first line for the title all the same.
    if (kinds[0] == TProtectedBlockScanner::TeLine::kStart) {
        mBlocks.emplace_back(0, 0);
        reader.Block(0);
    }
    for (const std::string& given : headerFiles) {
        const std::string header = std::filesystem::absolute(given, ec).lexically_normal().string();
        std::vector<std::string> headerLines;
        if (!gReadInputLines(header, "the header file", headerLines, error)) return false;
        mbChanged = true;
        if (header.find_first_of("\"'") == std::string::npos) {
            mLines.push_back(".include \"" + header + "\"");
        } else {
            // ngspice ends an include's file name at either quote: such a header's lines go in as
            // they are.
            mLines.insert(mLines.end(), headerLines.begin(), headerLines.end());
        }
        if (std::find(mIncludes.begin(), mIncludes.end(), header) == mIncludes.end())
            mIncludes.push_back(header);
        chain.push_back(header);
        const bool walked =
            reader.Walk(headerLines, 0, gFolderOf(header), std::string(), chain, error);
        chain.pop_back();
        if (!walked) return false;
    }

    int subcircuitDepth = 0;
    bool inControl = false;
    bool ended = false;
    std::string controlAnalysis;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        const std::string trimmed = Trim(line);
        const std::string lower = Lower(trimmed);
        const std::string word = FirstWord(lower);
        if (kinds[i] != TProtectedBlockScanner::TeLine::kPlain) {
            // What a block holds is not known here: it is handed over as it is.
            if (kinds[i] == TProtectedBlockScanner::TeLine::kStart) {
                mBlocks.emplace_back(mLines.size(), mLines.size());
                if (!ended && !inControl) reader.Block(mBlocks.size() - 1);
            }
            if (kinds[i] == TProtectedBlockScanner::TeLine::kEnd) mBlocks.back().second = mLines.size();
            mLines.push_back(line);
            continue;
        }
        if (lower.compare(0, 9, "*#standin") == 0) {
            const std::string setting = Trim(trimmed.substr(9));
            const std::size_t equals = setting.find('=');
            if (equals != std::string::npos)
                mSteering[Lower(Trim(setting.substr(0, equals)))] =
                    Trim(setting.substr(equals + 1));
            mLines.push_back("*");
            mbChanged = true;
            continue;
        }
        if (ended) {
            mLines.push_back(line);
            continue;
        }
        if (word == ".control") inControl = true;
        if (inControl) {
            if (word == ".endc") inControl = false;
            if (controlAnalysis.empty() && IsAnalysis(word)) controlAnalysis = word;
            std::vector<std::string> safe;
            if (word == "show" && SafeShow(lines, i, safe)) {
                mLines.insert(mLines.end(), safe.begin(), safe.end());
                mbChanged = true;
                continue;
            }
            mLines.push_back(line);
            continue;
        }
        if (word == ".end") ended = true;
        if (word == ".emcheck") {
            if (msEmCheck.empty()) msEmCheck = trimmed;
            mLines.push_back("*");
            mbChanged = true;
            continue;
        }
        if ((word == ".option" || word == ".options") && TakeWord(line, "emsetup")) {
            mbEmSetup = true;
            mbChanged = true;
        }
        if (word == ".subckt") ++subcircuitDepth;
        if (word == ".ends" && subcircuitDepth > 0) --subcircuitDepth;

        TInclude include;
        if (ParseInclude(trimmed, include)) {
            if (!reader.Include(include, folder, chain, error)) return false;
            // Given as lines, the deck is read from elsewhere: its includes name their files whole.
            const std::string file = Resolve(folder, include.msFile);
            if (file.find('"') == std::string::npos)
                line = include.msKeyword + " \"" + file + "\"" + include.msRest;
        } else {
            reader.Output(trimmed);
            if (word[0] == '.' && subcircuitDepth == 0 && msFirstAnalysis.empty() &&
                IsAnalysis(word.substr(1)))
                msFirstAnalysis = word.substr(1);
            if (!word.empty() && word[0] != '.' && word[0] != '*' && word[0] != '+' &&
                subcircuitDepth == 0)
                gCountElement(word[0], mCounts);
        }
        mLines.push_back(line);
    }
    if (msFirstAnalysis.empty()) msFirstAnalysis = controlAnalysis;
    // A path ngspice's command line cannot carry is read from the lines too.
    if (std::any_of(msPath.begin(), msPath.end(),
                    [](char c) { return c == '\'' || static_cast<unsigned char>(c) < 0x20; }))
        mbChanged = true;
    return true;
}

std::string TNetlist::Steering(const std::string& key, const std::string& fallback) const {
    const auto it = mSteering.find(key);
    return it == mSteering.end() ? fallback : it->second;
}

} // namespace standin
