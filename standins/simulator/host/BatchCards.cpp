/*
 * Parses the argument text of ngspice output cards and commands. gSavedVectors first runs
 * StripBlanksInParentheses so that NextToken, which ends a token at any blank, keeps "v( a , b )"
 * whole; each token is then split into node names or a "#branch" current. gMeasuredVectors walks a
 * ".meas" line with NextToken, recognizes measure functions, takes the voltage or current after
 * each with VoltageOrCurrent and feeds it to gSavedVectors. gFixOutputArgument and
 * gFixPlotArguments rewrite spice2 forms, and gPrintNumber formats numbers, plot limits among
 * them.
 */
#include "standins/simulator/host/BatchCards.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin::host {

namespace {

// Cast through unsigned char so bytes above 127 are valid input to std::isspace.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Blanks inside parentheses go: "v( a , b )" is "v(a,b)".
std::string StripBlanksInParentheses(const std::string& text) {
    // Leading blanks are dropped and every character outside parentheses is copied; after each "("
    // blanks are skipped only up to the first ")", so "f((a ), b)" becomes "f((a), b)", keeping
    // the blank before "b".
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    while (i < text.size()) {
        const char c = text[i++];
        out += c;
        if (c != '(') continue;
        while (i < text.size()) {
            const char d = text[i++];
            if (IsSpace(d)) continue;
            out += d;
            if (d == ')') break;
        }
    }
    return out;
}

// The next token: up to a blank, or to a comma outside parentheses; blanks and commas after it
// are passed over.
bool NextToken(const std::string& text, std::size_t& at, std::string& token) {
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (at >= text.size()) return false;
    const std::size_t start = at;
    // depth lets a comma inside parentheses stay in the token: "v(a,b),out" gives "v(a,b)" then
    // "out"; a blank still ends the token at any depth.
    int depth = 0;
    for (; at < text.size() && !IsSpace(text[at]); ++at) {
        if (text[at] == '(')
            ++depth;
        else if (text[at] == ')')
            --depth;
        else if (text[at] == ',' && depth < 1)
            break;
    }
    token = text.substr(start, at - start);
    // Separators after the token are consumed, so the next call starts on the following token.
    while (at < text.size() && (IsSpace(text[at]) || text[at] == ','))
        ++at;
    return true;
}

// "f(a,b)" taken apart: the letters before "(" and the two nodes; false when it has no comma.
bool SplitPair(const std::string& argument, std::size_t prefix, std::string& first,
               std::string& second) {
    // first runs from prefix to the first comma, second from that comma to the next ")" or else to
    // the end: "vm(a,b)" with prefix 3 gives "a" and "b".
    const std::size_t comma = argument.find(',', prefix);
    if (comma == std::string::npos) return false;
    first = argument.substr(prefix, comma - prefix);
    const std::size_t close = argument.find(')', comma + 1);
    second = argument.substr(comma + 1,
                             close == std::string::npos ? std::string::npos : close - comma - 1);
    return true;
}

// A "v(...)" or "i(...)" after blanks and "=", without its inner blanks; empty when none is there.
std::string VoltageOrCurrent(const std::string& text, std::size_t& at) {
    // Leading "=" signs are skipped as well, so the compared side after "=" is read like the
    // measured one.
    while (at < text.size() && (IsSpace(text[at]) || text[at] == '='))
        ++at;
    if (at >= text.size() || std::string("viVI").find(text[at]) == std::string::npos)
        return std::string();
    std::string token(1, text[at++]);
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    // Characters are copied without blanks until the parenthesis depth returns to zero, so "v( in
    // )" gives "v(in)".
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++at;
        if (IsSpace(c)) continue;
        token += c;
        if (depth == 0) break;
    }
    // Trailing blanks and commas are consumed, so at stops on "=" when a comparison follows, which
    // gMeasuredVectors tests.
    while (at < text.size() && (IsSpace(text[at]) || text[at] == ','))
        ++at;
    return token;
}

bool IsMeasureFunction(const std::string& word) {
    static const char* const functions[] = {"delay", "trig",  "targ",   "find",   "when", "avg",
                                            "min",   "max",   "min_at", "max_at", "rms",  "pp",
                                            "integ", "deriv", "err",    "err1",   "err2", "err3"};
    for (const char* function : functions)
        if (gHasPrefix(word, function) && word.size() == std::strlen(function)) return true;
    return false;
}

} // namespace

bool gMeasuredVectors(const std::string& line, std::vector<std::string>& vectors) {
    std::size_t at = 0;
    std::string word;
    // The keyword, and the analysis, which a line without one does not have.
    if (!NextToken(line, at, word) || !NextToken(line, at, word)) return false;
    bool some = false;
    while (at < line.size() && NextToken(line, at, word)) {
        // Words that are not measure functions (names, "val=0.5", numbers) are passed over; only
        // the v(...) or i(...) after a function is taken.
        if (!IsMeasureFunction(word)) continue;
        const std::string measured = VoltageOrCurrent(line, at);
        std::string compared;
        // A "=" right after the measured vector brings a compared one: "when v(a)=v(b)" gives "a"
        // and "b", while "when v(a)=0.5" gives only "a".
        if (at < line.size() && line[at] == '=') compared = VoltageOrCurrent(line, at);
        if (!measured.empty() && word.back() != '=') {
            // Results are appended to `vectors`, which is never cleared here; some records whether
            // this line added any.
            for (const std::string& vector : gSavedVectors(measured))
                vectors.push_back(vector);
            some = true;
        }
        if (!compared.empty()) {
            for (const std::string& vector : gSavedVectors(compared))
                vectors.push_back(vector);
            some = true;
        }
    }
    return some;
}

bool gHasPrefix(const std::string& text, const std::string& prefix) {
    // Each character is compared after std::tolower, so "V(" matches "v("; a prefix longer than
    // the text never matches.
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Runs of blanks and tabs yield no empty words, so " a  b " gives "a" and "b".
std::vector<std::string> gWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::vector<std::string> gCommandWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool any = false; // a word has begun, if only with an empty quote
    // Parentheses and brackets both count toward depth; a comma splits only at depth below one.
    int depth = 0;
    const auto end = [&] {
        if (any) words.push_back(word);
        word.clear();
        any = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == ' ' || c == '\t' || c == '\n') {
            end();
        } else if (c == ',' && depth < 1 && any) {
            end();
        } else if (c == '\'') {
            // The text up to the closing quote, or to the end when none closes, joins the word
            // without its quotes, and i jumps to the closing quote; '' still makes an empty word
            // because any is set.
            const std::size_t close = line.find('\'', i + 1);
            const std::size_t stop = close == std::string::npos ? line.size() : close;
            word.append(line, i + 1, stop - i - 1);
            any = true;
            i = stop;
        } else if (c == '"') {
            // Here the quotes stay in the word; an unclosed quote takes the rest of the line.
            const std::size_t close = line.find('"', i + 1);
            const std::size_t stop = close == std::string::npos ? line.size() - 1 : close;
            word.append(line, i, stop - i + 1);
            any = true;
            i = stop;
        } else {
            word += c;
            any = true;
        }
    }
    // Pushes the last word when the line ends without a separator.
    end();
    return words;
}

std::vector<std::string> gSavedVectors(const std::string& arguments) {
    // Stripping runs only when a "(" is present; otherwise the text is split as given.
    const std::string text =
        arguments.find('(') != std::string::npos ? StripBlanksInParentheses(arguments) : arguments;
    std::vector<std::string> vectors;
    std::size_t at = 0;
    for (std::string token; NextToken(text, at, token);) {
        // A token opening with "(", such as plot limits "(0,1)", names no vector.
        if (token[0] == '(') continue;
        const std::size_t open = token.rfind('(');
        if (open == std::string::npos) {
            vectors.push_back(token);
            continue;
        }
        std::size_t close = token.find(')');
        std::size_t comma = token.find(',');
        if (comma == std::string::npos) comma = close;
        const std::string inner = token.substr(
            open + 1, comma == std::string::npos ? std::string::npos : comma - open - 1);
        // "i(x)" is a branch current when the "i" begins the token or follows a blank.
        const char before = open > 0 ? token[open - 1] : '\0';
        // Trace: "i(x)" has before 'i' and gives "x#branch"; "I(x)" qualifies because open is 1;
        // "vdb(out)" has before 'b' and falls through to the plain name "out".
        if (before == 'i' || (before == 'I' && open == 1) ||
            (open > 1 && IsSpace(token[open - 2]))) {
            vectors.push_back(inner + "#branch");
            continue;
        }
        // "v(a,b)" pushes "a" here and then "b"; in "v(a)" comma was set to close, so only "a" is
        // pushed.
        vectors.push_back(inner);
        if (comma != close && comma != std::string::npos)
            vectors.push_back(token.substr(
                comma + 1, close == std::string::npos ? std::string::npos : close - comma - 1));
    }
    return vectors;
}

std::string gFixOutputArgument(const std::string& argument) {
    static const struct {
        const char* mpPrefix;
        const char* mpFunction; // null: a plain difference
    } forms[] = {{"v(", nullptr}, {"vm(", "mag"},  {"vp(", "ph"},
                 {"vi(", "imag"}, {"vr(", "real"}, {"vdb(", "db"}};
    // Forms are tried in order; a matching prefix without a comma, such as "v(a)", goes on to the
    // later forms and, matching none, is returned unchanged.
    for (const auto& form : forms) {
        const std::string prefix = form.mpPrefix;
        std::string a, b;
        if (!gHasPrefix(argument, prefix) || !SplitPair(argument, prefix.size(), a, b)) continue;
        // Ground "0" on either side drops the subtraction: "v(a,0)" gives "v(a)", "v(0,b)" gives
        // "-v(b)", and "vdb(out,in)" gives "db(v(out)-v(in))".
        std::string difference = b == "0"   ? "v(" + a + ")"
                                 : a == "0" ? "-v(" + b + ")"
                                            : "v(" + a + ")-v(" + b + ")";
        return form.mpFunction ? std::string(form.mpFunction) + "(" + difference + ")" : difference;
    }
    // "I(v1)" matches too, the prefix test being case-blind; the name runs to the first ")" or to
    // the end.
    if (gHasPrefix(argument, "i(")) {
        const std::size_t close = argument.find(')');
        return argument.substr(2, close == std::string::npos ? std::string::npos : close - 2) +
               "#branch";
    }
    return argument;
}

bool gFixPlotArguments(std::vector<std::string>& arguments, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        arguments[i] = gFixOutputArgument(arguments[i]);
        // Only the last argument, and only when it opens with "(", is read as limits;
        // gFixOutputArgument has left such text unchanged.
        if (i + 1 != arguments.size() || arguments[i][0] != '(') continue;
        const std::string& limits = arguments[i];
        const std::size_t comma = limits.find(',');
        char* end = nullptr;
        const std::string first =
            limits.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
        // strtod must consume the whole first part, and the second must be a number followed by
        // exactly ")": "(0,1e-3)" gives 0 and 0.001, while "(0,1e-3 )" is rejected.
        const double low = std::strtod(first.c_str(), &end);
        bool good = comma != std::string::npos && end && *end == '\0' && !first.empty();
        const std::string second =
            comma == std::string::npos ? std::string() : limits.substr(comma + 1);
        double high = 0;
        if (good) {
            high = std::strtod(second.c_str(), &end);
            good = end && end != second.c_str() && std::string(end) == ")";
        }
        if (!good) {
            error = "Error: bad limits \"" + limits + "\"";
            return false;
        }
        // The limits are replaced in place and the numbers appended, so "(0,1e-3)" becomes
        // "xlimit", "0.000000e+00", "1.000000e-03".
        arguments[i] = "xlimit";
        arguments.push_back(gPrintNumber(low, 6));
        arguments.push_back(gPrintNumber(high, 6));
        break;
    }
    return true;
}

int gPrintDigits(double value, int digits) {
    // Digits of 1 or less fall back to 6, and a negative value loses one: (-2.5, 6) gives 5, (2.5,
    // 0) gives 6.
    const int n = digits > 1 ? digits : 6;
    return value < 0.0 && n > 1 ? n - 1 : n;
}

std::string gPrintNumber(double value, int digits) {
    char text[512];
    // gPrintNumber(-2.5, 6) prints "-2.50000e+00".
    std::snprintf(text, sizeof text, "%.*e", gPrintDigits(value, digits), value);
    return text;
}

} // namespace standin::host
