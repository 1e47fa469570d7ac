/*
 * Tests gReadShortcutTarget on shortcut bytes built by TShortcutBytes, and the helpers that read
 * shortcut files from disk. Parts are switched on or off, or fields are edited after Build, to
 * cover each source of the target: the link information's local base and suffix, its network
 * share, or an environment block. Every truncation and each damaged size or offset must give an
 * empty target and no read outside the data. The file helpers are also checked against missing
 * paths, folders, oversized files and a FIFO.
 */
#include "foundation/ShellShortcut.h"
#include "tests/foundation/ShortcutBytes.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testsupport::SetU32;
using testsupport::TShortcutBytes;

// Converts to std::string so expectations can be plain narrow literals; the unicode case expects
// the UTF-8 bytes of its UTF-16 input.
std::string Target(const std::string& bytes) {
    return gReadShortcutTarget(bytes).ToStdString();
}

TEST(ShellShortcutTest, TargetComesFromTheLinkInformation) {
    struct Case {
        const char* name;
        TShortcutBytes parts;
        const char* target;
    };
    // Default parts give the target "C:\work\target.txt".
    TShortcutBytes local;
    TShortcutBytes withSuffix;
    withSuffix.localBase = "C:\\work\\";
    // The suffix is appended to the local base.
    withSuffix.suffix = "deep\\f.sp";
    TShortcutBytes network;
    network.localBase = "";
    network.share = "\\\\server\\share";
    network.suffix = "dir\\f.sp";
    TShortcutBytes both = network; // the network path comes first
    both.localBase = "X:\\dir\\f.sp";
    both.suffix = "dir\\f.sp";
    TShortcutBytes unicode;
    // With Unicode information, the Unicode base and suffix replace the narrow "C:\?.sp".
    unicode.unicodeInfo = true;
    unicode.localBase = "C:\\?.sp";
    unicode.localBaseUnicode = u"C:\\\u00E9t\u00E9\\";
    unicode.suffixUnicode = u"\u041B.sp";
    TShortcutBytes bare; // nothing but the header and the link information
    bare.idList = false;
    bare.relativePath.clear();
    bare.terminal = false;
    bare.localBase = "/home/u/netlists";

    const Case cases[] = {
        {"local", local, "C:\\work\\target.txt"},
        {"suffix", withSuffix, "C:\\work\\deep\\f.sp"},
        {"network", network, "\\\\server\\share\\dir\\f.sp"},
        {"both", both, "\\\\server\\share\\dir\\f.sp"},
        {"unicode", unicode, "C:\\\xC3\xA9t\xC3\xA9\\\xD0\x9B.sp"},
        {"bare", bare, "/home/u/netlists"},
    };
    // Each case is built and read independently.
    for (Case c : cases)
        EXPECT_EQ(Target(c.parts.Build()), c.target) << c.name;
}

TEST(ShellShortcutTest, EnvironmentBlockServesWithoutLinkInformation) {
    // The final 1 overwrites any existing value, so the %VARKON_SHORTCUT_TEST% reference expands
    // to "C:\Tools".
    setenv("VARKON_SHORTCUT_TEST", "C:\\Tools", 1);
    TShortcutBytes parts;
    parts.linkInfo = false;
    parts.environmentTarget = u"%VARKON_SHORTCUT_TEST%\\sim.exe";
    EXPECT_EQ(Target(parts.Build()), "C:\\Tools\\sim.exe");

    // Without link information and without the block there is no target.
    TShortcutBytes none;
    none.linkInfo = false;
    EXPECT_EQ(Target(none.Build()), "");
    // The block counts only with its flag.
    TShortcutBytes unflagged = parts;
    std::string bytes = unflagged.Build();
    // Rewrites the 32-bit field at offset 20 with flags that leave out the block's flag, so the
    // block is ignored although still present.
    SetU32(bytes, 20, 0x80 | 0x01 | 0x08);
    EXPECT_EQ(Target(bytes), "");
}

TEST(ShellShortcutTest, EveryTruncationGivesNoTarget) {
    for (bool environment : {false, true}) {
        TShortcutBytes parts;
        if (environment) {
            parts.linkInfo = false;
            parts.environmentTarget = u"C:\\x.sp";
        }
        const std::string full = parts.Build();
        ASSERT_NE(Target(full), "");
        // Only the terminal block may be missing.
        EXPECT_NE(Target(full.substr(0, full.size() - 4)), "");
        // Every shorter prefix, down to zero bytes, must give an empty target.
        for (std::size_t n = 0; n + 4 < full.size(); ++n) {
            // A copy of exactly n bytes, so that a read past its end is a read past the heap
            // block (which the address-sanitizer build reports).
            const std::unique_ptr<char[]> cut(new char[n == 0 ? 1 : n]);
            std::memcpy(cut.get(), full.data(), n);
            EXPECT_EQ(gReadShortcutTarget(std::string_view(cut.get(), n)), CStringU())
                << "cut at " << n << (environment ? " (environment)" : "");
        }
    }
}

TEST(ShellShortcutTest, DamagedSizesAndOffsetsGiveNoTarget) {
    TShortcutBytes parts;
    const std::string good = parts.Build();
    // Offsets recorded by Build, used to damage particular fields.
    const std::size_t info = parts.linkInfoAt;
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"header size", 0, 0x4D},
        {"class id", 4, 0x12345678},
        {"id list size beyond the file", 0x4C, 0xFFFF},
        {"link info size beyond the file", info, 0x7FFFFFFF},
        {"link info size too small", info, 0x10},
        {"link info header beyond its size", info + 4, 0x400},
        {"local path offset beyond the information", info + 16, 0xFFFFFFF0},
        {"suffix offset beyond the information", info + 24, 0x10000},
        {"string data count beyond the file", parts.stringDataAt, 0x0000FFFF},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // The field at 0x4C is 16 bits, written low byte first.
        if (c.at == 0x4C) {
            bytes[c.at] = static_cast<char>(c.value & 0xFF);
            bytes[c.at + 1] = static_cast<char>(c.value >> 8);
        } else if (c.at == parts.stringDataAt) {
            bytes[c.at] = static_cast<char>(0xFF);
            bytes[c.at + 1] = static_cast<char>(0xFF);
        } else {
            SetU32(bytes, c.at, c.value);
        }
        EXPECT_EQ(Target(bytes), "") << c.name;
    }

    // A local path whose terminator is missing inside the link information.
    std::string open = good;
    // Adding 10, the length of "target.txt", points at its terminating zero.
    const std::size_t terminator = open.find("target.txt") + 10;
    ASSERT_EQ(open[terminator], '\0');
    open[terminator] = 'x';
    open[terminator + 1] = 'x'; // the empty suffix's terminator too
    EXPECT_EQ(Target(open), "");

    // A network block whose size runs past the information.
    TShortcutBytes network;
    network.localBase = "";
    network.share = "\\\\s\\x";
    std::string bytes = network.Build();
    ASSERT_EQ(Target(bytes), "\\\\s\\x");
    // Gives the network block a size of 0x1000 bytes, past the end of the information.
    SetU32(bytes, network.linkInfoAt + 0x1C, 0x1000); // the block follows the header
    EXPECT_EQ(Target(bytes), "");

    // An extra block that claims more than the file holds.
    TShortcutBytes extra;
    extra.linkInfo = false;
    extra.environmentTarget = u"C:\\x";
    std::string withExtra = extra.Build();
    // Sets the size field of the block starting 0x314 bytes before the terminal block to 0x315,
    // one byte past that span.
    SetU32(withExtra, withExtra.size() - 4 - 0x314, 0x315);
    EXPECT_EQ(Target(withExtra), "");
}

TEST(ShellShortcutTest, ResolvingReadsTheFile) {
    testsupport::TTempFolder folder;
    TShortcutBytes parts;
    parts.localBase = "/home/u/netlists";
    const std::string path = folder / "to netlists.LNK";
    // Written in binary so the built bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary) << parts.Build();

    EXPECT_EQ(gResolveShortcut(CStringU(path.c_str())), CStringU("/home/u/netlists"));
    EXPECT_EQ(gResolveShortcutOrSelf(CStringU(path.c_str())), CStringU("/home/u/netlists"));
    EXPECT_TRUE(gIsShortcutPath(CStringU(path.c_str())));

    const std::string missing = folder / "missing.lnk";
    EXPECT_EQ(gResolveShortcut(CStringU(missing.c_str())), CStringU());
    EXPECT_EQ(gResolveShortcutOrSelf(CStringU(missing.c_str())), CStringU(missing.c_str()));
    // An empty path resolves to nothing.
    EXPECT_EQ(gResolveShortcut(CStringU()), CStringU());

    const std::string notAFile = folder / "folder.lnk";
    std::filesystem::create_directory(notAFile);
    EXPECT_EQ(gResolveShortcut(CStringU(notAFile.c_str())), CStringU());

    // A file far larger than any shortcut is not read in.
    const std::string huge = folder / "huge.lnk";
    {
        std::ofstream out(huge, std::ios::binary);
        out << parts.Build();
        // Appends 2 << 20 = 2097152 zero bytes after a valid shortcut, so only the size causes the
        // refusal.
        out << std::string(2 << 20, '\0');
    }
    EXPECT_EQ(gResolveShortcut(CStringU(huge.c_str())), CStringU());

    // A FIFO named like a shortcut in a listed folder is refused, not waited on.
    const std::string fifo = folder / "fifo.lnk";
    ASSERT_TRUE(testsupport::gMakeFifo(fifo));
    // Preset so the check below shows the call ran and assigned an empty result.
    CStringU resolved("unset");
    EXPECT_TRUE(testsupport::gReturnsDespiteFifo(fifo, [&] { resolved = gResolveShortcut(CStringU(fifo.c_str())); }));
    EXPECT_EQ(resolved, CStringU());
}

TEST(ShellShortcutTest, ShortcutPathsByExtensionWithoutCase) {
    EXPECT_TRUE(gIsShortcutPath(CStringU("a.lnk")));
    EXPECT_TRUE(gIsShortcutPath(CStringU("C:\\x\\a.Lnk")));
    // The extension must be the last one, and a bare "lnk" with no dot does not count.
    EXPECT_FALSE(gIsShortcutPath(CStringU("a.lnk.txt")));
    EXPECT_FALSE(gIsShortcutPath(CStringU("lnk")));
    EXPECT_FALSE(gIsShortcutPath(CStringU()));
}

} // namespace
