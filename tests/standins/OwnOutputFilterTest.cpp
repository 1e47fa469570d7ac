// ngspice's process's own output in a run with protected blocks: what a deck's shell command
// writes on it passes through the mask a line at a time, and a line without end is passed on in
// pieces, none of which splits a name the mask hides.
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/host/protection/OwnOutputFilter.h"

namespace {

using namespace protectedtest;
using namespace standintest;
using standin::host::TMaskedLines;
using standin::host::TOutputMask;

constexpr char kTag[] = "k3f9q2w8z1";

TOutputMask Mask() {
    standin::host::TProtectedNames names;
    names.msTag = kTag;
    names.mBlockWords = {"zqundef"};
    return TOutputMask(names);
}

// What the lines give, fed as reads of 64 KiB; the size of the largest write.
std::string Masked(const std::string& text, bool end, std::size_t& largest) {
    std::string out;
    largest = 0;
    TMaskedLines lines(Mask(), [&](std::string_view written) {
        out.append(written);
        largest = std::max(largest, written.size());
    });
    for (std::size_t at = 0; at < text.size(); at += 1 << 16)
        lines.Take(std::string_view(text).substr(at, 1 << 16));
    if (end) lines.End();
    return out;
}

// `unit` repeated, then `pad` up to `count` bytes.
std::string Filler(const std::string& unit, std::size_t count, char pad) {
    std::string text;
    text.reserve(count);
    while (text.size() + unit.size() <= count)
        text += unit;
    text.resize(count, pad);
    return text;
}

// A line longer than ngspice's process holds is masked piece by piece as the whole line would be,
// however a hidden word stands across where a piece would end: between words, inside a word that
// holds a name's identifiers, inside one run of letters that holds the tag; a name that ends a
// piece hides the rest of its line, as it would. No write is longer than what is held.
TEST(MaskedLinesTest, ALongLineIsMaskedInPiecesWithoutSplittingAHiddenWord) {
    constexpr std::size_t kHeld = TMaskedLines::kMaxHeldLine;
    const std::string name = std::string("rprobe_int_") + kTag + "_7";
    const struct {
        const char* name;
        std::string line;
        std::string expected; // empty: as the mask gives the whole line
    } cases[] = {
        {"nothing hidden, a piece and a half", Filler("ab cd ", 3 * kHeld / 2, ' ') + "ef", ""},
        {"a word only the blocks write across the end of a piece",
         Filler("ab cd ", kHeld - 3, ' ') + "zqundef 4321.57 " + Filler("ef gh ", 1000, ' ') + "ij",
         ""},
        {"a name that ends a piece, its value in the next",
         Filler("ab cd ", kHeld - name.size() - 1, ' ') + name + " 4321.57 ef", ""},
        {"a name's identifier inside a long word",
         Filler("ab+", kHeld - 23, '+') + "zqundef+" + Filler("cd+", 1000, '+') + "4321.57", ""},
        {"the tag inside a run of letters longer than any name",
         Filler("x", kHeld - 25, 'x') + kTag + Filler("y", 100, 'y') + " 4321.57 ef",
         Filler("x", kHeld - 25, 'x') + "<protected>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.line.size(), kHeld);
        std::size_t largest = 0;
        const std::string out = Masked(c.line + "\n", false, largest);
        const std::string expected = c.expected.empty() ? Mask().Line(c.line) + "\n" : c.expected;
        EXPECT_LE(largest, kHeld);
        EXPECT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected) << out.substr(std::min(out.size(), kHeld - 64), 200);
        for (const std::string& part :
             {std::string("4321.57"), std::string(kTag).substr(0, 5), std::string(kTag).substr(5),
              std::string("zqu"), std::string("def")})
            EXPECT_FALSE(Contains(out, part)) << part;
    }
}

// Short lines pass a line at a time; the last, without a line feed, gets one at the end, and so
// does a long one that ended in pieces.
TEST(MaskedLinesTest, TheLastLineIsEndedWithALineFeed) {
    std::size_t largest = 0;
    EXPECT_EQ(Masked("a b\nzqundef 4321.57\nc zqundef 5", true, largest),
              "a b\n<protected>\nc <protected>\n");
    const std::string line = Filler("ab ", TMaskedLines::kMaxHeldLine + 10, ' ') + "cd";
    EXPECT_TRUE(Masked(line, true, largest) == line + "\n");
    // Before the end, what was passed on in a piece.
    const std::string passed = Masked(line, false, largest);
    EXPECT_GT(passed.size(), TMaskedLines::kMaxHeldLine - 32);
    EXPECT_EQ(line.compare(0, passed.size(), passed), 0);
}

class OwnOutputFilterTest : public StandinTest {};

// The peak of the process's resident memory in KiB, as its status file gives it.
long PeakKib(const std::string& status) {
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// A shell command writes a line of 100 MB without a line feed before its end: it reaches the log
// whole, and ngspice's process, which masks it, holds no more than a few pieces of it at a time.
TEST_F(OwnOutputFilterTest, ALongLineOfAShellCommandPassesInPiecesThroughNgspicesProcess) {
    constexpr long kLine = 100'000'000;
    const std::string netlist = mFolder / "long.sp";
    WriteFile(netlist,
              EncryptedCopy(std::string(testsupport::kSecretDeckHead) + testsupport::kSecretBlock +
                            ".control\nop\nshell sh long.sh\n.endc\n.end\n"));
    // The peak of ngspice's process, read before it ends: before the line and after it.
    const std::string line = "head -c " + std::to_string(kLine) + " /dev/zero | tr '\\0' x\n";
    WriteFile(mFolder / "long.sh",
              "p=$PPID\n"
              "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != vkn_ngspice ]; do\n"
              "  p=$(awk '{print $4}' /proc/$p/stat)\ndone\n"
              "cat /proc/$p/status > before.txt\n" +
                  line + "echo\ncat /proc/$p/status > after.txt\n");
    // An address sanitizer's quarantine keeps what was freed in memory: the peak would be its.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (options + " quarantine_size_mb=0").c_str(), 1);
    const int code = Run({netlist}, 240s);
    if (sanitizer)
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(code, 0) << ReadFile(mFolder / "long.log").substr(0, 4096);
    const long before = PeakKib(ReadFile(mFolder / "before.txt"));
    const long after = PeakKib(ReadFile(mFolder / "after.txt"));
    ASSERT_GT(before, 0) << ReadFile(mFolder / "before.txt");
    ASSERT_GT(after, 0) << ReadFile(mFolder / "after.txt");
    // A piece of 16 MiB, the mask's copy of it and the copies of its words the mask looks into,
    // where the whole line would be 95 MiB. A thread sanitizer keeps shadow memory several times
    // the size of every byte the process touches: there the peak is the sanitizer's.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB before, " << after << " KiB after";
#endif
    const std::string log = ReadFile(mFolder / "long.log");
    const std::size_t first = log.find("\n" + std::string(1000, 'x'));
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find_first_not_of('x', first + 1) - first - 1, static_cast<std::size_t>(kLine));
    EXPECT_EQ(log[first + 1 + kLine], '\n');
}

} // namespace
