/*
 * Splits Windows command lines into arguments and composes them back by the C runtime's rules.
 * Split reads the program name in its own loop, because quotes there only group text, and then
 * reads each argument with backslash and quote handling. FromArguments puts QuoteProgram on the
 * first argument and QuoteArgument on each later one. QuoteArgument relies on EscapeInsideQuotes,
 * so Split recovers the original vector.
 */
#include "CommandLine.h"

namespace win {

namespace {

bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

std::vector<std::u16string> TCommandLine::Split(std::u16string_view text) {
    std::vector<std::u16string> arguments;
    std::size_t p = 0;
    const std::size_t n = text.size();

    // The program name: quotes only group, backslashes are plain.
    std::u16string program;
    bool inQuotes = false;
    for (; p < n; ++p) {
        const char16_t c = text[p];
        if (c == u'"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && IsSeparator(c)) break;
        program += c;
    }
    // The program name is always pushed, even when empty, so any text gives at least one argument.
    arguments.push_back(std::move(program));

    inQuotes = false;
    for (;;) {
        while (p < n && IsSeparator(text[p]))
            ++p;
        if (p >= n) break;
        std::u16string argument;
        for (;;) {
            std::size_t backslashes = 0;
            while (p < n && text[p] == u'\\') {
                ++p;
                ++backslashes;
            }
            bool copy = true;
            if (p < n && text[p] == u'"') {
                // An even run before a quote halves and the quote toggles quoting; an odd run
                // halves and leaves a literal quote. Three backslashes and a quote give one
                // backslash and a quote.
                if (backslashes % 2 == 0) {
                    if (inQuotes && p + 1 < n && text[p + 1] == u'"') {
                        ++p; // a doubled quote inside quotes is one literal quote
                    } else {
                        copy = false;
                        inQuotes = !inQuotes;
                    }
                }
                backslashes /= 2;
            }
            argument.append(backslashes, u'\\');
            // A separator outside quotes, or the end of the text, ends the argument after its
            // pending backslashes are written.
            if (p >= n || (!inQuotes && IsSeparator(text[p]))) break;
            if (copy) argument += text[p];
            ++p;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::u16string TCommandLine::EscapeInsideQuotes(std::u16string_view value) {
    std::u16string escaped;
    escaped.reserve(value.size());
    std::size_t backslashes = 0;
    for (const char16_t c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // "a\"b" becomes "a\\\"b": the one backslash becomes two, and one more escapes the
            // quote.
            escaped.append(2 * backslashes + 1, u'\\'); // the run doubled, then the quote escaped
        } else {
            escaped.append(backslashes, u'\\');
        }
        backslashes = 0;
        escaped += c;
    }
    // Backslashes before the closing quote must not escape it.
    escaped.append(2 * backslashes, u'\\');
    return escaped;
}

std::u16string TCommandLine::QuoteArgument(std::u16string_view argument) {
    // An empty argument is still quoted, as "", so Split keeps it as an argument.
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
        return std::u16string(argument);
    return u"\"" + EscapeInsideQuotes(argument) + u"\"";
}

std::u16string TCommandLine::QuoteProgram(std::u16string_view program) {
    std::u16string name;
    for (const char16_t c : program)
        if (c != u'"') name += c;
    if (name.empty() || name.find_first_of(u" \t") != std::u16string::npos)
        return u"\"" + name + u"\"";
    return name;
}

TCommandLine TCommandLine::FromArguments(const std::vector<std::u16string>& arguments) {
    std::u16string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
            text = QuoteProgram(arguments[0]);
        } else {
            text += u' ';
            text += QuoteArgument(arguments[i]);
        }
    }
    return TCommandLine(std::move(text));
}

} // namespace win
