// For the tests of protected blocks: text as the netlist reader takes it apart, and the netlist
// as the File > Encrypt command writes its copy.
#pragma once

#include "protection/ProtectedText.h"
#include "protection/TSaveEncryptedFileState.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace protectedtest {

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Lines as the netlist reader reads a file: a carriage return before a line feed goes.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The netlist as the File > Encrypt command writes its copy.
inline std::string EncryptedCopy(const std::string& netlist, const char* password = "") {
    const std::vector<TProtectedSegment> segments = EncryptProtectedSegments(
        ParseProtectedText(CString(netlist.data(), static_cast<int>(netlist.size()))),
        CString(password));
    std::string copy;
    for (const TProtectedSegment& s : segments) {
        const CString text = FormatProtectedSegment(s);
        copy.append(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    }
    return copy;
}

// The values a `print all` lists, "name = value", each name's first.
inline std::map<std::string, std::string> PrintedValues(const std::string& output) {
    static const std::regex assignment(R"(^(\S+) = (\S+)$)");
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, match, assignment) && !values.count(match[1]))
            values[match[1]] = match[2];
    return values;
}

} // namespace protectedtest
