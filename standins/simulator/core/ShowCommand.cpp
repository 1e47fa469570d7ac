#include "standins/simulator/core/ShowCommand.h"

#include "standins/simulator/core/HostProtocol.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace standin {

namespace {

// The first letters of every kind of device but the sources ("x" calls a subcircuit), and of the
// kinds a "show" without devices shows.
constexpr const char* kAllLetters = "abcdefghjklmnopqrstuwyz";
constexpr const char* kDefaultLetters = "bdefghjmnqz";

// What the batch program prints of a source, in its own order: without a list, and for "all".
struct TSourceParameters {
    char cLetter;
    const char* msDefault;
    const char* msAll;
};
constexpr TSourceParameters kSources[] = {
    {'i', "dc m acmag pulse sin exp pwl sffm am trnoise trrandom v p current",
     "dc m acmag acphase pulse sin exp pwl sffm am trnoise trrandom pos_node neg_node function "
     "order coeffs acreal acimag v p current"},
    {'v', "dc acmag pulse sin exp pwl sffm am trnoise trrandom portnum z0 pwr freq phase i p",
     "dc acmag acphase pulse sin exp pwl sffm am trnoise trrandom portnum z0 pwr freq phase "
     "pos_node neg_node function order coeffs acreal acimag i p"},
};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The line without what ngspice takes for a comment inside a control block: from ";", "$ " or
// "//" on.
std::string WithoutComment(const std::string& line) {
    std::size_t end = line.size();
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == ';' || (line[i - 1] == '$' && line[i] == ' ') ||
            (line[i - 1] == '/' && line[i] == '/')) {
            end = line[i] == ';' ? i : i - 1;
            break;
        }
    }
    return line.substr(0, end);
}

// The words as ngspice's reader splits a command: at blanks, and at a comma that ends a word
// outside parentheses; text in single quotes is part of a word without them. False for what the
// rewriting leaves alone: redirections, variables, commands in back quotes, texts in double
// quotes, expressions.
bool Words(const std::string& text, std::vector<std::string>& words) {
    std::string word;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::string_view("<>&|$`{\"").find(c) != std::string_view::npos) return false;
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == ' ' || c == '\t' || (c == ',' && depth < 1 && !word.empty())) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) return false;
            word += text.substr(i + 1, close - i - 1);
            i = close;
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return true;
}

// One group of a "show" command: devices, then after ":" parameters, as ngspice reads them.
struct TGroup {
    std::vector<std::string> mDevices;
    std::string msDeviceFlag; // "all" or "+"
    bool mbColon = false;
    std::vector<std::string> mParameters;
    std::string msParameterFlag; // "all" or "+"

    bool DefaultParameters() const {
        return msParameterFlag == "+" || (msParameterFlag.empty() && mParameters.empty());
    }
    // Whether a source among its devices would be asked for what it never sets.
    bool AsksTooMuch() const {
        const bool risky = DefaultParameters() || msParameterFlag == "all" ||
                                std::any_of(mParameters.begin(), mParameters.end(),
                                            [](const std::string& p) { return p == "external"; });
        return risky &&
               (mDevices.empty() ||
                std::any_of(mDevices.begin(), mDevices.end(), [](const std::string& d) {
                    return std::string_view("vi:#").find(d[0]) != std::string_view::npos;
                }));
    }
    std::string Text() const {
        std::string text;
        const auto add = [&](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
        for (const std::string& device : mDevices)
            add(device);
        if (!msDeviceFlag.empty()) add(msDeviceFlag);
        if (mbColon || !msParameterFlag.empty() || !mParameters.empty()) add(":");
        if (!msParameterFlag.empty()) add(msParameterFlag);
        for (const std::string& parameter : mParameters)
            add(parameter);
        return text;
    }
};

std::vector<TGroup> Groups(const std::vector<std::string>& words) {
    std::vector<TGroup> groups(1);
    for (std::string word : words) {
        TGroup& group = groups.back();
        if (word == "*") word = "all";
        if (word == ",") {
            groups.emplace_back();
        } else if (word == ":") {
            group.mbColon = true;
        } else if (word == "all" || word == "++" || word == "+") {
            (group.mbColon ? group.msParameterFlag : group.msDeviceFlag) =
                word == "+" ? "+" : "all";
        } else {
            (group.mbColon ? group.mParameters : group.mDevices).push_back(word);
        }
    }
    return groups;
}

// The group as parts that each ask a source only for what the batch program prints.
std::string SafeGroup(const TGroup& group) {
    TGroup others = group;
    others.mDevices.clear();
    others.msDeviceFlag.clear();
    std::vector<std::string> sourceDevices[std::size(kSources)];
    const auto letters = [](const char* letters) {
        std::vector<std::string> words;
        for (const char* c = letters; *c; ++c)
            words.emplace_back(1, *c);
        return words;
    };
    if (group.mDevices.empty()) {
        others.mDevices = letters(group.msDeviceFlag == "all" ? kAllLetters : kDefaultLetters);
        for (std::size_t k = 0; k < std::size(kSources); ++k)
            sourceDevices[k].emplace_back(1, kSources[k].cLetter);
    }
    for (const std::string& device : group.mDevices) {
        const char first = device[0];
        if (first == ':' || first == '#') {
            // A device without its kind's letter may be of any kind.
            for (const std::string& letter : letters(kAllLetters))
                others.mDevices.push_back(letter + device);
            for (std::size_t k = 0; k < std::size(kSources); ++k)
                sourceDevices[k].push_back(kSources[k].cLetter + device);
            continue;
        }
        bool source = false;
        for (std::size_t k = 0; k < std::size(kSources); ++k)
            if (first == kSources[k].cLetter) {
                sourceDevices[k].push_back(device);
                source = true;
            }
        if (!source) others.mDevices.push_back(device);
    }
    std::string text;
    for (std::size_t k = 0; k < std::size(kSources); ++k) {
        if (sourceDevices[k].empty()) continue;
        TGroup source;
        source.mDevices = sourceDevices[k];
        source.mbColon = true;
        std::vector<std::string> named;
        if (group.DefaultParameters() || group.msParameterFlag == "all") {
            std::vector<std::string> words;
            Words(group.msParameterFlag == "all" ? kSources[k].msAll : kSources[k].msDefault,
                  words);
            named = words;
        }
        for (const std::string& parameter : group.mParameters)
            if (parameter != "external") named.push_back(parameter);
        // Nothing left to ask: an empty list would ask for everything.
        if (named.empty()) continue;
        source.mParameters = named;
        text += (text.empty() ? "" : " , ") + source.Text();
    }
    // Last: ngspice reads a group that ends in "all" or "+" on to the end of the command.
    if (!others.mDevices.empty()) text += (text.empty() ? "" : " , ") + others.Text();
    return text;
}

// A redirection of the command's output to a file at its end ("> out.txt", ">> out.txt"): taken
// off `command` into `target` ("out.txt") and `append`. False when there is none.
bool TakeRedirection(std::string& command, std::string& target, bool& append) {
    const std::size_t at = command.find('>');
    if (at == std::string::npos) return false;
    append = command.compare(at, 2, ">>") == 0;
    std::string rest = command.substr(at + (append ? 2 : 1));
    const std::size_t first = rest.find_first_not_of(" \t");
    const std::size_t last = rest.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    target = rest.substr(first, last - first + 1);
    if (target.find_first_of(" \t<>|&") != std::string::npos) return false;
    command.erase(at);
    return true;
}

} // namespace

bool gSafeShowLines(const std::string& line, std::vector<std::string>& lines) {
    // ngspice reads a control line in lower case.
    std::string command = Lower(WithoutComment(line));
    // Sent to a file, the tables keep the safe form's order: the sources' first.
    std::string target;
    bool append = false;
    const bool redirected = TakeRedirection(command, target, append);
    std::vector<std::string> words;
    if (!Words(command, words) || words.empty() || words[0] != "show") return false;
    words.erase(words.begin());
    // The old form ("show -v") is left as it is.
    if (!words.empty() && words[0] == "-v") return false;
    const std::vector<TGroup> groups = Groups(words);
    if (std::none_of(groups.begin(), groups.end(),
                     [](const TGroup& group) { return group.AsksTooMuch(); }))
        return false;
    std::vector<std::string> safe;
    for (const TGroup& group : groups) {
        const std::string text = group.AsksTooMuch() ? SafeGroup(group) : group.Text();
        if (group.AsksTooMuch() && text.empty()) continue;
        std::string show = text.empty() ? "show" : "show " + text;
        if (redirected) {
            // Every group after the first adds to the file.
            show += (append || !safe.empty() ? " >> " : " > ") + target;
            safe.push_back(show);
            continue;
        }
        safe.push_back("echo " + std::string(host::kShowBegin));
        safe.push_back(show);
        safe.push_back("echo " + std::string(host::kShowEnd));
    }
    lines = safe;
    return true;
}

} // namespace standin
