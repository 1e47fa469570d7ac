// Encrypted netlists as the simulator reads them: the Encrypt command's own code path writes
// them, the reader gives back the plain lines, refuses armour it cannot decrypt, and hides the
// decrypted text in what ngspice prints.
#include "StandinTestSupport.h"

#include "protection/ProtectedText.h"
#include "protection/TSaveEncryptedFileState.h"
#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ProtectedNetlist.h"

#include <dirent.h>
#include <malloc.h>

namespace {

using namespace standintest;
using standin::TProtectedNetlist;

// Adds nothing to StandinTest; the tests that run the simulator use it for the folder and the run
// helpers it provides, such as mFolder, Run, Example and RunNgspiceBatch.
class ProtectedNetlistRunTest : public StandinTest {};

// An empty part always counts as found, since find of an empty string returns 0.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Lower-cases byte by byte, so the run tests can look for protected words in ngspice's output in
// whatever case the netlist wrote them. The cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The netlist as the File > Encrypt command writes its copy.
std::string EncryptedCopy(const std::string& netlist, const char* password = "") {
    // Parses the netlist into segments, encrypts the protected ones under the password (empty by
    // default) and formats each one back to text. The explicit length passed to CString keeps any
    // NUL inside the netlist.
    const std::vector<TProtectedSegment> segments = EncryptProtectedSegments(
        ParseProtectedText(CString(netlist.data(), static_cast<int>(netlist.size()))),
        CString(password));
    std::string copy;
    // The formatted segments, joined in order, are the whole copy. The shipped-example test
    // compares this byte for byte with the file on disk.
    for (const TProtectedSegment& s : segments) {
        const CString text = FormatProtectedSegment(s);
        copy.append(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    }
    return copy;
}

// Lines as the netlist reader reads a file.
std::vector<std::string> Lines(const std::string& text) {
    // getline drops each '\n', and one trailing '\r' is then removed, so a CRLF file reads like an
    // LF one. For example "a\r\nb" gives {"a", "b"}: a last line without a newline is kept, and
    // text ending in '\n' gives no empty last line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Works as the inverse of Lines: every line, the last one too, gets a '\n'. This is why the
// expected texts below end in a newline even where the input, such as the subcircuit case ending
// in ".end", does not.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(ProtectedNetlistTest, GivesBackThePlainLinesOfWhatTheEncryptCommandWrites) {
    const std::string fifteen = "R1234567890123\n"; // with its NUL, one block exactly
    const std::string sixteen = "R12345678901234\n";
    const std::string seventeen = "R123456789012345\n";
    // These asserts pin the lengths the case names depend on, so a mistyped literal fails here
    // instead of quietly testing another size.
    ASSERT_EQ(fifteen.size(), 15u);
    ASSERT_EQ(sixteen.size(), 16u);
    ASSERT_EQ(seventeen.size(), 17u);
    std::string longLines;
    // Each line is 7 characters of prefix, 400000 digits and a newline, 400008 bytes. Three of
    // them make 1200024 bytes, more than the 1048576 of a mebibyte, all in one block.
    for (int i = 0; i < 3; ++i)
        longLines += "R" + std::to_string(i) + " a b " + std::string(400000, '1') + "\n";
    const struct {
        const char* name;
        std::string netlist;
        std::string expected; // what ngspice is given
    } cases[] = {
        {"empty block", "t\n.PROTECT\n.UNPROTECT\n.end\n", "t\n.prot\n.unprot\n.end\n"},
        {"15 bytes", "t\n.PROTECT\n" + fifteen + ".UNPROTECT\n",
         "t\n.prot\n" + fifteen + ".unprot\n"},
        {"16 bytes", "t\n.PROT\n" + sixteen + ".UNPROT\n", "t\n.prot\n" + sixteen + ".unprot\n"},
        {"17 bytes", "t\n.protect\n" + seventeen + ".unprotect\n",
         "t\n.prot\n" + seventeen + ".unprot\n"},
        {"lines of a subcircuit, blank lines and spaces kept",
         "t\nX1 a b div\n.PROTECT\n.subckt div a b\n\n  R1 a b 1k ; top\n+ tc1=0.01\nR2 b 0 1k\n"
         ".ends\n.UNPROTECT\n.tran 1n 1u\n.end",
         "t\nX1 a b div\n.prot\n.subckt div a b\n\n  R1 a b 1k ; top\n+ tc1=0.01\nR2 b 0 1k\n"
         ".ends\n.unprot\n.tran 1n 1u\n.end\n"},
        {"CRLF file", "t\r\n.PROTECT\r\nR1 a b 1k\r\nR2 b 0 1k\r\n.UNPROTECT\r\n.op\r\n",
         "t\n.prot\nR1 a b 1k\nR2 b 0 1k\n.unprot\n.op\n"},
        {"several blocks, one at the very start",
         ".PROTECT\nR0 x 0 1\n.UNPROTECT\n.PROTECT\nR1 a b 1k\n.UNPROTECT\nV1 a 0 1\n.PROT\n"
         ".model dm d is=1e-14\n.UNPROT\n",
         ".prot\nR0 x 0 1\n.unprot\n.prot\nR1 a b 1k\n.unprot\nV1 a 0 1\n.prot\n"
         ".model dm d is=1e-14\n.unprot\n"},
        {"a block of more than a mebibyte", "t\n.PROTECT\n" + longLines + ".UNPROTECT\n",
         "t\n.prot\n" + longLines + ".unprot\n"},
    };
    testsupport::TTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encrypted = EncryptedCopy(c.netlist);
        // A case whose netlist has no "R1 a b", such as the empty block, passes this check
        // trivially.
        ASSERT_FALSE(Contains(encrypted, "R1 a b")) << "the copy is encrypted";

        std::vector<std::string> lines = Lines(encrypted);
        TProtectedNetlist reader;
        std::string error;
        // Decrypt rewrites the lines in place. Every spelling of the start and end keywords comes
        // back as ".prot" and ".unprot".
        ASSERT_TRUE(reader.Decrypt(folder / "n.sp", lines, error)) << error;
        EXPECT_EQ(Joined(lines), c.expected);
        // Every expected text except the empty block's holds an "R" line, so this checks that the
        // reader reports protected text exactly when a block had some.
        EXPECT_EQ(reader.HasProtectedText(), Contains(c.expected, "R"));

        // The plain netlist reads the same, with nothing to hide.
        std::vector<std::string> plain = Lines(c.netlist);
        // The plain netlist goes through the same reader, which normalises its keywords the same
        // way but reports nothing to hide. Mask depends on that report, as the end of the Mask
        // test shows.
        TProtectedNetlist plainReader;
        ASSERT_TRUE(plainReader.Decrypt(folder / "n.sp", plain, error)) << error;
        EXPECT_EQ(Joined(plain), c.expected);
        EXPECT_FALSE(plainReader.HasProtectedText());
    }
}

TEST(ProtectedNetlistTest, ArmourItCannotDecryptIsAClearErrorNamingFileAndLine) {
    // 42 bytes of text: with its NUL and the check block, 64 bytes in two lines of 72 and 56
    // digits.
    const std::string netlist =
        "t\nV1 a 0 1\n.PROTECT\n.subckt div a b\nR1 a b 1k\nR2 b 0 1k\n.ends\n.UNPROTECT\n.op\n";
    const std::vector<std::string> good = Lines(EncryptedCopy(netlist));
    ASSERT_EQ(good.size(), 8u);
    ASSERT_EQ(good[2], ".PROTECT");
    ASSERT_EQ(good[3], "");
    ASSERT_EQ(good[4].size(), 72u);
    ASSERT_EQ(good[5].size(), 56u);
    ASSERT_EQ(good[6], ".UNPROTECT");

    // Edits a copy of good, taking a 1-based line number to match the error messages, so each case
    // starts from the intact armour.
    const auto edited = [&](int line, const std::function<void(std::string&)>& edit) {
        std::vector<std::string> lines = good;
        edit(lines[static_cast<std::size_t>(line - 1)]);
        return lines;
    };
    // Turns a '0' into '1' and any other character into '0', so the digit always changes and stays
    // hexadecimal.
    const auto flip = [](std::size_t at) {
        return [at](std::string& s) { s[at] = s[at] == '0' ? '1' : '0'; };
    };
    std::vector<std::string> cut = good;
    cut.resize(5);
    std::vector<std::string> lastLineLost = good;
    lastLineLost.erase(lastLineLost.begin() + 5);
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int line; // the block's start line, which the message names
        std::string reason;
    } cases[] = {
        {"another password", Lines(EncryptedCopy(netlist, "Other1")), 3, "another password"},
        {"its own key", Lines(EncryptedCopy("t\n.PROTECT KEY=mine\nR1 a b 1k\n.UNPROTECT\n")), 2,
         "another password"},
        {"a flipped digit in the check block", edited(5, flip(3)), 3, "another password"},
        {"a flipped digit in the text", edited(5, flip(40)), 3, "checksum"},
        {"a flipped digit in the last block", edited(6, flip(20)), 3, "checksum"},
        {"the last line lost", lastLineLost, 3, "holds 72 hexadecimal digits"},
        {"cut off before its end line", cut, 3, ".PROTECT without .UNPROTECT"},
        {"an odd number of digits", edited(6, [](std::string& s) { s.pop_back(); }), 3,
         "odd number of hexadecimal digits (127)"},
        {"two digits lost", edited(6, [](std::string& s) { s.resize(54); }), 3,
         "holds 126 hexadecimal digits"},
        {"a letter that is no digit", edited(5, [](std::string& s) { s[50] = 'G'; }), 3,
         "line 5 holds \"G\", which is not a hexadecimal digit"},
        {"a control character", edited(6, [](std::string& s) { s[2] = '\x01'; }), 3,
         "line 6 holds byte 0x01"},
        {"netlist text among the digits", edited(6, [](std::string& s) { s = "R9 a b 1k"; }), 3,
         "line 6 holds \"R\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = c.lines;
        TProtectedNetlist reader;
        std::string error;
        EXPECT_FALSE(reader.Decrypt("/work/d/n.sp", lines, error));
        EXPECT_TRUE(Contains(error, "Line " + std::to_string(c.line) + " of \"/work/d/n.sp\": "))
            << error;
        EXPECT_TRUE(Contains(error, c.reason)) << error;
        EXPECT_EQ(lines, c.lines) << "the lines are left as they were";
        EXPECT_FALSE(reader.HasProtectedText());
    }
}

// Malformed blocks: a nested start, an end without a start, a start without an end, and start
// options the reader does not accept. The error names the line of the offending keyword.
TEST(ProtectedNetlistTest, BlocksThatAreNotWellFormedAreRefused) {
    const struct {
        const char* netlist;
        std::string error;
    } cases[] = {
        {"t\n.PROTECT\nR1 a b 1k\n.PROT\nR2 b 0 1\n.UNPROT\n",
         "Line 4 of \"n.sp\": Nested .PROTECT"},
        {"t\nR1 a b 1k\n.UNPROTECT\n", "Line 3 of \"n.sp\": .UNPROTECT without .PROTECT"},
        {"t\nR1 a b 1k\n.PROTECT\nR2 b 0 1\n", "Line 3 of \"n.sp\": .PROTECT without .UNPROTECT"},
        {"t\n.PROTECT key=se-cret\nR1 a b 1k\n.UNPROTECT\n",
         "Line 2 of \"n.sp\": invalid option or local password"},
        {"t\n.PROT KEY=\nR1 a b 1k\n.UNPROT\n", "Line 2 of \"n.sp\": invalid option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netlist);
        std::vector<std::string> lines = Lines(c.netlist);
        TProtectedNetlist reader;
        std::string error;
        EXPECT_FALSE(reader.Decrypt("n.sp", lines, error));
        EXPECT_TRUE(Contains(error, c.error)) << error;
        // The hyphen makes the local password invalid, and the message must still not echo it.
        EXPECT_FALSE(Contains(error, "se-cret")) << "a password is never shown";
        // A refused netlist is left as it was read.
        EXPECT_EQ(lines, Lines(c.netlist));
    }
}

// Netlists the Encrypt command did not write now: armour of an earlier build, kept as it was
// (the constants of the key never change), and plain blocks, whose keywords, local passwords and
// look-alike words are read as the Encrypt command reads them.
TEST(ProtectedNetlistTest, ReadsArmourOfEarlierBuildsAndPlainBlocks) {
    // The first case's 64 digits are armour kept from an earlier build and must still decrypt. The
    // other two are plain blocks, where decrypted is false.
    const struct {
        const char* netlist;
        const char* expected;
        bool decrypted;
    } cases[] = {
        {"t\n.PROTECT\n\n11B7850CB225F7C44BB7AAA26A6B4CA258FA41D3934633BF4B47A1F8175A8A52\n"
         ".UNPROTECT\n",
         "t\n.prot\nR1 in out 1k\n.unprot\n", true},
        {"t\n  .Prot  PASSWORD = my_key \n.PROTECTED x\n.PROT\tx\nR1 a b 1k\n .unProtect \n"
         "*.PROTECT\n",
         "t\n.prot\n.PROTECTED x\n.PROT\tx\nR1 a b 1k\n.unprot\n*.PROTECT\n", false},
        {"t\n.PROT\n*****************************************\nR1 a b 1k\n.UNPROT\n",
         "t\n.prot\n*****************************************\nR1 a b 1k\n.unprot\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netlist);
        std::vector<std::string> lines = Lines(c.netlist);
        TProtectedNetlist reader;
        std::string error;
        ASSERT_TRUE(reader.Decrypt("n.sp", lines, error)) << error;
        EXPECT_EQ(Joined(lines), c.expected);
        EXPECT_EQ(reader.HasProtectedText(), c.decrypted);
    }
}

// What ngspice quotes of the netlist, as it quotes it: lower case, expanded in subcircuits.
TEST(ProtectedNetlistTest, MaskHidesTheDecryptedTextInOutputLines) {
    // The block holds comments, a subcircuit with a continuation line and a model. These are the
    // forms ngspice later quotes, expanded as in x1's r.x1.rsecret and m.x1.m1.
    std::vector<std::string> lines = Lines(EncryptedCopy(
        "t\nV1 in 0 1\nX1 in out div\nR9 out 0 1k\n.PROTECT\n* the divider\n.subckt div a b\n"
        "Rsecret a b 1k tc1=0.01\nM1 b g 0 0 nch\n* sizes\n+ W=2u L=1u\n.ends div\n"
        ".MODEL nch NMOS (level=1 vto=0.7)\n.UNPROTECT\n.op\n"));
    TProtectedNetlist reader;
    std::string error;
    ASSERT_TRUE(reader.Decrypt("n.sp", lines, error)) << error;
    ASSERT_TRUE(reader.HasProtectedText());
    // Mask replaces the quoted part of a protected line with "<protected>" and keeps what stands
    // before and after it. Lines from outside the block, such as r9, x1 or m.x1.m2, pass
    // unchanged, and so does the empty line.
    const struct {
        const char* line;
        const char* masked;
    } cases[] = {
        {"Error on line 12 : rsecret a b 1k tc1=0.01", "Error on line 12 : <protected>"},
        {"  rsecret a b 1k tc1=0.01", "  <protected>"},
        {"  r.x1.rsecret in out 1k tc1=0.01  ", "  <protected>  "},
        {"Error on line:", "Error on line:"},
        {"     8 : RSECRET   a b\t1k tc1 = 0.01", "     8 : <protected>"},
        {"  m.x1.m1 out g 0 0 nch w=2u l=1u", "  <protected>"},
        {"Error on line 12 : m.x1.m1 in g 0 0 nch w=2u l=1u", "Error on line 12 : <protected>"},
        {"line 9: m1 b g 0 0 nch w=2u l=1u", "line 9: <protected>"},
        {"bad: .model nch nmos( level=1 vto=0.7 ) here", "bad: <protected> ) here"},
        {"  .subckt div a b", "  <protected>"},
        {".ends div and .ends div", "<protected> and <protected>"},
        {"  * the divider is a comment", "  <protected> is a comment"},
        // Text of the netlist outside the block, and what a run prints, stay.
        {"Error on line 4 : r9 out 0 1k", "Error on line 4 : r9 out 0 1k"},
        {"  x1 in out div", "  x1 in out div"},
        {"vpeak = 1.418599e+00 at= 1.500100e-05", "vpeak = 1.418599e+00 at= 1.500100e-05"},
        {"out                              5.000000e-01",
         "out                              5.000000e-01"},
        {"m.x1.m2 b g 0 0 nch", "m.x1.m2 b g 0 0 nch"},
        {"m1", "<protected>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.Mask(c.line), c.masked) << c.line;

    // A reader that only met plain blocks reports no protected text, so its Mask leaves even the
    // block's own lines alone.
    TProtectedNetlist plain;
    std::vector<std::string> plainLines = Lines("t\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n");
    ASSERT_TRUE(plain.Decrypt("n.sp", plainLines, error));
    EXPECT_EQ(plain.Mask("  r1 a b 1k"), "  r1 a b 1k") << "a plain block's text is no secret";
}

// ngspice's own messages about a broken protected block, masked line by line, keep none of it.
TEST_F(ProtectedNetlistRunTest, MaskHidesWhatNgspiceQuotesOfAProtectedBlock) {
    // Rhidden has a parameter ngspice does not know and Rleak names a missing model, so ngspice
    // has reasons to quote lines from inside the block.
    const std::string netlist =
        "Broken protected block\nV1 in 0 DC 1\nX1 in out div\n"
        "Rtop out 0 1k\n.PROTECT\n.subckt div a b\nRhidden a b 1k zzsecret=3\n"
        ".ends div\nRleak in 0 nosuchmodel\n.UNPROTECT\n.op\n.end\n";
    std::vector<std::string> lines = Lines(EncryptedCopy(netlist));
    TProtectedNetlist reader;
    std::string error;
    // The decrypted lines go to disk as a plain deck so that ngspice itself prints them. The
    // assert only checks that the batch run took place, not that the deck simulates.
    ASSERT_TRUE(reader.Decrypt(mFolder / "n.sp", lines, error)) << error;
    WriteFile(mFolder / "deck.sp", Joined(lines));
    ASSERT_GE(RunNgspiceBatch(mFolder / "deck.sp", mFolder / "ngspice.txt"), 0);

    const std::string output = ReadFile(mFolder / "ngspice.txt");
    // What ngspice quotes, so that the test keeps its point.
    ASSERT_TRUE(Contains(output, "r.x1.rhidden out 0 1k zzsecret=3") ||
                Contains(output, "rleak in 0 nosuchmodel"))
        << output;
    std::istringstream in(output);
    std::string masked;
    // Each line is masked on its own, as output arrives one line at a time.
    for (std::string line; std::getline(in, line);)
        masked += reader.Mask(line) + "\n";
    EXPECT_TRUE(Contains(masked, "<protected>")) << masked;
    // Lower-casing the masked output means a quote in any case still counts as a leak.
    for (const char* quoted : {"rhidden", "1k zzsecret", "rleak in", ".subckt div"})
        EXPECT_FALSE(Contains(Lower(masked), quoted)) << masked;
}

TEST(ProtectedNetlistTest, ShippedEncryptedExampleIsWhatTheEncryptCommandMakes) {
    const std::string plain = ReadFile(ExamplesDir() + "/protected.sp");
    const std::string shipped = ReadFile(ExamplesDir() + "/protected_enc.sp");
    // Makes sure the plain example still holds a protected subcircuit, so the comparison below
    // tests something.
    ASSERT_TRUE(Contains(plain, ".PROTECT\n.subckt divider"));
    // This can hold only if encrypting the same text under the empty password gives the same bytes
    // each time.
    EXPECT_EQ(shipped, EncryptedCopy(plain));

    std::vector<std::string> plainLines = Lines(plain);
    std::vector<std::string> encryptedLines = Lines(shipped);
    TProtectedNetlist plainReader;
    TProtectedNetlist reader;
    std::string error;
    ASSERT_TRUE(plainReader.Decrypt("protected.sp", plainLines, error)) << error;
    ASSERT_TRUE(reader.Decrypt("protected_enc.sp", encryptedLines, error)) << error;
    // Decrypting the shipped copy must give back exactly the lines of the plain example, as the
    // plain example itself reads.
    EXPECT_EQ(encryptedLines, plainLines);
}

// The netlist reader hands ngspice the decrypted lines and reports what it cannot decrypt.
TEST(ProtectedNetlistTest, TheNetlistReaderDecrypts) {
    testsupport::TTempFolder folder;
    WriteFile(folder / "n.sp", EncryptedCopy("t\nX1 a 0 div\n.PROTECT\n.subckt div a b\nR1 a b 1k\n"
                                             ".ends\n.UNPROTECT\nV1 a 0 1\n.op\n.end\n"));
    standin::TNetlist netlist;
    std::string error;
    // TNetlist::Read both reads the file and decrypts it. Its mProtected then masks lines for the
    // rest of the run.
    ASSERT_TRUE(netlist.Read(folder / "n.sp", error)) << error;
    EXPECT_EQ(
        Joined(netlist.mLines),
        "t\nX1 a 0 div\n.prot\n.subckt div a b\nR1 a b 1k\n.ends\n.unprot\nV1 a 0 1\n.op\n.end\n");
    EXPECT_EQ(netlist.mProtected.Mask("  r1 a b 1k"), "  <protected>");

    WriteFile(folder / "other.sp", EncryptedCopy("t\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n", "Other1"));
    EXPECT_FALSE(netlist.Read(folder / "other.sp", error));
    EXPECT_TRUE(Contains(error, "Line 2 of \"" + folder / "other.sp" + "\"")) << error;
}

// Good and bad blocks read many times: the cipher contexts and buffers go with each read.
TEST(ProtectedNetlistTest, ReadingAgainAndAgainHoldsNoMoreMemoryOrDescriptors) {
    const std::string good = EncryptedCopy("t\n.PROTECT\nR1 a b 1k\nR2 b 0 1k\n.UNPROTECT\n");
    const std::string bad = EncryptedCopy("t\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n", "Other1");
    // Counts the entries of /proc/self/fd, which include "." , ".." and the directory's own
    // descriptor. These fixed extras cancel because the count is only compared with itself.
    const auto descriptors = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    };
    // Each round reads a good and a bad netlist and masks once. The results are ignored, since
    // only what the reads leave held behind matters here.
    const auto round = [&](int times) {
        for (int i = 0; i < times; ++i) {
            for (const std::string* text : {&good, &bad}) {
                std::vector<std::string> lines = Lines(*text);
                TProtectedNetlist reader;
                std::string error;
                reader.Decrypt("n.sp", lines, error);
                reader.Mask("  r1 a b 1k");
            }
        }
    };
    round(200); // the cipher library sets itself up once
    // uordblks is the heap in use. The 5000 later rounds make 10000 reads, so the 64 KiB allowance
    // lets each read keep at most about 6 bytes.
    const std::size_t heap = mallinfo2().uordblks;
    const int open = descriptors();
    round(5000);
    EXPECT_EQ(descriptors(), open);
    EXPECT_LT(mallinfo2().uordblks, heap + 64 * 1024);
}

std::vector<std::string> Measures(const std::string& log) {
    // Matches whole lines that start with one of the three measure names, so the measured values
    // are compared exactly as the log prints them.
    static const std::regex measure("^(vpeak|vmid|trise) *= *.*$");
    std::vector<std::string> values;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, measure)) values.push_back(line);
    return values;
}

// Searches the lower-cased log for the example's protected lines, whatever case the log printed
// them in.
void ExpectNoProtectedLine(const std::string& log) {
    for (const char* line : {".subckt divider a b", "rtop a b 1k", "rbottom b 0 3k"})
        EXPECT_FALSE(Contains(Lower(log), line)) << log;
}

// Both forms of the simulator run the shipped encrypted example as they run the plain one, and
// their logs hold none of the protected lines.
TEST_F(ProtectedNetlistRunTest, TheSimulatorRunsTheEncryptedExampleLikeThePlainOne) {
    const std::string plain = Example("protected.sp", "protected.sp");
    const std::string encrypted = Example("protected_enc.sp", "protected_enc.sp");
    // The plain run sets the reference: it must succeed and print all three measures.
    ASSERT_EQ(Run({plain}), 0) << ReadFile(mFolder / "protected.log");
    const std::vector<std::string> values = Measures(ReadFile(mFolder / "protected.log"));
    ASSERT_EQ(values.size(), 3u) << ReadFile(mFolder / "protected.log");

    EXPECT_EQ(Run({encrypted}), 0) << ReadFile(mFolder / "protected_enc.log");
    const std::string log = ReadFile(mFolder / "protected_enc.log");
    // The encrypted run must print the same three measure lines and none of the protected ones.
    EXPECT_EQ(Measures(log), values) << log;
    ExpectNoProtectedLine(log);

    // The library form, loaded again between runs as the in-process engine does.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        // The log is removed before each load so that a log left from an earlier run cannot make
        // the checks pass.
        std::filesystem::remove(mFolder / "protected_enc.log");
        TLibrary library;
        ASSERT_TRUE(library.IsLoaded()) << dlerror();
        EXPECT_EQ(library.Run("varkon \"" + encrypted + "\""), 0);
        // Cleanup runs before the next load, so the second pass checks a fresh load after a
        // finished run.
        library.Cleanup();
        const std::string libraryLog = ReadFile(mFolder / "protected_enc.log");
        EXPECT_EQ(Measures(libraryLog), values) << libraryLog;
        ExpectNoProtectedLine(libraryLog);
    }
}

// A netlist encrypted under another password fails with the reader's reason, not ngspice's.
TEST_F(ProtectedNetlistRunTest, ANetlistItCannotDecryptFailsWithTheReason) {
    const std::string netlist = mFolder / "other.sp";
    WriteFile(netlist, EncryptedCopy(ReadFile(ExamplesDir() + "/protected.sp"), "Other1"));
    EXPECT_EQ(Run({netlist}), 1);
    const std::string log = ReadFile(mFolder / "other.log");
    EXPECT_TRUE(Contains(log, "Line 8 of \"" + netlist +
                                  "\": the protected block cannot be "
                                  "decrypted"))
        << log;
    EXPECT_TRUE(Contains(log, "Simulation failed")) << log;
}

} // namespace
