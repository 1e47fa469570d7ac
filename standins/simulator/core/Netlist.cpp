#include "standins/simulator/core/Netlist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace standin {

namespace {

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

bool StartsWithWord(const std::string& lowerLine, const char* word) {
    const std::size_t n = std::strlen(word);
    return lowerLine.compare(0, n, word) == 0 &&
           (lowerLine.size() == n || lowerLine[n] == ' ' || lowerLine[n] == '\t');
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

bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open the netlist \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::string line;
    lines.clear();
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// The include statement's parts: keyword, file (unquoted) and whatever follows the file.
struct TInclude {
    std::string msKeyword;
    std::string msFile;
    std::string msRest;
};

bool ParseInclude(const std::string& trimmed, TInclude& include) {
    const std::string lower = Lower(trimmed);
    const char* keyword = StartsWithWord(lower, ".include") ? ".include"
                          : StartsWithWord(lower, ".inc")   ? ".inc"
                          : StartsWithWord(lower, ".lib")   ? ".lib"
                                                            : nullptr;
    if (!keyword) return false;
    include.msKeyword = trimmed.substr(0, std::strlen(keyword));
    std::string rest = Trim(trimmed.substr(std::strlen(keyword)));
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
    // ".lib NAME" alone opens a section inside a library file; only ".lib FILE SECTION" includes.
    if (include.msKeyword.size() == 4 && Trim(include.msRest).empty()) return false;
    return !include.msFile.empty();
}

std::string Resolve(const std::string& folder, const std::string& file) {
    if (!file.empty() && file[0] == '/') return file;
    return folder + "/" + file;
}

void AddIncludesOf(const std::string& path, int depth, std::vector<std::string>& includes,
                   std::set<std::string>& seen) {
    if (depth > 32) return;
    std::vector<std::string> lines;
    std::string ignored;
    if (!ReadLines(path, lines, ignored)) return;
    for (const std::string& line : lines) {
        TInclude include;
        if (!ParseInclude(Trim(line), include)) continue;
        const std::string file = Resolve(gFolderOf(path), include.msFile);
        if (!seen.insert(file).second) continue;
        includes.push_back(file);
        AddIncludesOf(file, depth + 1, includes, seen);
    }
}

bool IsAnalysis(const std::string& word) {
    static const char* const analyses[] = {"tran", "op", "ac",    "dc",  "noise", "tf",
                                           "sens", "pz", "disto", "pss", "sp"};
    return std::find_if(std::begin(analyses), std::end(analyses),
                        [&](const char* a) { return word == a; }) != std::end(analyses);
}

void Count(char letter, TElementCounts& counts) {
    ++counts.mnTotal;
    switch (letter) {
    case 'r':
    case 'c':
    case 'l':
    case 'k':
    case 't':
    case 'o':
    case 'u':
    case 'p':
    case 'y':
        ++counts.mnPassive;
        break;
    case 'v':
    case 'i':
        ++counts.mnIndependentSources;
        break;
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'b':
        ++counts.mnControlledSources;
        break;
    case 'd':
    case 'q':
    case 'j':
    case 'm':
    case 'z':
    case 's':
    case 'w':
    case 'a':
    case 'n':
        ++counts.mnActive;
        break;
    default: // subcircuit instances and the rest count only in the total
        break;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// A number as a lower-case output line writes it: digits and points, an exponent, a unit or a
// scale ("1.5e-3", "10u", "2meg"). Checked by hand: a pattern compiled at every run cost a
// short simulation a tenth of its time.
bool IsNumberToken(const std::string& token) {
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    const std::size_t mantissa = i;
    while (i < n && (IsDigit(token[i]) || token[i] == '.'))
        ++i;
    if (i == mantissa) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (token[j] == '+' || token[j] == '-')) ++j;
        const std::size_t digits = j;
        while (j < n && IsDigit(token[j]))
            ++j;
        if (j > digits) i = j; // else the letter is the unit's
    }
    while (i < n && IsLowerLetter(token[i]))
        ++i;
    return i == n;
}

// A vector's name: a letter or underscore, then letters, digits and "_#.:".
bool IsVectorName(const std::string& token) {
    if (token.empty() || !(IsLowerLetter(token[0]) || token[0] == '_')) return false;
    for (const char c : token)
        if (!(IsLowerLetter(c) || IsDigit(c) || c == '_' || c == '#' || c == '.' || c == ':'))
            return false;
    return true;
}

} // namespace

std::string gFoldControlLine(const std::string& line) {
    // ngspice's own list; each is a prefix, in any case.
    static const char* const kept[] = {"write", "wrdata", ".lib",  ".inc",   "codemodel", "osdi",
                                       "echo",  "shell",  "source", "cd ",   "load",      "setcs"};
    const std::string lower = Lower(line);
    for (const char* prefix : kept)
        if (lower.compare(0, std::strlen(prefix), prefix) == 0) return line;
    return lower;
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

bool TNetlist::Read(const std::string& path, std::string& error) {
    std::error_code ec;
    msPath = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) msPath = path;
    std::vector<std::string> lines;
    if (!ReadLines(msPath, lines, error)) return false;
    if (lines.empty()) {
        error = "The netlist \"" + msPath + "\" is empty";
        return false;
    }
    if (!mProtected.Decrypt(msPath, lines, error)) return false;
    const std::string folder = gFolderOf(msPath);
    std::set<std::string> seen;
    int subcircuitDepth = 0;
    bool inControl = false;
    std::string controlAnalysis;
    mLines.clear();
    mControl.clear();
    mSteering.clear();
    mOutputRequests.clear();
    mIncludes.clear();
    mCounts = TElementCounts();
    msFirstAnalysis.clear();
    mbEmSetup = false;
    msEmCheck.clear();

    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        const std::string trimmed = Trim(line);
        const std::string lower = Lower(trimmed);
        if (i == 0) { // the title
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
            continue;
        }
        if (trimmed.empty() || trimmed[0] == '*' || trimmed[0] == '+' || trimmed[0] == ';') {
            mLines.push_back(line);
            continue;
        }
        if (StartsWithWord(lower, ".control")) inControl = true;
        if (StartsWithWord(lower, ".endc")) inControl = false;
        if (inControl && lower[0] != '.' && lower.compare(0, 4, "pre_") != 0) {
            const std::string word = lower.substr(0, lower.find_first_of(" \t"));
            if (controlAnalysis.empty() && IsAnalysis(word)) controlAnalysis = word;
            mControl.push_back(gFoldControlLine(trimmed));
            mLines.push_back("*");
            continue;
        }
        if (!inControl && StartsWithWord(lower, ".emcheck")) {
            if (msEmCheck.empty()) msEmCheck = trimmed;
            mLines.push_back("*");
            continue;
        }
        if (!inControl && (StartsWithWord(lower, ".option") || StartsWithWord(lower, ".options")) &&
            TakeWord(line, "emsetup"))
            mbEmSetup = true;
        if (StartsWithWord(lower, ".subckt")) ++subcircuitDepth;
        if (StartsWithWord(lower, ".ends") && subcircuitDepth > 0) --subcircuitDepth;

        TInclude include;
        if (!inControl && ParseInclude(trimmed, include)) {
            const std::string file = Resolve(folder, include.msFile);
            line = include.msKeyword + " \"" + file + "\"" + include.msRest;
            if (seen.insert(file).second) {
                mIncludes.push_back(file);
                AddIncludesOf(file, 1, mIncludes, seen);
            }
        } else if (!inControl && lower[0] == '.') {
            const std::string word = lower.substr(1, lower.find_first_of(" \t") - 1);
            if (subcircuitDepth == 0 && (word == "four" || word == "print" || word == "plot"))
                mOutputRequests.push_back(lower);
            if (subcircuitDepth == 0 && msFirstAnalysis.empty() && IsAnalysis(word))
                msFirstAnalysis = word;
        } else if (!inControl && subcircuitDepth == 0 && lower[0] != '.') {
            Count(lower[0], mCounts);
        }
        mLines.push_back(line);
    }
    if (msFirstAnalysis.empty()) msFirstAnalysis = controlAnalysis;
    return true;
}

bool TNetlist::GetOutputVectors(std::vector<std::string>& vectors) const {
    static const std::regex accessor(R"(\b(v|vm|vdb|vp|vr|vi|i|im|idb|ip|ir|ii)\(([^()]*)\))");
    static const std::regex device(R"(@[^\s=(),']+)");
    // The .meas keywords that the measured quantity follows.
    static const std::set<std::string> measured = {"find", "when", "max", "min", "avg", "rms", "pp",
                                                   "integ", "integral", "deriv", "derivative",
                                                   "trig", "targ", "max_at", "min_at"};
    std::set<std::string> seen;
    vectors.clear();
    const auto add = [&](const std::string& vector) {
        if (seen.insert(vector).second) vectors.push_back(vector);
    };
    bool requested = false;
    for (const std::string& line : mLines) {
        const std::string lower = Lower(Trim(line));
        const std::string word = lower.substr(0, lower.find_first_of(" \t"));
        if (word == ".op" || word == ".tf") return false;
        const bool measure = word == ".meas" || word == ".measure";
        if (!measure && word != ".print" && word != ".plot" && word != ".four") continue;
        requested = true;
        if (lower.find("par(") != std::string::npos || lower.find_first_of("'\"{") != std::string::npos)
            return false;
        for (std::sregex_iterator it(lower.begin(), lower.end(), accessor), end; it != end; ++it) {
            const std::string function = (*it)[1];
            std::istringstream nodes((*it)[2].str());
            for (std::string node; std::getline(nodes, node, ',');) {
                node = Trim(node);
                if (node.empty()) return false;
                add(function[0] == 'i' ? "i(" + node + ")" : "v(" + node + ")");
            }
        }
        for (std::sregex_iterator it(lower.begin(), lower.end(), device), end; it != end; ++it)
            add((*it)[0]);
        // What is left must be plain: numbers and names of vectors (in a .meas line, keywords,
        // but never a bare name where the measured quantity goes).
        const std::string rest = std::regex_replace(std::regex_replace(lower, accessor, " \x01 "), device, " \x01 ");
        std::istringstream words(rest);
        std::vector<std::string> tokens;
        for (std::string token; words >> token;) tokens.push_back(token);
        const std::size_t first = measure ? 3 : 2;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            const std::string& token = tokens[i];
            if (token.rfind("\x01", 0) == 0) continue;
            if (measure) {
                if (measured.count(tokens[i - 1]) && token.rfind("\x01", 0) != 0) return false;
                continue;
            }
            if (IsNumberToken(token)) continue;
            if (!IsVectorName(token)) return false;
            add(token);
        }
    }
    // ngspice reads the included files' lines as its own; what they would need is not looked into.
    for (const std::string& include : mIncludes) {
        std::vector<std::string> lines;
        std::string ignored;
        if (!ReadLines(include, lines, ignored)) continue;
        for (const std::string& line : lines) {
            const std::string lower = Lower(Trim(line));
            const std::string word = lower.substr(0, lower.find_first_of(" \t"));
            if (word == ".print" || word == ".plot" || word == ".four" || word == ".meas" ||
                word == ".measure" || word == ".op" || word == ".tf")
                return false;
        }
    }
    return requested;
}

std::string TNetlist::Steering(const std::string& key, const std::string& fallback) const {
    const auto it = mSteering.find(key);
    return it == mSteering.end() ? fallback : it->second;
}

} // namespace standin
