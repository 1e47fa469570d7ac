// Encrypted netlists as the simulator reads them: the Encrypt command's own code path writes
// them, the simulator passes their blocks on as they are, and ngspice's process gives back the
// plain lines and refuses armour it cannot decrypt. Runs of them are ProtectedRunTest's.
#include "ProtectedTestSupport.h"
#include "StandinTestSupport.h"

#include "standins/simulator/core/Netlist.h"
#include "standins/simulator/core/ProtectedBlocks.h"

#include <dirent.h>
#include <malloc.h>

namespace {

using namespace protectedtest;
using namespace standintest;
using standin::gOpenProtectedBlocks;
using standin::TOpenedBlock;

TEST(ProtectedNetlistTest, GivesBackThePlainLinesOfWhatTheEncryptCommandWrites) {
    const std::string fifteen = "R1234567890123\n"; // with its NUL, one block exactly
    const std::string sixteen = "R12345678901234\n";
    const std::string seventeen = "R123456789012345\n";
    ASSERT_EQ(fifteen.size(), 15u);
    ASSERT_EQ(sixteen.size(), 16u);
    ASSERT_EQ(seventeen.size(), 17u);
    std::string longLines;
    // Three lines of 400,000 digits plus their names make about 1.2 MB, so the block runs past
    // 1,048,576 bytes.
    for (int i = 0; i < 3; ++i)
        longLines += "R" + std::to_string(i) + " a b " + std::string(400000, '1') + "\n";
    // Each expected text shows the start and end keywords written as ".prot" and ".unprot"
    // whatever their spelling, carriage returns dropped and a line feed added after a last line
    // that had none.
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
        // Only cases whose plain text holds "R1 a b" make this check bite; for the others it holds
        // trivially.
        ASSERT_FALSE(Contains(encrypted, "R1 a b")) << "the copy is encrypted";

        // The lines are rewritten in place, from armour to plain text, and one entry per block is
        // added to `blocks`.
        std::vector<std::string> lines = Lines(encrypted);
        std::vector<TOpenedBlock> blocks;
        std::string error;
        ASSERT_TRUE(gOpenProtectedBlocks(folder / "n.sp", lines, blocks, error)) << error;
        EXPECT_EQ(Joined(lines), c.expected);
        ASSERT_FALSE(blocks.empty());
        for (const TOpenedBlock& block : blocks) {
            // The Encrypt command leaves an empty block as it is.
            EXPECT_EQ(block.mbDecrypted, block.mnEnd > block.mnFirst);
            // mnFirst indexes the first line inside a block and mnEnd its end line, so an empty
            // block has mnEnd equal to mnFirst and counts as not decrypted.
            EXPECT_EQ(lines[block.mnFirst - 1], ".prot");
            EXPECT_EQ(lines[block.mnEnd], ".unprot");
        }

        // The plain netlist reads the same, with nothing to hide.
        std::vector<std::string> plain = Lines(c.netlist);
        // The same call on the unencrypted netlist yields the same text and block count, every
        // block marked as not decrypted, so callers cannot tell the two apart by their lines.
        std::vector<TOpenedBlock> plainBlocks;
        ASSERT_TRUE(gOpenProtectedBlocks(folder / "n.sp", plain, plainBlocks, error)) << error;
        EXPECT_EQ(Joined(plain), c.expected);
        EXPECT_EQ(plainBlocks.size(), blocks.size());
        for (const TOpenedBlock& block : plainBlocks)
            EXPECT_FALSE(block.mbDecrypted);
    }
}

TEST(ProtectedNetlistTest, ArmourItCannotDecryptIsAClearErrorNamingFileAndLine) {
    // 42 bytes of text: with its NUL and the check block, 64 bytes in two lines of 72 and 56
    // digits.
    const std::string netlist =
        "t\nV1 a 0 1\n.PROTECT\n.subckt div a b\nR1 a b 1k\nR2 b 0 1k\n.ends\n.UNPROTECT\n.op\n";
    // The block's five plain lines become an empty line and then 72 plus 56 hexadecimal digits,
    // 128 digits for the 64 bytes; the lines around the block stay as written.
    const std::vector<std::string> good = Lines(EncryptedCopy(netlist));
    ASSERT_EQ(good.size(), 8u);
    ASSERT_EQ(good[2], ".PROTECT");
    ASSERT_EQ(good[3], "");
    ASSERT_EQ(good[4].size(), 72u);
    ASSERT_EQ(good[5].size(), 56u);
    ASSERT_EQ(good[6], ".UNPROTECT");

    // Takes a 1-based line number, so edited(5, …) changes good[4], the 72-digit line, and
    // edited(6, …) the 56-digit one.
    const auto edited = [&](int line, const std::function<void(std::string&)>& edit) {
        std::vector<std::string> lines = good;
        edit(lines[static_cast<std::size_t>(line - 1)]);
        return lines;
    };
    // Any digit other than '0' becomes '0' and '0' becomes '1', so the edit always changes the
    // character.
    const auto flip = [](std::size_t at) {
        return [at](std::string& s) { s[at] = s[at] == '0' ? '1' : '0'; };
    };
    // Keeping five lines drops the 56-digit line, .UNPROTECT and .op, leaving a block that never
    // ends.
    std::vector<std::string> cut = good;
    cut.resize(5);
    // Erasing good[5] leaves the block with only its 72-digit line.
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
        std::vector<TOpenedBlock> blocks;
        std::string error;
        // The path is never opened here; it only has to appear in the message.
        EXPECT_FALSE(gOpenProtectedBlocks("/work/d/n.sp", lines, blocks, error));
        EXPECT_TRUE(Contains(error, "Line " + std::to_string(c.line) + " of \"/work/d/n.sp\": "))
            << error;
        EXPECT_TRUE(Contains(error, c.reason)) << error;
        // A failed open must leave the caller's lines untouched, so nothing half-decrypted
        // remains.
        EXPECT_EQ(lines, c.lines) << "the lines are left as they were";
    }
}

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
        std::vector<TOpenedBlock> blocks;
        std::string error;
        EXPECT_FALSE(gOpenProtectedBlocks("n.sp", lines, blocks, error));
        EXPECT_TRUE(Contains(error, c.error)) << error;
        // The local password in the fourth case must not leak into any message, valid or not.
        EXPECT_FALSE(Contains(error, "se-cret")) << "a password is never shown";
        EXPECT_EQ(lines, Lines(c.netlist));

        // The simulator's own reading of the netlist refuses it alike, without opening anything.
        testsupport::TTempFolder folder;
        WriteFile(folder / "n.sp", c.netlist);
        standin::TNetlist netlist;
        std::string readError;
        EXPECT_FALSE(netlist.Read(folder / "n.sp", readError));
        // The reader is given the folder's full path, so only the text from the colon on is
        // compared.
        EXPECT_TRUE(Contains(readError, c.error.substr(c.error.find(':')))) << readError;
    }
}

// Netlists the Encrypt command did not write now: armour of an earlier build, kept as it was
// (the constants of the key never change), and plain blocks, whose keywords, local passwords and
// look-alike words are read as the Encrypt command reads them.
TEST(ProtectedNetlistTest, ReadsArmourOfEarlierBuildsAndPlainBlocks) {
    // The first case is a single line of 64 digits after an empty line, which opens to one
    // resistor line.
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
        std::vector<TOpenedBlock> blocks;
        std::string error;
        ASSERT_TRUE(gOpenProtectedBlocks("n.sp", lines, blocks, error)) << error;
        EXPECT_EQ(Joined(lines), c.expected);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].mbDecrypted, c.decrypted);
    }
}

TEST(ProtectedNetlistTest, ShippedEncryptedExampleIsWhatTheEncryptCommandMakes) {
    const std::string plain = ReadFile(ExamplesDir() + "/protected.sp");
    const std::string shipped = ReadFile(ExamplesDir() + "/protected_enc.sp");
    ASSERT_TRUE(Contains(plain, ".PROTECT\n.subckt divider"));
    EXPECT_EQ(shipped, EncryptedCopy(plain));

    std::vector<std::string> plainLines = Lines(plain);
    std::vector<std::string> encryptedLines = Lines(shipped);
    std::vector<TOpenedBlock> blocks;
    std::string error;
    // The same `blocks` vector takes both calls; only the resulting lines are compared.
    ASSERT_TRUE(gOpenProtectedBlocks("protected.sp", plainLines, blocks, error)) << error;
    // Both files open to the same lines, so the shipped example and its plain source hold the same
    // deck.
    ASSERT_TRUE(gOpenProtectedBlocks("protected_enc.sp", encryptedLines, blocks, error)) << error;
    EXPECT_EQ(encryptedLines, plainLines);
}

// The simulator's reader of the netlist never opens a block: it hands the file over as it is
// and marks where the blocks' output lines belong.
TEST(ProtectedNetlistTest, TheNetlistReaderPassesBlocksOnUnopened) {
    testsupport::TTempFolder folder;
    const std::string text = EncryptedCopy("t\nX1 a 0 div\n.PROTECT\n.subckt div a b\nR1 a b 1k\n"
                                           ".ends\n.meas op v1 find v(a)\n.UNPROTECT\nV1 a 0 1\n"
                                           ".op\n.end\n");
    WriteFile(folder / "n.sp", text);
    standin::TNetlist netlist;
    std::string error;
    ASSERT_TRUE(netlist.Read(folder / "n.sp", error)) << error;
    // With nothing rewritten, the file itself is handed on and the process reads it there.
    EXPECT_FALSE(netlist.mbChanged) << "ngspice's process reads the file itself";
    EXPECT_EQ(netlist.mnProtectedBlocks, 1u);
    // The block adds one ".protect 0" marker where its output belongs, ahead of the deck's own
    // ".op".
    EXPECT_EQ(netlist.mOutputLines, (std::vector<std::string>{".protect 0", ".op"}));
    EXPECT_EQ(netlist.mCounts.mnTotal, 2) << "X1 and V1; the block's elements are its own";
    EXPECT_TRUE(netlist.mMeasureNames.empty());
    EXPECT_FALSE(netlist.mbIncludesProtectedBlocks);

    // A deck without blocks of its own that includes a file with one (through a ".lib" section
    // too) is a protected run as well.
    const std::string block = text.substr(text.find(".PROTECT"), text.find("V1 a") - text.find(".PROTECT"));
    // The copied block is placed inside a ".lib tt" section so both ways of pulling the file in
    // are covered.
    WriteFile(folder / "lib.lib", "* lib\n.lib tt\nR1 a b 1k\n" + block + ".endl tt\n");
    for (const char* include : {".include lib.lib", ".lib lib.lib tt"}) {
        SCOPED_TRACE(include);
        WriteFile(folder / "plain.sp", std::string("t\nV1 a 0 1\n") + include + "\n.op\n.end\n");
        ASSERT_TRUE(netlist.Read(folder / "plain.sp", error)) << error;
        EXPECT_EQ(netlist.mnProtectedBlocks, 0u);
        EXPECT_TRUE(netlist.mbIncludesProtectedBlocks);
    }
    // The same `netlist` object is read again; without the block in the library the flag must fall
    // back to false, so it is computed anew on each read.
    WriteFile(folder / "lib.lib", "* lib\nR1 a b 1k\n");
    ASSERT_TRUE(netlist.Read(folder / "plain.sp", error)) << error;
    EXPECT_FALSE(netlist.mbIncludesProtectedBlocks);

    // Handed over as lines, the blocks stand as they are in the file.
    WriteFile(folder / "n.sp", "t\n*#standin delay=1\n" + text.substr(text.find('\n') + 1));
    // The directive line makes the reader rewrite the deck, so its lines are produced one by one
    // instead of handing over the file.
    ASSERT_TRUE(netlist.Read(folder / "n.sp", error)) << error;
    ASSERT_TRUE(netlist.mbChanged);
    std::string deck;
    ASSERT_TRUE(netlist.ForEachDeckLine(
        std::string::npos,
        [&](std::string_view line) {
            deck += std::string(line) + "\n";
            return true;
        },
        error))
        << error;
    // Only the directive line changes, to a bare "*"; the armour lines come through as they were
    // in the file.
    EXPECT_EQ(deck, "t\n*\n" + text.substr(text.find('\n') + 1));
}

// Good and bad blocks read many times: the cipher contexts and buffers go with each read.
TEST(ProtectedNetlistTest, ReadingAgainAndAgainHoldsNoMoreMemoryOrDescriptors) {
    const std::string good = EncryptedCopy("t\n.PROTECT\nR1 a b 1k\nR2 b 0 1k\n.UNPROTECT\n");
    const std::string bad = EncryptedCopy("t\n.PROTECT\nR1 a b 1k\n.UNPROTECT\n", "Other1");
    // Counts the entries of /proc/self/fd, including ".", ".." and the descriptor opendir itself
    // holds; those are the same on each call, so only a change in the count means something.
    const auto descriptors = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    };
    const auto round = [&](int times) {
        for (int i = 0; i < times; ++i) {
            for (const std::string* text : {&good, &bad}) {
                std::vector<std::string> lines = Lines(*text);
                std::vector<TOpenedBlock> blocks;
                std::string error;
                gOpenProtectedBlocks("n.sp", lines, blocks, error);
            }
        }
    };
    // Warms up first, so one-time setup of the cipher library is not taken for growth.
    round(200); // the cipher library sets itself up once
    // uordblks is the number of heap bytes in use at this moment.
    const std::size_t heap = mallinfo2().uordblks;
    const int open = descriptors();
    round(5000);
    EXPECT_EQ(descriptors(), open);
    // 5000 rounds are 10,000 opens, so the 65,536-byte margin allows less than 7 bytes per open;
    // anything kept per read would pass it.
    EXPECT_LT(mallinfo2().uordblks, heap + 64 * 1024);
}

} // namespace
