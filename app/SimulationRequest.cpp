/*
 * Turns a peer's posted request body into fields of a TSimulationsData record.
 * gRequestTextFromBody first brings the body to ANSI text. ParseSimulationRequest then walks its
 * lines in place and passes each to ApplyLine. ApplyLine splits the line at the first '=', strips
 * optional braces and turns forward slashes into backslashes before storing the value in the field
 * its key names. The Trim functions are separate helpers on CString text, and the parser does not
 * call them.
 */
#include "app/SimulationRequest.h"

#include "foundation/CStringU.h"
#include "platform/qcore/Wine.h"

#include <string_view>

namespace app {

namespace {

// The left set includes CR but the right set does not, so a right trim leaves a trailing CR. The
// line set also covers vertical tab and form feed.
constexpr std::string_view kLeftTrimmed = " \t\r\n";
constexpr std::string_view kRightTrimmed = " \n\t";
constexpr std::string_view kLineTrimmed = " \t\n\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Returns the text between the first and last characters outside the set; a text made only of set
// characters gives an empty view, e.g. " a=b " becomes "a=b".
std::string_view Stripped(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// Refuses a double quote, any byte below 0x20 and DEL; bytes of 0x80 and above pass, so names
// outside ASCII are kept.
bool IsSafePath(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// "/home/u/a.sp": the host's own form, which the simulator and the documents take as it is; with
// backslashes it would read as a path relative to the current folder.
bool IsUnixPath(std::string_view value) {
    return value.starts_with('/') && !value.starts_with("//");
}

// Case folding covers ASCII letters only; every other byte, including those of 0x80 and above,
// must match exactly.
bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// "After" gives 1 and "PostProcess" gives 3; any other text, the empty one too, gives 2, the mode
// ParseSimulationRequest sets before reading any line.
std::uint32_t WaveformMode(std::string_view value) {
    if (SameTextNoCase(value, "during")) return 0;
    if (SameTextNoCase(value, "after")) return 1;
    if (SameTextNoCase(value, "postprocess")) return 3;
    return 2;
}

// Keys match case-sensitively and are not trimmed, so "netlist = a.sp" sets nothing. Only the
// first '=' splits, so a value may hold more. Example: "netlist={C:/w/a.sp}" loses its braces and
// is stored as C:\w\a.sp.
void ApplyLine(std::string_view line, TSimulationsData& record) {
    line = Stripped(line, kLineTrimmed);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    std::string_view braced = line.substr(equals + 1);
    if (braced.size() >= 2 && braced.front() == '{' && braced.back() == '}')
        braced = braced.substr(1, braced.size() - 2);
    // The Unix-path test looks at the value before slashes become backslashes; outside Wine the
    // swap always applies.
    const bool unixPath = qcore::gIsWine() && IsUnixPath(braced);
    std::string valueText(braced);
    for (char& c : valueText)
        if (c == '/') c = '\\';
    const CString value(valueText.c_str(), static_cast<int>(valueText.size()));

    // The safety test runs on the converted text, which holds the same quote and control bytes as
    // the braced form, so it decides alike for either form stored.
    const auto path = [&](CString& field) {
        if (!IsSafePath(valueText))
            field.Empty();
        else
            field = unixPath ? CString(braced) : value;
    };
    // "outfile" and "file" set the same field, so a later line of either replaces an earlier one.
    if (key == "netlist")
        path(record.msNetlist);
    else if (key == "database")
        path(record.msDatabase);
    else if (key == "outfile" || key == "file")
        path(record.msOutputFile);
    else if (key == "include")
        path(record.msHeaderFile);
    else if (key == "chartbook")
        record.msChartBook = unixPath ? CString(braced) : value;
    else if (key == "wemode")
        record.mnWaveformMode = WaveformMode(valueText);
    else if (key == "keepallsimulationresults")
        record.mbKeepAllResults = SameTextNoCase(valueText, "true");
    else if (key == "parameterbrowsermode")
        record.mbParameterBrowserMode = SameTextNoCase(valueText, "true");
    else if (key == "probetarget")
        record.mnProbeTarget = CStringU().FromAnsi(value).ToUInt64();
}

} // namespace

// Returns at once when the first character is kept; a text made only of trimmed characters becomes
// empty.
void TrimLeft(CString& text) {
    const std::string_view view = text.View();
    const std::size_t first = view.find_first_not_of(kLeftTrimmed);
    if (first == 0) return;
    text = first == std::string_view::npos ? CString() : text.Mid(static_cast<int>(first));
}

// Cuts after the last kept character, or to zero length when every character is in the set.
void TrimRight(CString& text) {
    const std::string_view view = text.View();
    const std::size_t last = view.find_last_not_of(kRightTrimmed);
    text.Truncate(last == std::string_view::npos ? 0 : static_cast<int>(last + 1));
}

void Trim(CString& text) {
    TrimLeft(text);
    TrimRight(text);
}

// The view ends at the body's first zero byte; dropping the mark before conversion keeps it out of
// the first line's key.
CString gRequestTextFromBody(const char* body) {
    if (!body) return CString();
    std::string_view text(body);
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return CStringU().FromUtf8IfNeeded(text.data(), text.size()).ToAnsi();
}

void ParseSimulationRequest(const char* text, const std::shared_ptr<TSimulationsData>& record) {
    if (!text || !record) return;
    // The lines are walked in place: a copy of the rest for each line would make a long request
    // cost the square of its length.
    std::string_view rest(text);
    // The text is cut once at its end, so the walk stops at the last line rather than on an empty
    // tail.
    const std::size_t last = rest.find_last_not_of(kRightTrimmed);
    rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1);
    const auto trimLeft = [&rest] {
        const std::size_t first = rest.find_first_not_of(kLeftTrimmed);
        rest.remove_prefix(first == std::string_view::npos ? rest.size() : first);
    };
    trimLeft();
    record->mnWaveformMode = 2;
    while (!rest.empty()) {
        // A line ends at its first CR or LF; remove_prefix keeps the break itself, and trimLeft
        // then drops it together with blank lines and the next line's leading blanks.
        const std::size_t end = rest.find_first_of("\r\n");
        ApplyLine(rest.substr(0, end), *record);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
        trimLeft();
    }
}

} // namespace app
