#include "standins/simulator/host/protection/FileMask.h"

#include "standins/simulator/core/Text.h"

#include <cstdlib>
#include <vector>

namespace standin::host {

namespace {

using text::StartsWith;

const TOutputMask* gpMask = nullptr;

// The line at `at` (without its line feed) and where the next begins; false at the end.
bool NextLine(std::string_view text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    const std::size_t end = text.find('\n', at);
    line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    return true;
}

std::size_t Count(std::string_view header, std::string_view key) {
    return StartsWith(header, key) ? std::strtoul(std::string(header.substr(key.size())).c_str(),
                                                  nullptr, 10)
                                   : 0;
}

// One plot of a raw file at the start of `text` ("Title: ..." up to its last value): appended to
// `out` without the blocks' columns; `used` receives its length. False when `text` does not
// begin with a whole plot, which then counts as text.
bool MaskRawPlot(const TOutputMask& mask, std::string_view text, std::string& out,
                 std::size_t& used) {
    TOutputMask lines = mask;
    std::vector<std::string> header;
    std::size_t at = 0;
    std::string_view line;
    std::size_t variables = 0;
    std::size_t points = 0;
    bool complex = false;
    bool padded = true;
    for (;;) {
        if (!NextLine(text, at, line)) return false;
        if (line == "Variables:") break;
        if (line.find(": ") == std::string_view::npos) return false;
        if (StartsWith(line, "Flags: ")) {
            complex = line.find("complex") != std::string_view::npos;
            padded = line.find("unpadded") == std::string_view::npos;
        }
        variables = std::max(variables, Count(line, "No. Variables: "));
        if (StartsWith(line, "No. Points: ")) points = Count(line, "No. Points: ");
        header.emplace_back(line);
    }
    // "\t<index>\t<name>\t<type>...".
    std::vector<std::string_view> rows;
    std::vector<bool> hidden;
    for (std::size_t v = 0; v < variables; ++v) {
        if (!NextLine(text, at, line) || line.size() < 2 || line[0] != '\t') return false;
        const std::size_t name = line.find('\t', 1);
        if (name == std::string_view::npos) return false;
        const std::size_t type = line.find('\t', name + 1);
        rows.push_back(line.substr(name + 1));
        hidden.push_back(mask.IsHidden(line.substr(name + 1, type == line.npos ? line.npos : type - name - 1)));
    }
    if (!NextLine(text, at, line) || (line != "Binary:" && line != "Values:")) return false;
    const bool binary = line == "Binary:";
    std::size_t kept = 0;
    for (const bool h : hidden)
        kept += h ? 0 : 1;

    // The values, a point at a time, each variable's in a piece of its own.
    std::string data;
    if (binary) {
        const std::size_t width = complex ? 16 : 8;
        // A count of points that no file this size holds is no plot (nor a product to overflow).
        if (variables > 0 && points > (text.size() - at) / (variables * width)) return false;
        std::size_t bytes = points * variables * width;
        if (!padded && kept < variables) bytes = text.size() - at; // cannot be told apart
        if (text.size() - at < bytes) return false;
        if (padded || kept == variables) {
            for (std::size_t p = 0; p < points; ++p)
                for (std::size_t v = 0; v < variables; ++v)
                    if (!hidden[v]) data.append(text.substr(at + (p * variables + v) * width, width));
        }
        at += bytes;
    } else {
        for (std::size_t p = 0; p < points; ++p) {
            std::vector<std::string_view> values;
            while (NextLine(text, at, line) && !line.empty())
                values.push_back(line);
            if (values.size() != variables) {
                // Vectors of other lengths, unpadded: the rest is left out when it hides anything.
                if (kept < variables) {
                    data.clear();
                    at = text.size();
                    break;
                }
                return false;
            }
            std::string point;
            for (std::size_t v = 0; v < variables; ++v) {
                if (hidden[v]) continue;
                const std::size_t tab = values[v].find('\t');
                if (tab == std::string_view::npos) return false;
                const std::string_view value = values[v].substr(tab);
                point += (point.empty() ? " " + std::to_string(p) : std::string()) +
                         std::string(value) + "\n";
            }
            data += point + "\n";
        }
    }
    for (const std::string& h : header)
        out += (StartsWith(h, "No. Variables: ") ? "No. Variables: " + std::to_string(kept)
                                                 : lines.Line(h)) +
               "\n";
    out += "Variables:\n";
    std::size_t index = 0;
    for (std::size_t v = 0; v < variables; ++v)
        if (!hidden[v]) out += "\t" + std::to_string(index++) + "\t" + std::string(rows[v]) + "\n";
    out += binary ? "Binary:\n" : "Values:\n";
    out += data;
    used = at;
    return true;
}

} // namespace

void gMaskWrittenFiles(const TOutputMask* mask) {
    gpMask = mask;
}

const TOutputMask* gWrittenFilesMask() {
    return gpMask;
}

std::string gMaskedFileContent(const TOutputMask& mask, std::string_view content) {
    std::string out;
    out.reserve(content.size());
    TOutputMask lines = mask;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t used = 0;
        if (StartsWith(content.substr(at), "Title: ") &&
            MaskRawPlot(mask, content.substr(at), out, used)) {
            at += used;
            continue;
        }
        std::string_view line;
        const std::size_t start = at;
        NextLine(content, at, line);
        out += lines.Line(line);
        if (at > start + line.size()) out += '\n';
    }
    return out;
}

} // namespace standin::host
