/*
 * Tests both directions of win::TCommandLine. Split breaks a command line into arguments:
 * backslashes count only before a quote, doubled quotes inside quotes give one quote, and the
 * program name follows simpler rules. QuoteArgument, QuoteProgram, EscapeInsideQuotes and
 * FromArguments build text that Split must read back into the same list. Show renders argument
 * lists for failure messages. The last test joins random lists drawn from the characters the rules
 * treat specially and checks that Split returns them, which ties the joining rules to the
 * splitting rules.
 */
#include "platform/win/CommandLine.h"

#include <gtest/gtest.h>

#include <random>

using win::TCommandLine;

namespace {

using TArgs = std::vector<std::u16string>;

// Each argument is bracketed so that empty arguments and arguments containing spaces stay visible;
// units at or above 0x80 print as '?' because the result is a narrow string for gtest output.
std::string Show(const TArgs& args) {
    std::string text;
    for (const std::u16string& a : args) {
        text += '[';
        for (char16_t c : a)
            text += c < 0x80 ? static_cast<char>(c) : '?';
        text += ']';
    }
    return text;
}

struct TSplitCase {
    const char16_t* line;
    TArgs args;
};

TEST(CommandLineSplit, RuntimeRules) {
    // Worked backslash cases: in a\\\"b the pair of backslashes gives one backslash and the odd
    // third makes the quote literal, giving a\"b; in a\\"b c" the pair gives one backslash and the
    // quote opens quoting, giving a\b c.
    const TSplitCase cases[] = {
        {uR"(prog a b c)", {u"prog", u"a", u"b", u"c"}},
        {u"prog\ta\t\tb  ", {u"prog", u"a", u"b"}},
        {uR"(prog "a b" c)", {u"prog", u"a b", u"c"}},
        {uR"(prog a"b c"d)", {u"prog", u"ab cd"}},
        // Backslashes are plain unless a double quote follows them.
        {uR"(prog a\\b \\server\share\)", {u"prog", uR"(a\\b)", uR"(\\server\share\)"}},
        {uR"(prog a\"b)", {u"prog", uR"(a"b)"}},
        {uR"(prog a\\"b c")", {u"prog", uR"(a\b c)"}},
        {uR"(prog a\\\"b)", {u"prog", uR"(a\"b)"}},
        {uR"(prog "C:\path with\\" next)", {u"prog", uR"(C:\path with\)", u"next"}},
        // Doubled quotes inside quotes give one quote and quoting goes on.
        {uR"(prog "a""b c")", {u"prog", uR"(a"b c)"}},
        {uR"(prog """")", {u"prog", uR"(")"}},
        {uR"(prog "a"b""c)", {u"prog", u"abc"}},
        {uR"(prog "" "")", {u"prog", u"", u""}},
        {uR"(prog "unterminated arg)", {u"prog", u"unterminated arg"}},
        {uR"(prog a")", {u"prog", u"a"}},
        // The program name: quotes only group, a backslash before a quote is plain.
        {uR"("C:\Program Files\x.exe" -n)", {uR"(C:\Program Files\x.exe)", u"-n"}},
        {uR"("C:\dir\" a)", {uR"(C:\dir\)", u"a"}},
        {uR"(C:\dir\"quoted part"\x.exe a)", {uR"(C:\dir\quoted part\x.exe)", u"a"}},
        {uR"("a b"c"d e" f)", {u"a bcd e", u"f"}},
        {u"", {u""}},
        {u" a b", {u"", u"a", u"b"}},
        {u"prog \"\u65E5\u672C \u8A9E\" \u00E9", {u"prog", u"\u65E5\u672C \u8A9E", u"\u00E9"}},
    };
    // An empty line still yields one argument, the empty program name, and a leading space ends an
    // empty program name at once, so Split never returns an empty list.
    for (const TSplitCase& c : cases) {
        const TArgs got = TCommandLine::Split(c.line);
        // The input line goes through Show too, wrapped in a one-element list.
        EXPECT_EQ(got, c.args) << Show(TArgs{c.line}) << " gave " << Show(got);
    }
}

// Shapes the system itself composes: quoted paths with spaces, a URL that passes through
// unchanged, and an argument starting with two backslashes, which stay as written because no quote
// follows them.
TEST(CommandLineSplit, LinesTheSystemComposes) {
    // A simulator line with quoted paths, and a remote launch line with a UNC host name.
    const TCommandLine simulator(
        uR"("Z:\opt\varkon\vkncmd64.exe" -database "Z:\home\u\my db" -uri "http://127.0.0.1:5/t" -job_id 12 "Z:\home\u\a b.sp")");
    EXPECT_EQ(simulator.GetArguments(),
              (TArgs{uR"(Z:\opt\varkon\vkncmd64.exe)", u"-database", uR"(Z:\home\u\my db)", u"-uri",
                     u"http://127.0.0.1:5/t", u"-job_id", u"12", uR"(Z:\home\u\a b.sp)"}));
    const TCommandLine remote(
        uR"(psexec.exe \\host -u user -d -accepteula -nobanner "C:\v\vkncmd64.exe" -remote)");
    EXPECT_EQ(remote.GetArguments(),
              (TArgs{u"psexec.exe", uR"(\\host)", u"-u", u"user", u"-d", u"-accepteula",
                     u"-nobanner", uR"(C:\v\vkncmd64.exe)", u"-remote"}));
}

TEST(CommandLineJoin, QuotesOnlyWhatNeedsIt) {
    const std::pair<const char16_t*, const char16_t*> arguments[] = {
        {u"a", u"a"},
        {u"", uR"("")"},
        {u"a b", uR"("a b")"},
        {u"a\tb", u"\"a\tb\""},
        {uR"(a"b)", uR"("a\"b")"},
        {uR"(a\b)", uR"(a\b)"},
        {uR"(a\)", uR"(a\)"},
        {uR"(a b\)", uR"("a b\\")"},
        {uR"(a\"b)", uR"("a\\\"b")"},
        {uR"(C:\Program Files\)", uR"("C:\Program Files\\")"},
    };
    for (const auto& [in, out] : arguments)
        EXPECT_EQ(TCommandLine::QuoteArgument(in), out) << Show(TArgs{in});

    // QuoteProgram follows the program-name rules: it quotes empty names and names with
    // whitespace, never doubles a trailing backslash because quotes only group there, and drops
    // quote characters, so a"b becomes ab.
    const std::pair<const char16_t*, const char16_t*> programs[] = {
        {u"x.exe", u"x.exe"},
        {uR"(C:\Program Files\x.exe)", uR"("C:\Program Files\x.exe")"},
        {uR"(C:\dir\)", uR"(C:\dir\)"},
        {uR"(C:\my dir\)", uR"("C:\my dir\")"},
        {u"", uR"("")"},
        {uR"(a"b)", u"ab"},
    };
    for (const auto& [in, out] : programs)
        EXPECT_EQ(TCommandLine::QuoteProgram(in), out) << Show(TArgs{in});

    // FromArguments quotes the first entry as a program and the others as arguments, separated by
    // single spaces; the empty last argument becomes "".
    EXPECT_EQ(TCommandLine::FromArguments({uR"(C:\my dir\v.exe)", u"-n", u"a b", u""}).GetText(),
              uR"("C:\my dir\v.exe" -n "a b" "")");
}

// EscapeInsideQuotes serves a value that the caller places between its own quotes, so it adds no
// quotes of its own. It escapes quotes and the backslashes before them, and doubles trailing
// backslashes so that the caller's closing quote still ends the value. The loop checks the result
// by splitting such a line and expecting the value back as a single argument.
TEST(CommandLineJoin, ValuesInsideTheCallersQuotesStayOneArgument) {
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"plain", u"plain"},
        {u"a b", u"a b"},
        {uR"(C:\dir\f.sp)", uR"(C:\dir\f.sp)"},
        {uR"(a"b)", uR"(a\"b)"},
        {uR"(a\"b)", uR"(a\\\"b)"},
        {uR"(C:\out\)", uR"(C:\out\\)"},
        {uR"(x" -o "y)", uR"(x\" -o \"y)"},
    };
    for (const auto& [in, out] : values) {
        const std::u16string escaped = TCommandLine::EscapeInsideQuotes(in);
        EXPECT_EQ(escaped, out) << Show(TArgs{in});
        // As a caller writes it: ` -v "%s"` after the program.
        const TCommandLine line(u"sim.exe -v \"" + escaped + u"\" -x");
        // Even the x" -o "y value, which would otherwise inject an option, comes back as one
        // argument.
        EXPECT_EQ(line.GetArguments(), (TArgs{u"sim.exe", u"-v", in, u"-x"})) << Show(TArgs{in});
    }
}

TEST(CommandLineJoin, SplitGivesBackWhatWasJoined) {
    // Arguments made of the characters that the rules treat specially.
    const std::u16string argumentAlphabet = u"a \t\"\\\u00E9\u65E5";
    // The program alphabet has no quote because QuoteProgram drops quotes, so such a name would
    // not come back unchanged.
    const std::u16string programAlphabet = u"a \t\\\u00E9";
    // A fixed seed makes every run draw the same 5000 lists, so a failure can be repeated.
    std::mt19937 random(20240611);
    auto text = [&random](const std::u16string& alphabet) {
        // Each string is 0 to 8 units long; the 'a' only sizes the string, since every unit is
        // then drawn from the alphabet.
        std::u16string s(random() % 9, u'a');
        for (char16_t& c : s)
            c = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 5000; ++round) {
        TArgs args{text(programAlphabet)};
        // Zero to four arguments follow the program name.
        for (unsigned n = random() % 5; n > 0; --n)
            args.push_back(text(argumentAlphabet));
        const TCommandLine line = TCommandLine::FromArguments(args);
        // ASSERT ends the test at the first mismatch, so a bad rule is reported once rather than
        // in thousands of rounds.
        ASSERT_EQ(line.GetArguments(), args) << Show(args) << " as " << Show({line.GetText()});
    }
}

} // namespace
