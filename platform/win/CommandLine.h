// A Windows command line: one text that the started program splits into its arguments by the C
// runtime's rules. The system composes such texts (and tests pin them); processes are started
// from the argument vector that Split gives, never through a shell.
//
// The rules of the C runtime:
// - The program name (the first argument) ends at the first blank or tab outside double quotes;
//   every double quote in it only switches quoting on or off and is dropped; backslashes are
//   plain characters. A text that begins with a blank has an empty program name.
// - In the arguments that follow, blanks and tabs outside quotes separate; 2n backslashes before
//   a double quote give n backslashes and the quote switches quoting; 2n+1 backslashes before it
//   give n backslashes and a literal quote; two double quotes inside quotes give one literal
//   quote and quoting goes on; backslashes not before a quote stand for themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

class TCommandLine {
public:
    TCommandLine() = default;
    explicit TCommandLine(std::u16string text) : msText(std::move(text)) {}

    // The line that Split turns back into exactly these arguments; the first one is the
    // program name.
    static TCommandLine FromArguments(const std::vector<std::u16string>& arguments);

    const std::u16string& GetText() const { return msText; }
    std::vector<std::u16string> GetArguments() const { return Split(msText); }

    // The arguments of a line, the program name first; an empty text gives one empty name.
    static std::vector<std::u16string> Split(std::u16string_view text);

    // One argument after the program name, quoted only when it must be: empty, or holding a
    // blank, a tab, a line break or a double quote.
    static std::u16string QuoteArgument(std::u16string_view argument);

    // A value to stand between double quotes that the caller writes itself (` -v "%s"`): each
    // double quote escaped, and the backslashes before one or before the closing quote doubled.
    // A value without either comes back unchanged.
    static std::u16string EscapeInsideQuotes(std::u16string_view value);

    // The program name, in quotes when it is empty or holds a blank or a tab. A program name
    // cannot carry a double quote (file names hold none), so any is left out.
    static std::u16string QuoteProgram(std::u16string_view program);

private:
    std::u16string msText;
};

} // namespace win
